// Scan of a generated model tree: how long the page waits for its model library, and that time
// as a ratio to `find DIR -name '*.gguf'` listing the same tree (counter "x_find"; the budget is
// at most 2).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/model_scan.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

/// A tree of `folders` folders (the scanned folder itself when there is one) with
/// `files_per_folder` files each: two projectors, `models_per_folder` models, the rest other
/// files. Removed when the benchmark ends.
class ModelTree {
 public:
  ModelTree(int folders, int files_per_folder, int models_per_folder) {
    for (int f = 0; f < folders; ++f) {
      const fs::path folder =
          folders == 1 ? fs::path(root_) : fs::path(root_) / ("family-" + std::to_string(f));
      fs::create_directories(folder);
      for (int i = 0; i < files_per_folder; ++i) {
        std::string name;
        if (i < 2) {
          name = "mmproj-Family" + std::to_string(f) + "-v" + std::to_string(i) + "-f16.gguf";
        } else if (i < 2 + models_per_folder) {
          name = "Family" + std::to_string(f) + "-Instruct-" + std::to_string(i) + "-Q4_K_M.gguf";
        } else {
          name = "notes-" + std::to_string(i) + ".txt";
        }
        std::ofstream(folder / name) << 'x';
      }
    }
  }
  const std::string& root() const { return root_; }

 private:
  corvix::test_support::TempDir dir_{"corvix-scan-bench"};
  const std::string root_ = dir_.path().string();
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

/// Seconds that `find root -name '*.gguf'` takes, process start included, output discarded.
double find_seconds(const std::string& root) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::string program = "find", name = "-name", pattern = "*.gguf", dir = root;
  char* argv[] = {program.data(), dir.data(), name.data(), pattern.data(), nullptr};
  const auto began = Clock::now();
  pid_t pid = -1;
  if (posix_spawnp(&pid, "find", &actions, nullptr, argv, environ) != 0) std::abort();
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
  return seconds;
}

void BM_ScanTree(benchmark::State& state) {
  const ModelTree tree(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                       static_cast<int>(state.range(2)));
  std::vector<double> find_times;
  for (int i = 0; i < 21; ++i) find_times.push_back(find_seconds(tree.root()));

  std::vector<double> scan_times;
  std::size_t models = 0;
  bool cut = false;
  for (auto _ : state) {
    const auto began = Clock::now();
    auto result = corvix::engine::scan_gguf_models(tree.root());
    scan_times.push_back(std::chrono::duration<double>(Clock::now() - began).count());
    models = result ? result.value().models.size() : 0;
    cut = result && result.value().cut;
    benchmark::DoNotOptimize(models);
  }
  const double find = median(find_times);
  state.counters["models"] = static_cast<double>(models);
  state.counters["cut"] = cut ? 1 : 0;
  state.counters["find_ms"] = find * 1e3;
  state.counters["x_find"] = median(scan_times) / find;
}

// 10,000 files with 100 models: in one flat folder, and as ten folders of 1,000 files. Then the
// longest wait a scan can cause: a tree just past the scan's entry limit (counter "cut" 1).
BENCHMARK(BM_ScanTree)
    ->ArgNames({"folders", "files", "models"})
    ->Args({1, 10000, 100})
    ->Args({10, 1000, 10})
    ->Args({31, 10000, 10})
    ->Unit(benchmark::kMillisecond);

}  // namespace
