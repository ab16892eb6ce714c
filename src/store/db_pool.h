#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/result.h"

struct sqlite3_stmt;

namespace corvix::store {

/// A value bound to a statement parameter or read from a result column.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

/// One result row; columns are read by name.
class Row {
 public:
  Row(std::shared_ptr<const std::vector<std::string>> names, std::vector<SqlValue> values);

  /// The column as a 64-bit integer; fails when it is missing or holds another kind.
  Result<std::int64_t> integer(std::string_view column) const;
  /// The column as text; fails when it is missing or holds another kind.
  Result<std::string> text(std::string_view column) const;
  /// The raw value, or null when there is no such column.
  const SqlValue* find(std::string_view column) const;

 private:
  std::shared_ptr<const std::vector<std::string>> names_;
  std::vector<SqlValue> values_;
};

/// A result row read in place, while its statement stands on it: columns are read by name, as
/// with Row, with the same failure texts, and a text stays valid only until the statement moves
/// to the next row. Reading one costs no allocation.
class RowView {
 public:
  /// The column as a 64-bit integer; fails when it is missing or holds another kind.
  Result<std::int64_t> integer(std::string_view column) const;
  /// The column as text (a BLOB's bytes too); fails when it is missing or holds another kind.
  Result<std::string_view> text(std::string_view column) const;

 private:
  friend class Connection;
  RowView(sqlite3_stmt* statement, const std::vector<std::string_view>& names)
      : statement_(statement), names_(names) {}
  int index(std::string_view column) const;

  sqlite3_stmt* statement_;
  const std::vector<std::string_view>& names_;
  /// Where the next column is looked for first: readers mostly read in the statement's order.
  mutable std::size_t next_ = 0;
};

/// Receives each row of a statement in order; a failure stops the statement and is answered.
using RowVisitor = std::function<Status(const RowView& row)>;

struct ExecOutcome {
  std::int64_t rows_affected = 0;
  std::int64_t last_insert_rowid = 0;
};

/// Pool settings; the defaults are the application's.
struct PoolOptions {
  int max_connections = 10;
  std::chrono::milliseconds acquire_timeout{30'000};
  std::chrono::milliseconds idle_timeout{600'000};
  std::chrono::milliseconds max_lifetime{1'800'000};
  std::chrono::milliseconds busy_timeout{5'000};
  int statement_cache_capacity = 100;
};

class Connection;

/// Shared handle to the pool of connections to one database file. Copies share the pool.
/// Every connection enforces foreign keys and overwrites deleted content (secure_delete).
/// Every call borrows a connection for one statement and gives it back when the statement is done.
/// Failure texts are the database layer's descriptions:
///   "error returned from database: (code: {}) {}"        an error SQLite reports
///   "pool timed out while waiting for an open connection" no connection within the time-out
///   "no rows returned by a query that expected to return at least one row"  (fetch_one)
class DbPool {
 public:
  class Impl;

  /// Opens the pool on an existing database file and lends one connection at once (then keeps it
  /// idle). The pool keeps `anchor` alive as long as it lives (what `file`'s path relies on).
  static Result<DbPool> connect(const std::filesystem::path& file, PoolOptions options = {},
                                std::shared_ptr<const void> anchor = nullptr);

  /// Creates a new database file (it must not exist yet) and switches it to the WAL journal mode,
  /// through a connection of its own with the same settings, closed again at once.
  static Status create_database(const std::filesystem::path& file, const PoolOptions& options = {});

  Result<ExecOutcome> execute(std::string_view sql, const std::vector<SqlValue>& params = {}) const;
  Result<std::vector<Row>> fetch_all(std::string_view sql,
                                     const std::vector<SqlValue>& params = {}) const;
  Result<Row> fetch_one(std::string_view sql, const std::vector<SqlValue>& params = {}) const;
  Result<std::optional<Row>> fetch_optional(std::string_view sql,
                                            const std::vector<SqlValue>& params = {}) const;
  /// Runs `sql` and hands each row to `visit`, in order, while the connection is borrowed; the
  /// first failure (of the database or of `visit`) ends the statement and is answered.
  Status for_each_row(std::string_view sql, const std::vector<SqlValue>& params,
                      const RowVisitor& visit) const;

  /// A connection borrowed from the pool for several statements in a row; it goes back to the pool
  /// when the lease is destroyed. Statements run through a lease behave as the pool's own calls.
  class Lease {
   public:
    Lease(Lease&&) noexcept;
    Lease& operator=(Lease&&) noexcept;
    ~Lease();

    Result<ExecOutcome> execute(std::string_view sql, const std::vector<SqlValue>& params = {});
    Result<std::vector<Row>> fetch_all(std::string_view sql,
                                       const std::vector<SqlValue>& params = {});
    Result<Row> fetch_one(std::string_view sql, const std::vector<SqlValue>& params = {});
    Result<std::optional<Row>> fetch_optional(std::string_view sql,
                                              const std::vector<SqlValue>& params = {});
    Status for_each_row(std::string_view sql, const std::vector<SqlValue>& params,
                        const RowVisitor& visit);

   private:
    friend class DbPool;
    Lease(std::shared_ptr<Impl> impl, std::unique_ptr<Connection> connection);
    void give_back();
    std::shared_ptr<Impl> impl_;
    std::unique_ptr<Connection> connection_;
  };

  /// Borrows one connection, waiting in order of arrival up to the pool's time-out.
  Result<Lease> acquire() const;

  /// Connections open now (lent, idle or being opened).
  int size() const;
  /// Open connections waiting idle in the pool.
  int idle_count() const;
  /// Requests waiting for a connection.
  int waiting_count() const;

 private:
  explicit DbPool(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace corvix::store
