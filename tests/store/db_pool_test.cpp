/*
 * Checks DbPool, a set of SQLite connections to one file that callers use through execute,
 * fetch_one, fetch_all and fetch_optional, or hold directly through a Lease from acquire. The
 * fixture builds a WAL database with test tables before each test, and connect opens a pool on it
 * with the given PoolOptions. The tests cover value binding and reading columns by name, error
 * text, lease ownership, the connection limit and the acquire timeout, first-come service of
 * waiters, idle and lifetime expiry, the statement cache, concurrent use and the busy timeout.
 */
#include "store/db_pool.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "test_support.h"

namespace corvix::store {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using testing::run_sql;
using testing::TempDir;

class DbPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = dir_.path() / "pool.db";
    // WAL mode lets the pool's connections and outside connections read while another writes.
    // served uses AUTOINCREMENT, so its ids record the order in which rows were written.
    ASSERT_EQ(run_sql(file_,
                      "PRAGMA journal_mode = WAL; CREATE TABLE items (id INTEGER PRIMARY KEY, name "
                      "TEXT, score REAL);"
                      "CREATE TABLE parents (id INTEGER PRIMARY KEY);"
                      "CREATE TABLE kids (id INTEGER PRIMARY KEY, parent_id INTEGER NOT NULL"
                      " REFERENCES parents(id) ON DELETE CASCADE);"
                      "CREATE TABLE served (id INTEGER PRIMARY KEY AUTOINCREMENT, who INTEGER);"),
              SQLITE_OK);
  }

  DbPool connect(PoolOptions options = {}) {
    auto pool = DbPool::connect(file_, options);
    EXPECT_TRUE(pool.ok()) << (pool.ok() ? "" : pool.error());
    // Moves the pool out of the result, so each test owns its pool directly.
    return std::move(pool).value();
  }

  TempDir dir_;
  std::filesystem::path file_;
};

TEST_F(DbPoolTest, BindsEveryKindOfValueAndReadsColumnsByName) {
  DbPool pool = connect();
  auto inserted = pool.execute("INSERT INTO items (name, score) VALUES (?, ?)",
                               {std::string("it's \"quoted\"; DROP TABLE items;--"), 2.5});
  ASSERT_TRUE(inserted.ok()) << inserted.error();
  EXPECT_EQ(inserted.value().rows_affected, 1);
  EXPECT_EQ(inserted.value().last_insert_rowid, 1);
  ASSERT_TRUE(
      pool.execute("INSERT INTO items (name, score) VALUES (?, ?)", {nullptr, nullptr}).ok());

  auto rows = pool.fetch_all("SELECT id, name, score FROM items ORDER BY id");
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ(rows.value().size(), 2u);
  const Row& first = rows.value()[0];
  EXPECT_EQ(first.integer("id").value(), 1);
  EXPECT_EQ(first.text("name").value(), "it's \"quoted\"; DROP TABLE items;--");
  // find returns a pointer to the stored value, or nullptr for an unknown column, and the REAL
  // column comes back as a double.
  EXPECT_EQ(std::get<double>(*first.find("score")), 2.5);
  EXPECT_EQ(first.find("missing"), nullptr);
  // An integer column is not converted to text when read as text; the read fails.
  EXPECT_FALSE(first.text("id").ok());
  EXPECT_FALSE(first.integer("missing").ok());
  EXPECT_FALSE(rows.value()[1].text("name").ok());  // NULL is not text

  auto one = pool.fetch_one("SELECT name FROM items WHERE id = ?", {std::int64_t{1}});
  ASSERT_TRUE(one.ok());
  // A write read back through fetch_one is complete and committed.
  auto returned = pool.fetch_one("INSERT INTO items (name) VALUES (?) RETURNING id, name",
                                 {std::string("ñandú 🦙")});
  ASSERT_TRUE(returned.ok()) << returned.error();
  EXPECT_EQ(returned.value().integer("id").value(), 3);
  EXPECT_EQ(DbPool::connect(file_)
                .value()
                .fetch_one("SELECT name FROM items WHERE id = 3")
                .value()
                .text("name")
                .value(),
            "ñandú 🦙");

  auto none = pool.fetch_optional("SELECT name FROM items WHERE id = ?", {std::int64_t{99}});
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none.value().has_value());
}

TEST_F(DbPoolTest, ReportsFailuresInTheDatabaseLayersWords) {
  DbPool pool = connect();
  auto missing = pool.fetch_one("SELECT id FROM items WHERE id = 42");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(),
            "no rows returned by a query that expected to return at least one row");

  auto syntax = pool.execute("SELEC 1");
  ASSERT_FALSE(syntax.ok());
  EXPECT_EQ(syntax.error(), "error returned from database: (code: 1) near \"SELEC\": syntax error");

  // Foreign keys are enforced on every connection.
  auto orphan = pool.execute("INSERT INTO kids (parent_id) VALUES (7)");
  ASSERT_FALSE(orphan.ok());
  EXPECT_EQ(orphan.error(),
            "error returned from database: (code: 787) FOREIGN KEY constraint failed");

  // Two values bound to one placeholder is an error.
  auto count = pool.execute("SELECT ?", {std::int64_t{1}, std::int64_t{2}});
  EXPECT_FALSE(count.ok());

  auto absent = DbPool::connect(dir_.path() / "absent.db");
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.error(),
            "error returned from database: (code: 14) unable to open database file");
  // connect opens only files that already exist and creates none.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "absent.db"));
}

TEST_F(DbPoolTest, LeaseKeepsOneConnectionUntilDestroyed) {
  DbPool pool = connect();
  auto lease = pool.acquire();
  ASSERT_TRUE(lease.ok());
  // A temp table exists only on the connection that made it, so its use from the same lease proves
  // that one connection was kept.
  ASSERT_TRUE(lease.value().execute("CREATE TEMP TABLE mine (x)").ok());
  EXPECT_TRUE(lease.value().execute("INSERT INTO temp.mine VALUES (1)").ok());
  EXPECT_EQ(pool.idle_count(), 0);
  DbPool::Lease moved = std::move(lease).value();
  // A moved-from lease answers with an error instead of touching the connection.
  EXPECT_EQ(lease.value().execute("SELECT 1").error(),  // NOLINT(bugprone-use-after-move)
            "the connection was already given back to the pool");
  EXPECT_TRUE(moved.fetch_one("SELECT x FROM temp.mine").ok());
  // Assigning a new lease releases the old connection, so the pool holds two connections and one
  // of them is idle.
  moved = pool.acquire().value();  // gives the first one back
  EXPECT_EQ(pool.size(), 2);
  EXPECT_EQ(pool.idle_count(), 1);
}

TEST_F(DbPoolTest, CascadesDeletesThroughForeignKeys) {
  DbPool pool = connect();
  ASSERT_TRUE(pool.execute("INSERT INTO parents (id) VALUES (1)").ok());
  ASSERT_TRUE(pool.execute("INSERT INTO kids (parent_id) VALUES (1), (1)").ok());
  ASSERT_TRUE(pool.execute("DELETE FROM parents WHERE id = 1").ok());
  EXPECT_EQ(pool.fetch_one("SELECT COUNT(*) AS n FROM kids").value().integer("n").value(), 0);
}

TEST_F(DbPoolTest, EleventhBorrowerWaitsThenTimesOut) {
  // Ten leases fill the pool, which the size check confirms is the default limit. The eleventh
  // caller then waits acquire_timeout before failing.
  DbPool pool = connect({.acquire_timeout = 300ms});
  std::vector<DbPool::Lease> leases;
  for (int i = 0; i < 10; ++i) {
    auto lease = pool.acquire();
    ASSERT_TRUE(lease.ok()) << lease.error();
    leases.push_back(std::move(lease).value());
  }
  EXPECT_EQ(pool.size(), 10);

  const auto start = std::chrono::steady_clock::now();
  auto late = pool.execute("SELECT 1");
  ASSERT_FALSE(late.ok());
  EXPECT_EQ(late.error(), "pool timed out while waiting for an open connection");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
  // A caller that timed out no longer counts as waiting.
  EXPECT_EQ(pool.waiting_count(), 0);

  // A waiting borrower gets the first connection given back.
  std::thread giver([&] {
    while (pool.waiting_count() == 0) std::this_thread::sleep_for(1ms);
    leases.pop_back();
  });
  auto served = pool.execute("SELECT 1");
  giver.join();
  EXPECT_TRUE(served.ok());
  EXPECT_EQ(pool.size(), 10);
}

TEST_F(DbPoolTest, ServesWaitersInOrderOfArrival) {
  // With one connection, each waiter is started only after the previous one is counted, so the
  // arrival order is 0 to 5.
  DbPool pool = connect({.max_connections = 1});
  auto held = pool.acquire();
  ASSERT_TRUE(held.ok());

  constexpr int kWaiters = 6;
  std::vector<std::thread> waiters;
  for (int who = 0; who < kWaiters; ++who) {
    waiters.emplace_back([&pool, who] {
      auto done = pool.execute("INSERT INTO served (who) VALUES (?)", {std::int64_t{who}});
      EXPECT_TRUE(done.ok());
    });
    while (pool.waiting_count() != who + 1) std::this_thread::sleep_for(1ms);
  }
  { auto release = std::move(held).value(); }
  for (auto& waiter : waiters) waiter.join();

  auto rows = pool.fetch_all("SELECT who FROM served ORDER BY id");
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows.value().size(), static_cast<std::size_t>(kWaiters));
  for (int who = 0; who < kWaiters; ++who) {
    // The ids of served follow write order, so row i holding who == i shows the waiters were
    // served first come, first served.
    EXPECT_EQ(rows.value()[who].integer("who").value(), who);
  }
}

// A temporary table lives only on the connection that made it, so it tells connections apart.
TEST_F(DbPoolTest, ClosesIdleAndOldConnections) {
  struct Case {
    const char* name;
    PoolOptions options;
    bool kept;
  };
  const Case cases[] = {
      {"reused while fresh", {.idle_timeout = 10'000ms, .max_lifetime = 10'000ms}, true},
      {"closed after idling", {.idle_timeout = 50ms, .max_lifetime = 10'000ms}, false},
      {"retired after its lifetime", {.idle_timeout = 10'000ms, .max_lifetime = 50ms}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // max_connections = 1 makes every call reuse the same connection slot, so the marker tells
    // whether that connection survived.
    PoolOptions options = c.options;
    options.max_connections = 1;
    DbPool pool = connect(options);
    ASSERT_TRUE(pool.execute("CREATE TEMP TABLE marker (x)").ok());
    // 100 ms is longer than the 50 ms limits and shorter than the 10 s ones.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(pool.fetch_optional("SELECT 1 FROM temp.sqlite_master WHERE name = 'marker'")
                  .value()
                  .has_value(),
              c.kept);
    EXPECT_EQ(pool.size(), 1);
  }
}

TEST_F(DbPoolTest, StatementCacheKeepsResultsRightPastItsCapacity) {
  // Four distinct statements cycled over three rounds exceed a capacity of 2, so entries are
  // evicted and prepared again.
  for (int capacity : {0, 2, 100}) {
    SCOPED_TRACE(capacity);
    DbPool pool = connect({.statement_cache_capacity = capacity});
    for (int round = 0; round < 3; ++round) {
      for (std::int64_t n = 1; n <= 4; ++n) {
        const std::string sql = "SELECT ? * " + std::to_string(n) + " AS v";
        // For example, round 2 with n = 3 binds 2 into "SELECT ? * 3" and must return 6.
        EXPECT_EQ(pool.fetch_one(sql, {std::int64_t{round}}).value().integer("v").value(),
                  round * n);
      }
    }
    // A cached statement sees a schema change.
    ASSERT_TRUE(pool.execute("CREATE TABLE t (a)").ok());
    ASSERT_TRUE(pool.execute("INSERT INTO t VALUES (1)").ok());
    // SELECT * is cached with one column. After ALTER it must return b, so a cached statement must
    // not keep the old column list.
    EXPECT_EQ(pool.fetch_all("SELECT * FROM t").value()[0].find("b"), nullptr);
    ASSERT_TRUE(pool.execute("ALTER TABLE t ADD COLUMN b DEFAULT 5").ok());
    EXPECT_EQ(pool.fetch_all("SELECT * FROM t").value()[0].integer("b").value(), 5);
    // The fixture's file is shared by all capacities, so t is dropped for the next round to create
    // again.
    ASSERT_TRUE(pool.execute("DROP TABLE t").ok());
  }
}

// Sixteen threads each write 40 rows and read a count, 640 rows in total, without exceeding ten
// connections.
TEST_F(DbPoolTest, ManyThreadsShareTheConnections) {
  DbPool pool = connect();
  constexpr int kThreads = 16;
  constexpr int kPerThread = 40;
  std::atomic<int> failures = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        if (!pool.execute("INSERT INTO items (name) VALUES (?)", {std::to_string(t)}).ok() ||
            !pool.fetch_one("SELECT COUNT(*) AS n FROM items").ok()) {
          ++failures;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
  EXPECT_LE(pool.size(), 10);
  EXPECT_EQ(pool.fetch_one("SELECT COUNT(*) AS n FROM items").value().integer("n").value(),
            kThreads * kPerThread);
}

TEST_F(DbPoolTest, BusyDatabaseFailsAfterTheBusyTimeout) {
  DbPool pool = connect({.busy_timeout = 100ms});
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file_.c_str(), &other), SQLITE_OK);
  // An exclusive transaction on a separate raw connection blocks every write from the pool.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  auto blocked = pool.execute("INSERT INTO items (name) VALUES ('x')");
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  ASSERT_FALSE(blocked.ok());
  // The write waits busy_timeout and then fails with SQLite's busy code. After the rollback, the
  // same write succeeds.
  EXPECT_THAT(blocked.error(), HasSubstr("(code: 5) database is locked"));
  EXPECT_TRUE(pool.execute("INSERT INTO items (name) VALUES ('x')").ok());
}

}  // namespace
}  // namespace corvix::store
