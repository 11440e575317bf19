/*
 * Turns the leaderboard's operations into SQL that both back-ends accept, chooses the back-end by
 * the URL's prefix and brings the schema up to date. Cells come back as optional strings and are
 * read by position, so a SELECT list and the code that reads it have to change together. Adding or
 * removing an entry raises its board's version in the same transaction, which lets a reader of
 * that version notice the change. The operations expect the tables that migrate() creates, so it
 * has to have run on the database before them.
 */
#include "server/store.h"

#include <cstdlib>

namespace server {

// NULL reads as 0, and so does text that does not start with a number. An index past the last
// column throws std::out_of_range.
int64_t Sql::Row::integer(size_t i) const {
    const auto& c = cells.at(i);
    return c ? std::strtoll(c->c_str(), nullptr, 10) : 0;
}

const std::string& Sql::Row::text(size_t i) const {
    // Static because the function returns a reference, which has to outlive the call. NULL and an
    // empty string look alike here; null() tells them apart. Otherwise the reference points into
    // the row and is valid as long as the row is.
    static const std::string empty;
    const auto& c = cells.at(i);
    return c ? *c : empty;
}

std::unique_ptr<Store> Store::open(const std::string& url) {
    // substr(7) drops the prefix, so "sqlite:data/board.db" opens data/board.db. For PostgreSQL
    // the URL goes on whole, because libpq parses that form itself.
    if (url.rfind("sqlite:", 0) == 0) return std::make_unique<Store>(open_sqlite(url.substr(7)));
    if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0)
        return std::make_unique<Store>(open_postgresql(url));
    // Not marked unavailable, since the same URL would fail again however often it is tried.
    throw StoreError(
        "unknown database \"" + url + "\" (sqlite:PATH or postgresql://USER@HOST:PORT/NAME)",
        false);
}

namespace {

// The schema's versions, each the step from the one before. A server that
// starts on an older database runs the steps it lacks; never edit a step
// that has shipped, add one.
struct Migration {
    // One step written for each back-end. Both texts have to lead to the same tables and column
    // names, because the queries below are shared; in step 1 they differ in BLOB against BYTEA and
    // in how the id is generated.
    const char* sqlite;
    const char* postgresql;
};

// The step at index v takes a schema from version v to v + 1, so the array's order and length are
// themselves the version numbers. The index entries_by_score has the same order as top() asks for.
const Migration kMigrations[] = {
    // 1: level sets (content-addressed files), entries with their replays.
    {R"(
CREATE TABLE level_files (sha256 TEXT PRIMARY KEY, bytes BLOB NOT NULL);
CREATE TABLE level_sets (hash TEXT PRIMARY KEY, name TEXT NOT NULL,
    levels INTEGER NOT NULL, created_at BIGINT NOT NULL);
CREATE TABLE level_set_files (
    set_hash TEXT NOT NULL REFERENCES level_sets(hash) ON DELETE CASCADE,
    idx INTEGER NOT NULL, sha256 TEXT NOT NULL REFERENCES level_files(sha256),
    PRIMARY KEY (set_hash, idx));
CREATE TABLE entries (id INTEGER PRIMARY KEY AUTOINCREMENT,
    replay_hash TEXT NOT NULL UNIQUE,
    board TEXT NOT NULL REFERENCES level_sets(hash) ON DELETE CASCADE,
    name TEXT NOT NULL, sign TEXT NOT NULL, score BIGINT NOT NULL, level INTEGER NOT NULL,
    frames BIGINT NOT NULL, game_units BIGINT NOT NULL,
    submitted_at BIGINT NOT NULL, recorded_at BIGINT NOT NULL, replay BLOB NOT NULL);
CREATE INDEX entries_by_score ON entries (board, score DESC, id);
)",
     R"(
CREATE TABLE level_files (sha256 TEXT PRIMARY KEY, bytes BYTEA NOT NULL);
CREATE TABLE level_sets (hash TEXT PRIMARY KEY, name TEXT NOT NULL,
    levels INTEGER NOT NULL, created_at BIGINT NOT NULL);
CREATE TABLE level_set_files (
    set_hash TEXT NOT NULL REFERENCES level_sets(hash) ON DELETE CASCADE,
    idx INTEGER NOT NULL, sha256 TEXT NOT NULL REFERENCES level_files(sha256),
    PRIMARY KEY (set_hash, idx));
CREATE TABLE entries (id BIGSERIAL PRIMARY KEY,
    replay_hash TEXT NOT NULL UNIQUE,
    board TEXT NOT NULL REFERENCES level_sets(hash) ON DELETE CASCADE,
    name TEXT NOT NULL, sign TEXT NOT NULL, score BIGINT NOT NULL, level INTEGER NOT NULL,
    frames BIGINT NOT NULL, game_units BIGINT NOT NULL,
    submitted_at BIGINT NOT NULL, recorded_at BIGINT NOT NULL, replay BYTEA NOT NULL);
CREATE INDEX entries_by_score ON entries (board, score DESC, id);
)"},
    // 2: the week's board reads the entries by their time.
    {"CREATE INDEX entries_by_time ON entries (board, submitted_at);",
     "CREATE INDEX entries_by_time ON entries (board, submitted_at);"},
    // 3: a board's version, raised with every change of its entries, so
    // that a server process can tell whether what it read before still is.
    {"ALTER TABLE level_sets ADD COLUMN version BIGINT NOT NULL DEFAULT 0;",
     "ALTER TABLE level_sets ADD COLUMN version BIGINT NOT NULL DEFAULT 0;"},
};

// Runs `f` in a transaction: committed when it returns, rolled back when it
// throws.
template <typename F>
auto in_transaction(Sql& sql, F&& f) {
    // Outside the try, as there is nothing to roll back when BEGIN fails. Transactions do not nest
    // here, so `f` must not call something that begins its own.
    sql.script("BEGIN");
    try {
        // The result is kept until after the commit, so `f` has to return a value; one that
        // returns nothing would not compile.
        auto r = f();
        // Inside the try, so that a commit that fails is followed by a rollback and the connection
        // is not left in an open transaction.
        sql.script("COMMIT");
        return r;
    } catch (...) {
        try {
            // A rollback that fails as well, for instance because the connection is gone, is
            // swallowed so that the caller gets the first error and not this one.
            sql.script("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
}

// entry_of() reads these by position: a column added or moved here needs the same change there.
// The replay's bytes are left out, so that lists do not load them.
constexpr const char* kEntryColumns =
    "id, board, name, sign, score, level, frames, game_units, submitted_at, recorded_at";

Entry entry_of(const Sql::Row& r) {
    Entry e;
    e.id = r.integer(0);
    e.board = r.text(1);
    e.name = r.text(2);
    e.sign = r.text(3);
    e.score = r.integer(4);
    e.level = r.integer(5);
    e.frames = r.integer(6);
    e.game_units = r.integer(7);
    e.submitted_at = r.integer(8);
    e.recorded_at = r.integer(9);
    return e;
}

Bytes bytes_of(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

}  // namespace

int Store::migrate() {
    const bool pg = sql_->dialect() == Sql::Dialect::PostgreSQL;
    // The lock is taken before the version is read. A second process starting at the same time
    // waits here, then reads the version the first one committed and finds no step left to run.
    sql_->begin_exclusive();
    try {
        sql_->script("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
        auto rows = sql_->query("SELECT version FROM schema_version");
        // No row means a new database. The row is put in so that the UPDATE below has one to
        // change; `rows` was read before it and is still empty, so the next line starts from 0.
        if (rows.empty()) sql_->query("INSERT INTO schema_version (version) VALUES (0)");
        int version = rows.empty() ? 0 : int(rows[0].integer(0));
        const int newest = int(std::size(kMigrations));
        // The steps of a newer server are unknown here, so the database is left as it is instead
        // of being used with a schema this code does not know.
        if (version > newest)
            throw StoreError("the database's schema is version " + std::to_string(version) +
                                 ", newer than this server's " + std::to_string(newest),
                             false);
        for (; version < newest; ++version) {
            // With three steps and a database at version 1, this runs kMigrations[1] and records
            // 2, runs kMigrations[2] and records 3, then stops and returns 3.
            const Migration& m = kMigrations[version];
            sql_->script(pg ? m.postgresql : m.sqlite);
            // Recorded in the same transaction as the step. Both databases roll back table changes
            // too, so a failure in a later step returns the schema and its number to where they
            // were.
            sql_->query("UPDATE schema_version SET version = $1", {int64_t(version + 1)});
        }
        sql_->script("COMMIT");
        return version;
    } catch (...) {
        try {
            sql_->script("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
}

bool Store::has_level_set(const std::string& hash) {
    return !sql_->query("SELECT 1 FROM level_sets WHERE hash = $1", {hash}).empty();
}

void Store::put_level_set(const std::string& hash, const std::string& name,
                          const std::vector<Bytes>& files, const std::vector<std::string>& shas,
                          int64_t now) {
    sql_->script("BEGIN");
    try {
        // Files go in first because level_set_files refers to them. A file that another set
        // already brought is skipped, so equal content is stored once. `shas` must be at least as
        // long as `files` and in the same order.
        for (size_t i = 0; i < files.size(); ++i)
            sql_->query(
                "INSERT INTO level_files (sha256, bytes) VALUES ($1, $2) ON CONFLICT DO NOTHING",
                {shas[i], files[i]});
        // `levels` records how many files the set has; level_files() compares it with what it
        // finds.
        sql_->query(
            "INSERT INTO level_sets (hash, name, levels, created_at) VALUES ($1, $2, $3, $4) "
            "ON CONFLICT DO NOTHING",
            {hash, name, int64_t(files.size()), now});
        // idx keeps the files' order and starts at 0, on which level_sets_starting_with() relies.
        // The same file may stand at several places in a set, as the key is the set and idx, not
        // the file's hash.
        for (size_t i = 0; i < files.size(); ++i)
            sql_->query(
                "INSERT INTO level_set_files (set_hash, idx, sha256) VALUES ($1, $2, $3) "
                "ON CONFLICT DO NOTHING",
                {hash, int64_t(i), shas[i]});
        sql_->script("COMMIT");
    } catch (...) {
        try {
            sql_->script("ROLLBACK");
        } catch (...) {
        }
        throw;
    }
}

std::optional<std::vector<Bytes>> Store::level_files(const std::string& hash) {
    auto count = sql_->query("SELECT levels FROM level_sets WHERE hash = $1", {hash});
    if (count.empty()) return std::nullopt;
    auto rows = sql_->query(
        "SELECT f.bytes FROM level_set_files s JOIN level_files f ON f.sha256 = s.sha256 "
        "WHERE s.set_hash = $1 ORDER BY s.idx",
        {hash});
    // A set whose files are not all there is treated like an unknown one: with levels 3 and two
    // rows found, the caller gets nothing and not a list that is one short.
    if (int64_t(rows.size()) != count[0].integer(0)) return std::nullopt;
    std::vector<Bytes> out;
    for (const auto& r : rows) out.push_back(bytes_of(r.text(0)));
    return out;
}

std::vector<LevelSet> Store::level_sets() {
    std::vector<LevelSet> out;
    // The count of entries is the last column but comes before created_at in LevelSet, hence cells
    // 4 and then 3 in the row's reading. level_set() uses the same columns.
    for (const auto& r : sql_->query("SELECT s.hash, s.name, s.levels, s.created_at, "
                                     "(SELECT COUNT(*) FROM entries e WHERE e.board = s.hash) "
                                     "FROM level_sets s ORDER BY s.created_at, s.hash"))
        out.push_back(LevelSet{r.text(0), r.text(1), r.integer(2), r.integer(4), r.integer(3)});
    return out;
}

std::vector<std::string> Store::level_sets_starting_with(const std::string& sha) {
    std::vector<std::string> out;
    // Several sets can begin with the same file; the list stops at the 100 oldest. The hash breaks
    // ties between sets added in the same second, so the order is stable.
    for (const auto& r : sql_->query(
             "SELECT s.hash FROM level_set_files f JOIN level_sets s ON s.hash = f.set_hash "
             "WHERE f.idx = 0 AND f.sha256 = $1 ORDER BY s.created_at, s.hash LIMIT 100",
             {sha}))
        out.push_back(r.text(0));
    return out;
}

std::optional<LevelSet> Store::level_set(const std::string& hash) {
    auto rows = sql_->query(
        "SELECT s.hash, s.name, s.levels, s.created_at, "
        "(SELECT COUNT(*) FROM entries e WHERE e.board = s.hash) "
        "FROM level_sets s WHERE s.hash = $1",
        {hash});
    if (rows.empty()) return std::nullopt;
    const auto& r = rows[0];
    return LevelSet{r.text(0), r.text(1), r.integer(2), r.integer(4), r.integer(3)};
}

std::optional<std::string> Store::level_set_name(const std::string& hash) {
    auto rows = sql_->query("SELECT name FROM level_sets WHERE hash = $1", {hash});
    if (rows.empty()) return std::nullopt;
    return rows[0].text(0);
}

std::optional<Entry> Store::entry_of_replay(const std::string& replay_hash) {
    auto rows =
        sql_->query(std::string("SELECT ") + kEntryColumns + " FROM entries WHERE replay_hash = $1",
                    {replay_hash});
    if (rows.empty()) return std::nullopt;
    return entry_of(rows[0]);
}

// `duplicate` is written without a check and must not be null. The id in `e` is ignored, since the
// database gives out its own.
Entry Store::add_entry(const Entry& e, const std::string& replay_hash, const Bytes& replay,
                       bool* duplicate) {
    auto rows = in_transaction(*sql_, [&] {
        // RETURNING gives a row only when one was inserted, so an empty result means that the
        // replay's hash was already there. Leaving this to the unique column avoids the gap
        // between a look and an insert in which another process could store the same replay.
        auto r = sql_->query(
            "INSERT INTO entries (replay_hash, board, name, sign, score, level, frames, "
            "game_units, submitted_at, recorded_at, replay) "
            "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11) "
            "ON CONFLICT (replay_hash) DO NOTHING RETURNING id",
            {replay_hash, e.board, e.name, e.sign, e.score, e.level, e.frames, e.game_units,
             e.submitted_at, e.recorded_at, replay});
        // A duplicate changes nothing on the board, so its version stays and what was read before
        // remains valid.
        if (!r.empty())
            sql_->query("UPDATE level_sets SET version = version + 1 WHERE hash = $1", {e.board});
        return r;
    });
    *duplicate = rows.empty();
    if (!rows.empty()) {
        Entry stored = e;
        stored.id = rows[0].integer(0);
        return stored;
    }
    // Read after the transaction has ended, so another process can remove the entry between the
    // failed insert and this query; the error below covers that case.
    auto there = entry_of_replay(replay_hash);
    if (!there) throw StoreError("an entry went away while it was being stored", false);
    return *there;
}

std::optional<Entry> Store::entry(int64_t id) {
    auto rows =
        sql_->query(std::string("SELECT ") + kEntryColumns + " FROM entries WHERE id = $1", {id});
    if (rows.empty()) return std::nullopt;
    return entry_of(rows[0]);
}

std::optional<Bytes> Store::replay(int64_t id) {
    auto rows = sql_->query("SELECT replay FROM entries WHERE id = $1", {id});
    if (rows.empty()) return std::nullopt;
    return bytes_of(rows[0].text(0));
}

// Counts the entries ahead and adds one. With scores 900 (id 4), 700 (id 2) and 700 (id 7), the
// entry with id 7 has two ahead and gets place 3. `e` needs its stored id, as the smaller id wins
// a tie; this matches the order of top().
int64_t Store::rank(const Entry& e, int64_t since) {
    auto rows = sql_->query(
        "SELECT COUNT(*) FROM entries WHERE board = $1 AND submitted_at >= $2 AND "
        "(score > $3 OR (score = $3 AND id < $4))",
        {e.board, since, e.score, e.id});
    return 1 + (rows.empty() ? 0 : rows[0].integer(0));
}

// Pages through the board: offset 20 with limit 10 gives places 21 to 30 among the entries since
// `since`. The id as second key keeps equal scores in a fixed order, so that pages do not overlap
// while the board is unchanged.
std::vector<Entry> Store::top(const std::string& board, int64_t since, int64_t offset,
                              int64_t limit) {
    std::vector<Entry> out;
    for (const auto& r : sql_->query(std::string("SELECT ") + kEntryColumns +
                                         " FROM entries WHERE board = $1 AND submitted_at >= $2 "
                                         "ORDER BY score DESC, id LIMIT $3 OFFSET $4",
                                     {board, since, limit, offset}))
        out.push_back(entry_of(r));
    return out;
}

bool Store::remove_entry(int64_t id) {
    return in_transaction(*sql_, [&] {
        // RETURNING hands back the board of the deleted row, so its version can be raised without
        // a query before. An unknown id gives no row and leaves all versions alone.
        auto r = sql_->query("DELETE FROM entries WHERE id = $1 RETURNING board", {id});
        if (!r.empty())
            sql_->query("UPDATE level_sets SET version = version + 1 WHERE hash = $1",
                        {r[0].text(0)});
        return !r.empty();
    });
}

std::optional<std::pair<std::string, int64_t>> Store::board_version(const std::string& hash) {
    auto rows = sql_->query("SELECT name, version FROM level_sets WHERE hash = $1", {hash});
    if (rows.empty()) return std::nullopt;
    return std::make_pair(rows[0].text(0), rows[0].integer(1));
}

bool Store::remove_level_set(const std::string& hash) {
    return in_transaction(*sql_, [&] {
        // Deleting the set also removes its level_set_files rows by cascade, so the set has to go
        // before the clean-up of level files; otherwise its own files would still count as used.
        // NOT IN works there because sha256 cannot be NULL: one NULL in the list would make it
        // match nothing.
        sql_->query("DELETE FROM entries WHERE board = $1", {hash});
        const bool gone =
            !sql_->query("DELETE FROM level_sets WHERE hash = $1 RETURNING hash", {hash}).empty();
        // Level files that no set uses any more.
        sql_->script(
            "DELETE FROM level_files WHERE sha256 NOT IN (SELECT sha256 FROM level_set_files)");
        // False when no such set was there; the clean-up has run and is committed in that case
        // too.
        return gone;
    });
}

}  // namespace server
