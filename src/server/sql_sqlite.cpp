// The embedded back-end: one SQLite file in WAL mode, so that readers go
// on while one writer writes; every commit is on the disk before it returns.
#include <sqlite3.h>

#include <mutex>
#include <string>
#include <unordered_map>

#include "server/store.h"

namespace server {
namespace {

class SqliteSql : public Sql {
  public:
    explicit SqliteSql(const std::string& path) {
        // No memory statistics: they take one lock for the whole process
        // at every allocation, and the server's threads would queue on it.
        static std::once_flag configured;
        // sqlite3_config is accepted only before the library is initialised, so both calls have to
        // come before the first open, and once for the process even when several threads open
        // connections together.
        std::call_once(configured, [] {
            sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
            sqlite3_initialize();
        });
        // With NOMUTEX SQLite does not guard the connection with a lock of its own, so two threads
        // must not use one object at the same time.
        if (sqlite3_open_v2(path.c_str(), &db_,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            // A failed open usually still leaves a handle that holds the message. It is copied
            // first and the handle then closed; closing a null handle does nothing.
            const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            db_ = nullptr;
            throw StoreError("cannot open the SQLite database " + path + ": " + why, true);
        }
        sqlite3_busy_timeout(db_, 5000);
        // foreign_keys belongs to the connection and not to the file, so it is set at each open;
        // the schema's ON DELETE CASCADE does nothing without it.
        script("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;");
    }
    ~SqliteSql() override {
        // Statements go before the connection: sqlite3_close refuses to close while one is still
        // there.
        for (auto& [sql, st] : statements_) sqlite3_finalize(st);
        sqlite3_close(db_);
    }

    Dialect dialect() const override { return Dialect::SQLite; }

    std::vector<Row> query(const std::string& sql, const std::vector<Value>& params) override {
        // Each statement is prepared once for the connection and kept.
        sqlite3_stmt*& st = statements_[sql];
        // The map lookup makes a null entry for a new text, and prepare fills it in place through
        // the reference. Only the first statement of the text is compiled, so several at once
        // belong in script().
        if (!st && sqlite3_prepare_v3(db_, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                      &st, nullptr) != SQLITE_OK) {
            // Takes out the entry the lookup made, since no statement belongs to it.
            statements_.erase(sql);
            fail("prepare");
        }
        // Runs on every way out. A statement left in mid-step would keep its read transaction
        // open, and bindings left over would show up in the next call that uses the same text.
        struct Reset {
            sqlite3_stmt* st;
            ~Reset() {
                sqlite3_reset(st);
                sqlite3_clear_bindings(st);
            }
        } reset{st};
        for (size_t i = 0; i < params.size(); ++i) {
            // SQLite treats $1 as a name and numbers parameters by first appearance, so in a text
            // where $2 comes before $1, $2 has index 1. Looking the name up puts params[0] at $1
            // wherever it stands.
            std::string name = std::to_string(i + 1);
            name.insert(name.begin(), '$');
            const int at = sqlite3_bind_parameter_index(st, name.c_str());
            // The text does not use this parameter, so its value is passed over.
            if (at == 0) continue;
            const Value& v = params[i];
            int rc = SQLITE_OK;
            if (std::holds_alternative<int64_t>(v))
                rc = sqlite3_bind_int64(st, at, std::get<int64_t>(v));
            else if (std::holds_alternative<std::string>(v)) {
                const auto& s = std::get<std::string>(v);
                // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the statement
                // does not depend on how long params lives.
                rc = sqlite3_bind_text(st, at, s.data(), int(s.size()), SQLITE_TRANSIENT);
            } else if (std::holds_alternative<Bytes>(v)) {
                const auto& b = std::get<Bytes>(v);
                rc = sqlite3_bind_blob(st, at, b.data(), int(b.size()), SQLITE_TRANSIENT);
            } else
                rc = sqlite3_bind_null(st, at);
            if (rc != SQLITE_OK) fail("bind");
        }
        std::vector<Row> rows;
        for (;;) {
            const int rc = sqlite3_step(st);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) fail("step");
            Row row;
            const int n = sqlite3_column_count(st);
            for (int c = 0; c < n; ++c) {
                // Read before the cell is fetched, because fetching it as text may convert it and
                // leave its type undefined.
                const int type = sqlite3_column_type(st, c);
                if (type == SQLITE_NULL) {
                    row.cells.emplace_back();
                } else if (type == SQLITE_BLOB) {
                    // A blob of length zero comes back as a null pointer; it becomes an empty
                    // string, distinct from the empty optional that stands for NULL.
                    const auto* p = static_cast<const char*>(sqlite3_column_blob(st, c));
                    row.cells.emplace_back(
                        std::string(p ? p : "", size_t(sqlite3_column_bytes(st, c))));
                } else {
                    // Integers are converted to decimal text here, so a Row looks the same from
                    // both back-ends. The pointer is fetched before the length, which then counts
                    // the bytes of the converted form.
                    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
                    row.cells.emplace_back(
                        std::string(p ? p : "", size_t(sqlite3_column_bytes(st, c))));
                }
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }

    void script(const std::string& sql) override {
        char* err = nullptr;
        // Runs the statements one after another and stops at the first that fails. Those before it
        // keep their effect unless the text or the caller has opened a transaction.
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            const std::string why = err ? err : sqlite3_errmsg(db_);
            sqlite3_free(err);
            throw StoreError("SQLite: " + why, false);
        }
    }

    // IMMEDIATE takes the write lock at once. A plain BEGIN would take it at the first write, and
    // another process could change the schema version between reading and writing it.
    void begin_exclusive() override { script("BEGIN IMMEDIATE"); }

  private:
    [[noreturn]] void fail(const char* what) {
        // Extended result codes are off unless asked for, so this is the primary code, and the
        // various kinds of disk error all compare equal to SQLITE_IOERR.
        const int code = sqlite3_errcode(db_);
        // A database that stays locked past the busy wait, or a disk that
        // fails, is a database that is not there for now.
        const bool unavailable = code == SQLITE_BUSY || code == SQLITE_LOCKED ||
                                 code == SQLITE_IOERR || code == SQLITE_FULL ||
                                 code == SQLITE_CANTOPEN;
        throw StoreError(std::string("SQLite ") + what + ": " + sqlite3_errmsg(db_), unavailable);
    }

    sqlite3* db_ = nullptr;
    // Keyed by the statement's text, so values belong in parameters: a value written into the text
    // would add one more kept statement for each value.
    std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace

std::unique_ptr<Sql> open_sqlite(const std::string& path) {
    return std::make_unique<SqliteSql>(path);
}

}  // namespace server
