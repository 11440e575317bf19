// The shared back-end: a PostgreSQL server, through libpq. Parameters go
// apart from the statement's text (PQexecParams), byte strings as binary.
#include <libpq-fe.h>

#include <cstdlib>
#include <string>
#include <unordered_map>

#include "server/store.h"

namespace server {
namespace {

// The number PQftype gives for a bytea column. query() needs it because such a cell arrives
// escaped and has to be decoded, while cells of other types are taken as the text they come in.
constexpr Oid kByteaOid = 17;

class PgSql : public Sql {
  public:
    explicit PgSql(const std::string& url) {
        // A failed connection normally still yields an object that holds the reason, so the status
        // has to be checked as well as the pointer.
        conn_ = PQconnectdb(url.c_str());
        if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
            // The message belongs to the connection object and is copied before PQfinish frees it.
            // The destructor does not run when a constructor throws, so the connection has to be
            // closed here.
            const std::string why = conn_ ? PQerrorMessage(conn_) : "out of memory";
            PQfinish(conn_);
            conn_ = nullptr;
            throw StoreError("cannot connect to PostgreSQL: " + trim(why), true);
        }
        // Notices (such as "relation already exists, skipping") stay off the log.
        PQsetNoticeProcessor(
            conn_, [](void*, const char*) {}, nullptr);
    }
    ~PgSql() override { PQfinish(conn_); }

    Dialect dialect() const override { return Dialect::PostgreSQL; }

    std::vector<Row> query(const std::string& sql, const std::vector<Value>& params) override {
        // Holds the decimal text of integer parameters until the call below has read it. The
        // vector has its full size from the start, so the pointers taken from its strings stay
        // valid.
        std::vector<std::string> texts(params.size());
        // Entries start as null pointers, which libpq sends as SQL NULL; a nullptr parameter
        // matches no branch below and stays that way.
        std::vector<const char*> values(params.size());
        // Both start at zero. Format 0 is text, for which libpq ignores the length and reads up to
        // the terminating zero; Bytes needs format 1 and its length, since it may hold zero bytes.
        std::vector<int> lengths(params.size()), formats(params.size());
        for (size_t i = 0; i < params.size(); ++i) {
            const Value& v = params[i];
            if (std::holds_alternative<int64_t>(v)) {
                texts[i] = std::to_string(std::get<int64_t>(v));
                values[i] = texts[i].c_str();
            } else if (std::holds_alternative<std::string>(v)) {
                values[i] = std::get<std::string>(v).c_str();
            } else if (std::holds_alternative<Bytes>(v)) {
                const auto& b = std::get<Bytes>(v);
                values[i] = reinterpret_cast<const char*>(b.data());
                lengths[i] = int(b.size());
                formats[i] = 1;
            }
        }
        // No parameter types are given, so the server infers them from the statement: the integer
        // 42 goes as "42" and is parsed as the column's type. The last 0 asks for results as text.
        PGresult* res = PQexecParams(conn_, sql.c_str(), int(params.size()), nullptr, values.data(),
                                     lengths.data(), formats.data(), 0);
        // Frees the result however the function is left, also when check() throws. PQclear accepts
        // a null result.
        struct Clear {
            PGresult* r;
            ~Clear() { PQclear(r); }
        } clear{res};
        check(res);
        std::vector<Row> rows;
        const int n = PQntuples(res), cols = PQnfields(res);
        for (int r = 0; r < n; ++r) {
            Row row;
            for (int c = 0; c < cols; ++c) {
                // Has to be asked first, because PQgetvalue gives an empty string for NULL and the
                // two would look alike.
                if (PQgetisnull(res, r, c)) {
                    row.cells.emplace_back();
                } else if (PQftype(res, c) == kByteaOid) {
                    size_t len = 0;
                    // In the server's hex form the two bytes 01 FF arrive as the six characters
                    // \x01ff; this turns them back into two bytes, in memory that libpq allocates
                    // and PQfreemem releases.
                    unsigned char* raw = PQunescapeBytea(
                        reinterpret_cast<const unsigned char*>(PQgetvalue(res, r, c)), &len);
                    if (!raw) throw StoreError("PostgreSQL: out of memory", false);
                    row.cells.emplace_back(std::string(reinterpret_cast<char*>(raw), len));
                    PQfreemem(raw);
                } else {
                    row.cells.emplace_back(
                        std::string(PQgetvalue(res, r, c), size_t(PQgetlength(res, r, c))));
                }
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }

    // PQexec takes several statements in one string, which PQexecParams does not. It stops at the
    // first that fails, and the result it returns is that of the last one run.
    void script(const std::string& sql) override {
        PGresult* res = PQexec(conn_, sql.c_str());
        struct Clear {
            PGresult* r;
            ~Clear() { PQclear(r); }
        } clear{res};
        check(res);
    }

    void begin_exclusive() override {
        // The transaction has to be open before the lock is asked for: outside one, the lock would
        // be gone as soon as its SELECT ended.
        script("BEGIN");
        // One process at a time migrates; the lock goes with the transaction.
        script("SELECT pg_advisory_xact_lock(7366210520)");
    }

    bool broken() const { return PQstatus(conn_) != CONNECTION_OK; }

  private:
    static std::string trim(std::string s) {
        while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
        return s;
    }

    void check(PGresult* res) {
        // libpq gives no result at all when it could not send the statement or ran out of memory;
        // that counts as a fatal error, and the reason is then read from the connection.
        const ExecStatusType st = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
        if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) return;
        const std::string why = trim(res ? PQresultErrorMessage(res) : PQerrorMessage(conn_));
        // Null when the error arose in libpq and not in the server, which is taken as unavailable
        // below. By prefix, 08006 and 57P01 are unavailable too, while 23505, a broken unique
        // constraint, is not.
        const char* state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
        // The connection gone, or the server shutting down or not ready
        // (SQLSTATE class 08, 57P0x): the database is not there for now; the
        // server drops this connection and opens another for the next request.
        const bool unavailable = PQstatus(conn_) != CONNECTION_OK || !state ||
                                 std::string(state).rfind("08", 0) == 0 ||
                                 std::string(state).rfind("57P0", 0) == 0;
        throw StoreError("PostgreSQL: " + (why.empty() ? std::string("no answer") : why),
                         unavailable);
    }

    PGconn* conn_ = nullptr;
    std::unordered_map<std::string, std::string> statements_;  // text, name
};

}  // namespace

std::unique_ptr<Sql> open_postgresql(const std::string& url) {
    return std::make_unique<PgSql>(url);
}

}  // namespace server
