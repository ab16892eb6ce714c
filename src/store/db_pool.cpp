/*
 * A pool of SQLite connections to one database file, with typed access to the rows they return.
 * DbPool holds a shared Impl that lends Connection objects inside a Lease, and the Lease hands its
 * connection back when it is destroyed or assigned over. Requests that find no idle connection and
 * no free place queue in order of arrival; each connection given back or place freed goes to the
 * front of that queue. Connection::step prepares a statement (or takes it from the per-connection
 * StatementCache), binds it and steps it. Row copies every value out of SQLite, while RowView
 * reads the current row in place.
 */
#include "store/db_pool.h"

#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace corvix::store {

namespace {

using Clock = std::chrono::steady_clock;

// Answered by acquire when the deadline passes before the request is handed either a connection or
// a place to open one.
constexpr const char* kTimedOut = "pool timed out while waiting for an open connection";
// Lease methods answer this once give_back or a move has left connection_ null.
constexpr const char* kGivenBack = "the connection was already given back to the pool";
constexpr const char* kNoRows =
    "no rows returned by a query that expected to return at least one row";

// The code is the extended one, because Connection::open turns extended result codes on. A null
// message becomes empty text.
Failure database_error(sqlite3* db) {
  const int code = sqlite3_extended_errcode(db);
  const char* message = sqlite3_errmsg(db);
  return Failure{"error returned from database: (code: " + std::to_string(code) + ") " +
                 (message ? message : "")};
}

// For failures with no handle to ask, such as an open that gave back no handle; the text then
// comes from sqlite3_errstr.
Failure database_error(int code, std::string_view message) {
  return Failure{"error returned from database: (code: " + std::to_string(code) + ") " +
                 std::string(message)};
}

// Names a SqlValue by the position of its alternative: 0 is NULL, 1 is INTEGER, 2 is REAL and any
// other is TEXT.
const char* kind_name(const SqlValue& value) {
  switch (value.index()) {
    case 0:
      return "NULL";
    case 1:
      return "INTEGER";
    case 2:
      return "REAL";
    default:
      return "TEXT";
  }
}

// SQLITE_BLOB falls to the default and is named TEXT, matching column_value, which stores blobs as
// strings.
const char* sqlite_kind_name(int type) {
  switch (type) {
    case SQLITE_NULL:
      return "NULL";
    case SQLITE_INTEGER:
      return "INTEGER";
    case SQLITE_FLOAT:
      return "REAL";
    default:
      return "TEXT";
  }
}

Failure missing_column(std::string_view column) {
  return Failure{"no column found for name: " + std::string(column)};
}

Failure mismatched_column(std::string_view column, const char* expected, const char* found) {
  return Failure{"error occurred while decoding column \"" + std::string(column) +
                 "\": mismatched types; expected " + expected + ", found " + found};
}

// Together with std::equal_to<> in index_, is_transparent lets find look up a string_view without
// building a std::string.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>{}(text);
  }
};

/// Prepared statements of one connection, the most recently used first; the least recently used
/// one is finalized when the cache is full.
class StatementCache {
 public:
  explicit StatementCache(std::size_t capacity) : capacity_(capacity) {}
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;
  ~StatementCache() { clear(); }

  /// The cached statement for `sql`, now the most recently used, or null.
  sqlite3_stmt* find(std::string_view sql) {
    auto it = index_.find(sql);
    if (it == index_.end()) return nullptr;
    // splice moves the node to the front without invalidating it, so the iterators stored in
    // index_ stay valid.
    entries_.splice(entries_.begin(), entries_, it->second);
    return it->second->second;
  }

  /// Keeps `statement`; answers false (and keeps nothing) when the cache holds no statements.
  bool insert(std::string_view sql, sqlite3_stmt* statement) {
    // With capacity 0, step treats the statement as uncached, and StatementUse finalizes it after
    // its one use.
    if (capacity_ == 0) return false;
    // Evicts the least recently used entry, which sits at the back. For example, at capacity 2
    // holding A (front) and B, inserting C finalizes B and leaves C, A. The index entry is erased
    // while the list node still holds the key, then the node is dropped.
    if (entries_.size() >= capacity_) {
      auto& last = entries_.back();
      sqlite3_finalize(last.second);
      index_.erase(last.first);
      entries_.pop_back();
    }
    entries_.emplace_front(std::string(sql), statement);
    // The key is a copy of the list's string, and the iterator is the node just placed at the
    // front.
    index_.emplace(entries_.front().first, entries_.begin());
    return true;
  }

  void clear() {
    // Also called by Connection's destructor before the handle is closed.
    for (auto& entry : entries_) sqlite3_finalize(entry.second);
    entries_.clear();
    index_.clear();
  }

 private:
  using Entries = std::list<std::pair<std::string, sqlite3_stmt*>>;
  std::size_t capacity_;
  Entries entries_;
  // Maps SQL text to its node in entries_, so find costs one hash lookup.
  std::unordered_map<std::string, Entries::iterator, StringHash, std::equal_to<>> index_;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Row

Row::Row(std::shared_ptr<const std::vector<std::string>> names, std::vector<SqlValue> values)
    : names_(std::move(names)), values_(std::move(values)) {}

const SqlValue* Row::find(std::string_view column) const {
  // Scans up to the shorter of names and values. When a name appears twice, the first matching
  // column wins.
  if (!names_) return nullptr;
  for (std::size_t i = 0; i < names_->size() && i < values_.size(); ++i) {
    if ((*names_)[i] == column) return &values_[i];
  }
  return nullptr;
}

Result<std::int64_t> Row::integer(std::string_view column) const {
  const SqlValue* value = find(column);
  if (!value) return missing_column(column);
  // No conversion: a REAL or NULL column is refused, for example with "mismatched types; expected
  // INTEGER, found NULL".
  if (const auto* number = std::get_if<std::int64_t>(value)) return *number;
  return mismatched_column(column, "INTEGER", kind_name(*value));
}

Result<std::string> Row::text(std::string_view column) const {
  const SqlValue* value = find(column);
  if (!value) return missing_column(column);
  // column_value turned any blob into a string, so blob columns pass here too. The answer is a
  // copy.
  if (const auto* text = std::get_if<std::string>(value)) return *text;
  return mismatched_column(column, "TEXT", kind_name(*value));
}

// ---------------------------------------------------------------------------------------------
// RowView

int RowView::index(std::string_view column) const {
  // Fast path for columns read in select order. next_ names the column after the last one found.
  // For names {id, name, role}, integer("id") answers 0 and sets next_ to 1, and text("name") then
  // matches without a scan. Any other order falls back to a full scan, which resets next_.
  if (next_ < names_.size() && names_[next_] == column) return static_cast<int>(next_++);
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (names_[i] == column) {
      next_ = i + 1;
      return static_cast<int>(i);
    }
  }
  return -1;
}

Result<std::int64_t> RowView::integer(std::string_view column) const {
  const int i = index(column);
  if (i < 0) return missing_column(column);
  // Only a value SQLite stores as INTEGER is accepted; SQLite's own type conversion is never asked
  // for.
  const int type = sqlite3_column_type(statement_, i);
  if (type != SQLITE_INTEGER) return mismatched_column(column, "INTEGER", sqlite_kind_name(type));
  return static_cast<std::int64_t>(sqlite3_column_int64(statement_, i));
}

// The view points into SQLite's buffer for the current row. It is valid only during the visitor
// call, until the statement steps again or is reset.
Result<std::string_view> RowView::text(std::string_view column) const {
  const int i = index(column);
  if (i < 0) return missing_column(column);
  const int type = sqlite3_column_type(statement_, i);
  const void* bytes = nullptr;
  if (type == SQLITE_TEXT) {
    bytes = sqlite3_column_text(statement_, i);
  } else if (type == SQLITE_BLOB) {
    bytes = sqlite3_column_blob(statement_, i);
  } else {
    return mismatched_column(column, "TEXT", sqlite_kind_name(type));
  }
  // Called after the text or blob pointer, the order SQLite requires for the size to match the
  // pointer that was fetched.
  const int size = sqlite3_column_bytes(statement_, i);
  // SQLite gives a null pointer for a zero-length blob; it is answered as an empty view.
  if (bytes == nullptr) return std::string_view();
  return std::string_view(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

// ---------------------------------------------------------------------------------------------
// Connection

/// One open SQLite connection with its statement cache. Used by one thread at a time.
class Connection {
 public:
  Connection(sqlite3* db, std::size_t cache_capacity)
      : db_(db), cache_(cache_capacity), created_(Clock::now()), released_(created_) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    // Statements are finalized first, so sqlite3_close_v2 closes at once instead of leaving the
    // handle open until they are.
    cache_.clear();
    sqlite3_close_v2(db_);
  }

  /// Opens `file` with the connection settings every connection shares.
  static Result<std::unique_ptr<Connection>> open(const std::filesystem::path& file, int flags,
                                                  const PoolOptions& options) {
    sqlite3* db = nullptr;
    // SQLITE_OPEN_NOMUTEX turns off SQLite's per-connection locking; the pool lends each
    // connection to one borrower at a time.
    const int rc = sqlite3_open_v2(file.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      // A failed open can still produce a handle carrying the message, and that handle must be
      // closed as well.
      Failure failure = db ? database_error(db) : database_error(rc, sqlite3_errstr(rc));
      sqlite3_close_v2(db);
      return failure;
    }
    // The Connection owns the handle before the settings are applied, so the early return below
    // closes it. A negative cache capacity becomes 0, which turns the cache off.
    auto connection = std::make_unique<Connection>(
        db, static_cast<std::size_t>(std::max(0, options.statement_cache_capacity)));
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, static_cast<int>(options.busy_timeout.count()));
    // Deleted for good means gone from the file: SQLite overwrites what a deletion frees.
    if (sqlite3_exec(db, "PRAGMA foreign_keys = ON; PRAGMA secure_delete = ON", nullptr, nullptr,
                     nullptr) != SQLITE_OK) {
      // Returning here destroys connection, and with it the open handle.
      return database_error(db);
    }
    return connection;
  }

  sqlite3* handle() const { return db_; }
  Clock::time_point created() const { return created_; }
  Clock::time_point released() const { return released_; }
  void mark_released() { released_ = Clock::now(); }

  /// Checks that the connection still answers.
  bool ping() { return sqlite3_exec(db_, "SELECT 1", nullptr, nullptr, nullptr) == SQLITE_OK; }

  /// Ends a transaction that a borrower left open, so the next one starts clean.
  void settle() {
    // Autocommit off means a transaction is still open. It is rolled back, and the result is
    // ignored, so the next borrower does not inherit it.
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }

  /// Runs one statement; `on_row` receives each row as a Row and answers whether to go on.
  template <class OnRow>
  Result<ExecOutcome> run(std::string_view sql, const std::vector<SqlValue>& params,
                          OnRow&& on_row) {
    // The column names are built once, on the first row, and every Row of this statement shares
    // the same vector.
    std::shared_ptr<const std::vector<std::string>> names;
    return step(sql, params, [&](sqlite3_stmt* statement) {
      const int columns = sqlite3_column_count(statement);
      if (!names) {
        auto list = std::make_shared<std::vector<std::string>>();
        list->reserve(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c) {
          const char* name = sqlite3_column_name(statement, c);
          list->emplace_back(name ? name : "");
        }
        names = std::move(list);
      }
      std::vector<SqlValue> values;
      values.reserve(static_cast<std::size_t>(columns));
      for (int c = 0; c < columns; ++c) values.push_back(column_value(statement, c));
      // A false answer from on_row stops the stepping. StatementUse then resets the unfinished
      // statement.
      return on_row(Row(names, std::move(values)));
    });
  }

  /// Runs one statement; `visit` reads each row in place. Its failure ends the statement.
  Status visit(std::string_view sql, const std::vector<SqlValue>& params, const RowVisitor& visit) {
    // The views point at SQLite's column-name strings, which live as long as the prepared
    // statement, and the statement outlives this call.
    std::vector<std::string_view> names;
    std::optional<Failure> failure;
    auto outcome = step(sql, params, [&](sqlite3_stmt* statement) {
      if (names.empty()) {
        const int columns = sqlite3_column_count(statement);
        names.reserve(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c) {
          const char* name = sqlite3_column_name(statement, c);
          names.emplace_back(name ? name : "");
        }
      }
      auto visited = visit(RowView(statement, names));
      if (visited) return true;
      // The visitor's failure ends the stepping and becomes the answer, because step itself then
      // reports success.
      failure = Failure{visited.error()};
      return false;
    });
    if (!outcome) return Failure{outcome.error()};
    if (failure) return *failure;
    return Done{};
  }

 private:
  /// Prepares (or takes from the cache), binds and steps one statement; `on_step` is called on
  /// each row and answers whether to go on.
  template <class OnStep>
  Result<ExecOutcome> step(std::string_view sql, const std::vector<SqlValue>& params,
                           OnStep&& on_step) {
    // Lookup is by exact SQL text, so the same query spelled with different spacing is cached as a
    // separate statement.
    sqlite3_stmt* statement = cache_.find(sql);
    bool cached = statement != nullptr;
    if (!statement) {
      const char* tail = nullptr;
      // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be kept and reused, as the cache
      // does.
      const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                        SQLITE_PREPARE_PERSISTENT, &statement, &tail);
      if (rc != SQLITE_OK) return database_error(db_);
      // SQL of blank space or comments yields no statement and answers a default ExecOutcome.
      if (!statement) return ExecOutcome{};  // only white space or comments
      cached = cache_.insert(sql, statement);
    }
    // Declared before the binding, so every return below resets or finalizes the statement.
    StatementUse use(statement, cached);

    const int expected = sqlite3_bind_parameter_count(statement);
    // For example, SQL with ?1 and ?2 and a single parameter fails with "expected 2 parameters,
    // got 1" under code SQLITE_RANGE.
    if (static_cast<std::size_t>(expected) != params.size()) {
      return Failure{"error returned from database: (code: " + std::to_string(SQLITE_RANGE) +
                     ") expected " + std::to_string(expected) + " parameters, got " +
                     std::to_string(params.size())};
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
      const int index = static_cast<int>(i) + 1;
      int rc = SQLITE_OK;
      const SqlValue& param = params[i];
      if (std::holds_alternative<std::nullptr_t>(param)) {
        rc = sqlite3_bind_null(statement, index);
      } else if (const auto* number = std::get_if<std::int64_t>(&param)) {
        rc = sqlite3_bind_int64(statement, index, *number);
      } else if (const auto* real = std::get_if<double>(&param)) {
        rc = sqlite3_bind_double(statement, index, *real);
      } else {
        const auto& text = std::get<std::string>(param);
        // SQLITE_STATIC means SQLite keeps a pointer to the caller's text rather than a copy.
        // params outlives the stepping, and StatementUse clears the bindings afterwards.
        rc = sqlite3_bind_text64(statement, index, text.data(), text.size(), SQLITE_STATIC,
                                 SQLITE_UTF8);
      }
      if (rc != SQLITE_OK) return database_error(db_);
    }

    // sqlite3_changes64 keeps the count of the last INSERT, UPDATE or DELETE, even one run
    // earlier. Comparing the totals sets rows_affected only when this statement changed rows: a
    // SELECT run after a 3-row UPDATE keeps the default instead of 3.
    const sqlite3_int64 changes_before = sqlite3_total_changes64(db_);
    for (;;) {
      const int rc = sqlite3_step(statement);
      if (rc == SQLITE_DONE) break;
      // This also covers SQLITE_BUSY once the busy time-out has run out.
      if (rc != SQLITE_ROW) return database_error(db_);
      if (!on_step(statement)) break;
    }
    ExecOutcome outcome;
    if (sqlite3_total_changes64(db_) != changes_before)
      outcome.rows_affected = sqlite3_changes64(db_);
    // This is the connection's most recent insert id, so it is set even for statements that
    // inserted nothing.
    outcome.last_insert_rowid = sqlite3_last_insert_rowid(db_);
    return outcome;
  }

  /// Resets a statement after use and finalizes it when the cache did not keep it.
  class StatementUse {
   public:
    StatementUse(sqlite3_stmt* statement, bool cached) : statement_(statement), cached_(cached) {}
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;
    ~StatementUse() {
      // A cached statement is reset and its bindings cleared, so it keeps no pointer to the
      // caller's text between uses.
      if (cached_) {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
      } else {
        sqlite3_finalize(statement_);
      }
    }

   private:
    sqlite3_stmt* statement_;
    bool cached_;
  };

  // Blobs become std::string like text, so a Row cannot tell them apart. An empty blob's null
  // pointer becomes an empty string.
  static SqlValue column_value(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
      case SQLITE_INTEGER:
        return static_cast<std::int64_t>(sqlite3_column_int64(statement, column));
      case SQLITE_FLOAT:
        return sqlite3_column_double(statement, column);
      case SQLITE_NULL:
        return nullptr;
      case SQLITE_BLOB: {
        const void* bytes = sqlite3_column_blob(statement, column);
        const int size = sqlite3_column_bytes(statement, column);
        return bytes ? std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size))
                     : std::string();
      }
      default: {
        const unsigned char* text = sqlite3_column_text(statement, column);
        const int size = sqlite3_column_bytes(statement, column);
        return text ? std::string(reinterpret_cast<const char*>(text),
                                  static_cast<std::size_t>(size))
                    : std::string();
      }
    }
  }

  sqlite3* db_;
  StatementCache cache_;
  Clock::time_point created_;
  Clock::time_point released_;
};

// ---------------------------------------------------------------------------------------------
// Pool

class DbPool::Impl {
 public:
  // anchor_ lives as long as the Impl, which every DbPool copy and every Lease holds.
  Impl(std::filesystem::path file, PoolOptions options, std::shared_ptr<const void> anchor)
      : file_(std::move(file)), options_(options), anchor_(std::move(anchor)) {}

  ~Impl() {
    // Leases hold the Impl, so no connection is on loan when this runs; clearing idle_ closes the
    // ones that remain.
    std::lock_guard lock(mutex_);
    idle_.clear();
  }

  /// Lends a connection: an idle one (tested first), a new one while fewer than the most are open,
  /// or the next one given back, to the waiting requests in order of arrival.
  Result<std::unique_ptr<Connection>> acquire() {
    // The deadline is fixed once, so retries after a failed ping share the same time budget.
    const auto deadline = Clock::now() + options_.acquire_timeout;
    for (;;) {
      std::unique_ptr<Connection> connection;
      std::vector<std::unique_ptr<Connection>> expired;
      bool open_new = false;
      bool from_idle = false;
      {
        std::unique_lock lock(mutex_);
        // Expired idle connections are swept first, so none of them is lent.
        take_expired(expired);
        // A new request takes an idle connection or a new place only when nobody is queued, so it
        // never overtakes waiting requests.
        if (waiters_.empty() && !idle_.empty()) {
          connection = std::move(idle_.back());
          idle_.pop_back();
          from_idle = true;
        } else if (waiters_.empty() && size_ < options_.max_connections) {
          // The place is reserved under the lock (size_ counts connections being opened), and the
          // opening happens outside the lock.
          ++size_;
          open_new = true;
        } else {
          Waiter waiter;
          // The waiter lives on this stack frame. release and free_slot_locked pop it from the
          // list before filling it, so it stays in the list only while it has nothing.
          waiters_.push_back(&waiter);
          const auto place = std::prev(waiters_.end());
          // Waits again after a spurious wakeup.
          while (!waiter.connection && !waiter.may_open) {
            // The conditions are checked again after a time-out, because a hand-over may have
            // landed just as the time ran out.
            if (waiter.wakeup.wait_until(lock, deadline) == std::cv_status::timeout &&
                !waiter.connection && !waiter.may_open) {
              // Still in the list, so nothing was handed over. Removing the entry keeps later
              // hand-overs from reaching a dead frame.
              waiters_.erase(place);
              lock.unlock();
              expired.clear();
              return Failure{kTimedOut};
            }
          }
          connection = std::move(waiter.connection);
          open_new = waiter.may_open;
        }
      }
      // Closes the expired connections outside the lock, since closing a handle may take time.
      expired.clear();  // closes them outside the lock

      if (open_new) {
        auto opened = Connection::open(file_, SQLITE_OPEN_READWRITE, options_);
        // A failed open gives up the reserved place, to the next waiter or by lowering size_.
        if (!opened) free_slot();
        return opened;
      }
      // Only idle connections are pinged; new ones and ones handed over directly are used as they
      // are. A dead idle connection frees its place, and the loop tries again.
      if (!from_idle || connection->ping()) return connection;
      connection.reset();
      free_slot();
    }
  }

  /// Takes a connection back: to the longest-waiting request, into the idle set, or closed when it
  /// has reached its lifetime.
  void release(std::unique_ptr<Connection> connection) {
    // The rollback runs before the lock is taken, so other requests are not held up by it.
    connection->settle();
    std::vector<std::unique_ptr<Connection>> expired;
    {
      std::lock_guard lock(mutex_);
      // The expired connection is closed when expired goes out of scope, after the lock_guard has
      // been released.
      if (Clock::now() - connection->created() >= options_.max_lifetime) {
        expired.push_back(std::move(connection));
        free_slot_locked();
      } else if (!waiters_.empty()) {
        // A direct hand-over skips mark_released, because the connection never sits idle.
        Waiter* next = waiters_.front();
        waiters_.pop_front();
        next->connection = std::move(connection);
        next->wakeup.notify_one();
      } else {
        connection->mark_released();
        idle_.push_back(std::move(connection));
      }
      // Every release also sweeps the idle set.
      take_expired(expired);
    }
  }

  int size() const {
    std::lock_guard lock(mutex_);
    return size_;
  }
  int idle_count() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(idle_.size());
  }
  int waiting_count() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(waiters_.size());
  }

 private:
  // Filled only under mutex_, with either a connection or may_open.
  struct Waiter {
    std::condition_variable wakeup;
    std::unique_ptr<Connection> connection;
    bool may_open = false;  // a place freed for a new connection was handed over
  };

  void free_slot() {
    std::lock_guard lock(mutex_);
    // free_slot_locked expects mutex_ to be held.
    free_slot_locked();
  }

  /// A connection closed: its place goes to the longest-waiting request, if any.
  void free_slot_locked() {
    // With a queue, size_ stays as it is, because the waiter opens a new connection in the freed
    // place. For example, with max_connections 2, both on loan and one waiter, a connection closed
    // on release leaves size_ at 2 and the waiter opens another.
    if (waiters_.empty()) {
      --size_;
      return;
    }
    Waiter* next = waiters_.front();
    waiters_.pop_front();
    next->may_open = true;
    next->wakeup.notify_one();
  }

  /// Moves idle connections that were unused too long or lived too long into `out`.
  void take_expired(std::vector<std::unique_ptr<Connection>>& out) {
    const auto now = Clock::now();
    // An idle connection expires when it has been idle for idle_timeout or has existed for
    // max_lifetime. Each one removed frees a place.
    for (auto it = idle_.begin(); it != idle_.end();) {
      if (now - (*it)->released() >= options_.idle_timeout ||
          now - (*it)->created() >= options_.max_lifetime) {
        out.push_back(std::move(*it));
        it = idle_.erase(it);
        free_slot_locked();
      } else {
        ++it;
      }
    }
  }

  const std::filesystem::path file_;
  const PoolOptions options_;
  const std::shared_ptr<const void> anchor_;
  mutable std::mutex mutex_;
  // acquire takes from the back, so the most recently used connection is lent first and the rest
  // age towards idle_timeout.
  std::deque<std::unique_ptr<Connection>> idle_;  // the most recently given back last
  std::list<Waiter*> waiters_;                    // in order of arrival
  int size_ = 0;                                  // open or being opened
};

// ---------------------------------------------------------------------------------------------
// DbPool

DbPool::DbPool(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

Result<DbPool> DbPool::connect(const std::filesystem::path& file, PoolOptions options,
                               std::shared_ptr<const void> anchor) {
  // One connection is borrowed at once, so a file that cannot be opened fails here. The lease's
  // destructor puts the connection into the idle set.
  DbPool pool(std::make_shared<Impl>(file, options, std::move(anchor)));
  auto lease = pool.acquire();
  if (!lease) return Failure{lease.error()};
  return pool;
}

Status DbPool::create_database(const std::filesystem::path& file, const PoolOptions& options) {
  // This connection has its own CREATE flag and sits outside any pool. WAL mode is stored in the
  // file, so the pool's connections, opened with READWRITE only, find it set. The connection
  // closes on return.
  auto opened = Connection::open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, options);
  if (!opened) return Failure{opened.error()};
  sqlite3* db = opened.value()->handle();
  if (sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr) != SQLITE_OK) {
    return database_error(db);
  }
  return Done{};
}

Result<DbPool::Lease> DbPool::acquire() const {
  auto connection = impl_->acquire();
  if (!connection) return Failure{connection.error()};
  return Lease(impl_, std::move(connection).value());
}

Result<ExecOutcome> DbPool::execute(std::string_view sql,
                                    const std::vector<SqlValue>& params) const {
  // Each one-shot call borrows a connection only for itself, so consecutive calls may run on
  // different connections. A transaction begun by one call is rolled back by settle when that
  // call's lease is given back.
  auto lease = acquire();
  if (!lease) return Failure{lease.error()};
  return lease.value().execute(sql, params);
}

Result<std::vector<Row>> DbPool::fetch_all(std::string_view sql,
                                           const std::vector<SqlValue>& params) const {
  auto lease = acquire();
  if (!lease) return Failure{lease.error()};
  return lease.value().fetch_all(sql, params);
}

Result<Row> DbPool::fetch_one(std::string_view sql, const std::vector<SqlValue>& params) const {
  auto lease = acquire();
  if (!lease) return Failure{lease.error()};
  return lease.value().fetch_one(sql, params);
}

Result<std::optional<Row>> DbPool::fetch_optional(std::string_view sql,
                                                  const std::vector<SqlValue>& params) const {
  auto lease = acquire();
  if (!lease) return Failure{lease.error()};
  return lease.value().fetch_optional(sql, params);
}

Status DbPool::for_each_row(std::string_view sql, const std::vector<SqlValue>& params,
                            const RowVisitor& visit) const {
  auto lease = acquire();
  if (!lease) return Failure{lease.error()};
  return lease.value().for_each_row(sql, params, visit);
}

int DbPool::size() const {
  return impl_->size();
}
int DbPool::idle_count() const {
  return impl_->idle_count();
}
int DbPool::waiting_count() const {
  return impl_->waiting_count();
}

// ---------------------------------------------------------------------------------------------
// Lease

DbPool::Lease::Lease(std::shared_ptr<Impl> impl, std::unique_ptr<Connection> connection)
    : impl_(std::move(impl)), connection_(std::move(connection)) {}

// A moved-from lease has a null connection_ and impl_, so its give_back does nothing.
DbPool::Lease::Lease(Lease&&) noexcept = default;

DbPool::Lease& DbPool::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    // The connection this lease holds goes back to the pool before the other lease's is taken
    // over.
    give_back();
    impl_ = std::move(other.impl_);
    connection_ = std::move(other.connection_);
  }
  return *this;
}

DbPool::Lease::~Lease() {
  give_back();
}

void DbPool::Lease::give_back() {
  // After the first call connection_ is null, so a second give_back is a no-op.
  if (impl_ && connection_) impl_->release(std::move(connection_));
  connection_.reset();
}

Result<ExecOutcome> DbPool::Lease::execute(std::string_view sql,
                                           const std::vector<SqlValue>& params) {
  if (!connection_) return Failure{kGivenBack};
  // Steps through every row and discards them.
  return connection_->run(sql, params, [](Row&&) { return true; });
}

Result<std::vector<Row>> DbPool::Lease::fetch_all(std::string_view sql,
                                                  const std::vector<SqlValue>& params) {
  if (!connection_) return Failure{kGivenBack};
  std::vector<Row> rows;
  auto outcome = connection_->run(sql, params, [&rows](Row&& row) {
    rows.push_back(std::move(row));
    return true;
  });
  if (!outcome) return Failure{outcome.error()};
  return rows;
}

Result<Row> DbPool::Lease::fetch_one(std::string_view sql, const std::vector<SqlValue>& params) {
  // Answers kNoRows when fetch_optional finds no row.
  auto row = fetch_optional(sql, params);
  if (!row) return Failure{row.error()};
  if (!row.value()) return Failure{kNoRows};
  return std::move(*row.value());
}

Result<std::optional<Row>> DbPool::Lease::fetch_optional(std::string_view sql,
                                                         const std::vector<SqlValue>& params) {
  if (!connection_) return Failure{kGivenBack};
  std::optional<Row> first;
  auto outcome = connection_->run(sql, params, [&first](Row&& row) {
    first.emplace(std::move(row));
    // Stops after the first row; the rest are never stepped.
    return false;
  });
  if (!outcome) return Failure{outcome.error()};
  return first;
}

Status DbPool::Lease::for_each_row(std::string_view sql, const std::vector<SqlValue>& params,
                                   const RowVisitor& visit) {
  if (!connection_) return Failure{kGivenBack};
  // Rows are read in place through RowView, without copying their values into Row objects.
  return connection_->visit(sql, params, visit);
}

}  // namespace corvix::store
