// One statement's round trip through the pool: borrow a connection, run a cached prepared
// statement with a bound parameter, read the row, give the connection back.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "store/database.h"
#include "store/db_pool.h"
#include "support/temp_dir.h"

namespace {

using corvix::store::DbPool;
using corvix::test_support::TempDir;

DbPool open_workspace(const TempDir& folder) {
  auto pool = corvix::store::init_db(folder.path());
  if (!pool.ok()) abort();
  DbPool db = pool.value();
  if (!db.execute("INSERT INTO projects (name, memory) VALUES ('bench', 'kept')").ok()) abort();
  return db;
}

void BM_PooledSelectRoundTrip(benchmark::State& state) {
  const TempDir folder("corvix-bench");
  DbPool pool = open_workspace(folder);
  for (auto _ : state) {
    auto row = pool.fetch_one("SELECT id, name FROM projects WHERE id = ?", {std::int64_t{1}});
    benchmark::DoNotOptimize(row);
  }
}
BENCHMARK(BM_PooledSelectRoundTrip);

void BM_PooledSelectRoundTripThreaded(benchmark::State& state) {
  static TempDir* folder = nullptr;
  static DbPool* pool = nullptr;
  if (state.thread_index() == 0) {
    folder = new TempDir("corvix-bench");
    pool = new DbPool(open_workspace(*folder));
  }
  for (auto _ : state) {
    auto row = pool->fetch_one("SELECT id, name FROM projects WHERE id = ?", {std::int64_t{1}});
    benchmark::DoNotOptimize(row);
  }
  if (state.thread_index() == 0) {
    delete pool;
    delete folder;
  }
}
BENCHMARK(BM_PooledSelectRoundTripThreaded)->Threads(4)->Threads(16)->UseRealTime();

}  // namespace
