// Where the leaderboard keeps what must outlive a request: the level sets,
// the accepted games with their replays, and the duplicate checks. One
// small interface over SQL; two back-ends speak it, SQLite (a file, the
// default) and PostgreSQL (a server that several server processes share).
// A Store is one connection: a thread keeps its own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace server {

using Bytes = std::vector<uint8_t>;

// Anything the database did not do. `unavailable` when the database could
// not be reached (the request may be tried again later).
class StoreError : public std::runtime_error {
  public:
    StoreError(const std::string& what, bool unavailable)
        : std::runtime_error(what), unavailable_(unavailable) {}
    bool unavailable() const { return unavailable_; }

  private:
    bool unavailable_;
};

// One connection that runs SQL with bound parameters ($1, $2... in the
// text, in order). Each back-end implements it.
class Sql {
  public:
    using Value = std::variant<std::nullptr_t, int64_t, std::string, Bytes>;
    struct Row {
        std::vector<std::optional<std::string>> cells;  // blobs as their bytes
        int64_t integer(size_t i) const;
        const std::string& text(size_t i) const;
        bool null(size_t i) const { return !cells.at(i); }
    };
    enum class Dialect { SQLite, PostgreSQL };

    virtual ~Sql() = default;
    virtual Dialect dialect() const = 0;
    virtual std::vector<Row> query(const std::string& sql,
                                   const std::vector<Value>& params = {}) = 0;
    // Schema changes and other statements without parameters, several at once.
    virtual void script(const std::string& sql) = 0;
    // Takes a lock that only one process at a time holds while it migrates
    // the schema; released by commit or rollback.
    virtual void begin_exclusive() = 0;
};

struct Entry {
    int64_t id = 0;
    std::string board;       // the level set's hash
    std::string name, sign;  // UTF-8
    int64_t score = 0;
    int64_t level = 0;
    int64_t frames = 0;
    int64_t game_units = 0;
    int64_t submitted_at = 0;  // seconds since 1970
    int64_t recorded_at = 0;
};

struct LevelSet {
    std::string hash;
    std::string name;
    int64_t levels = 0;
    int64_t entries = 0;
    int64_t created_at = 0;
};

class Store {
  public:
    // "sqlite:PATH" or "postgresql://..." (also "postgres://...").
    static std::unique_ptr<Store> open(const std::string& url);
    explicit Store(std::unique_ptr<Sql> sql) : sql_(std::move(sql)) {}

    // Creates the schema or brings it up to the newest version; safe when
    // several processes start at once. Returns the version.
    int migrate();

    bool has_level_set(const std::string& hash);
    // Adds a level set (and the level files it lacks) unless it is there.
    // `shas` are the files' own hashes (hex), `now` the time it is added.
    void put_level_set(const std::string& hash, const std::string& name,
                       const std::vector<Bytes>& files, const std::vector<std::string>& shas,
                       int64_t now);
    std::optional<std::vector<Bytes>> level_files(const std::string& hash);
    std::vector<LevelSet> level_sets();
    // The level sets whose first file is the one of hash `sha` (hex), the
    // oldest first.
    std::vector<std::string> level_sets_starting_with(const std::string& sha);
    std::optional<LevelSet> level_set(const std::string& hash);
    // Its name and the version of its entries, which every change of them
    // raises (in the same transaction).
    std::optional<std::pair<std::string, int64_t>> board_version(const std::string& hash);
    // Its name alone (level_set counts the entries too).
    std::optional<std::string> level_set_name(const std::string& hash);

    // The entry of a replay already accepted (by its hash), if any.
    std::optional<Entry> entry_of_replay(const std::string& replay_hash);
    // Stores an accepted game; committed when it returns. When the same
    // replay is already there (another process may just have stored it),
    // the entry that is there, and `duplicate`.
    Entry add_entry(const Entry& e, const std::string& replay_hash, const Bytes& replay,
                    bool* duplicate);
    std::optional<Entry> entry(int64_t id);
    std::optional<Bytes> replay(int64_t id);
    // Place on its board among the entries submitted since `since` (1 is the
    // top): by score, then the earlier submission.
    int64_t rank(const Entry& e, int64_t since);
    std::vector<Entry> top(const std::string& board, int64_t since, int64_t offset, int64_t limit);
    bool remove_entry(int64_t id);
    bool remove_level_set(const std::string& hash);

    Sql& sql() { return *sql_; }

  private:
    std::unique_ptr<Sql> sql_;
};

std::unique_ptr<Sql> open_sqlite(const std::string& path);
std::unique_ptr<Sql> open_postgresql(const std::string& url);

}  // namespace server
