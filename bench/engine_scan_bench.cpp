// Scan of a generated model tree: how long the page waits for its model library.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/model_scan.h"

namespace {

namespace fs = std::filesystem;

/// A tree of `folders` folders with `files_per_folder` files each: four in ten are models, two
/// are projectors, the rest other files. Removed when the benchmark ends.
class ModelTree {
 public:
  ModelTree(int folders, int files_per_folder) {
    std::string pattern = (fs::temp_directory_path() / "corvix-scan-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    root_ = pattern;
    for (int f = 0; f < folders; ++f) {
      const fs::path folder = fs::path(root_) / ("family-" + std::to_string(f)) / "weights";
      fs::create_directories(folder);
      for (int i = 0; i < files_per_folder; ++i) {
        std::string name;
        if (i < 2) {
          name = "mmproj-Family" + std::to_string(f) + "-v" + std::to_string(i) + "-f16.gguf";
        } else if (i % 10 < 4) {
          name = "Family" + std::to_string(f) + "-Instruct-" + std::to_string(i) + "-Q4_K_M.gguf";
        } else {
          name = "notes-" + std::to_string(i) + ".txt";
        }
        std::ofstream(folder / name) << 'x';
      }
    }
  }
  ~ModelTree() {
    std::error_code ec;
    if (!root_.empty()) fs::remove_all(root_, ec);
  }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

void BM_ScanTree(benchmark::State& state) {
  const int folders = static_cast<int>(state.range(0));
  const int files_per_folder = static_cast<int>(state.range(1));
  const ModelTree tree(folders, files_per_folder);
  if (tree.root().empty()) {
    state.SkipWithError("cannot create the model tree");
    return;
  }
  std::size_t models = 0;
  for (auto _ : state) {
    auto result = corvix::engine::scan_gguf_models(tree.root());
    models = result ? result.value().size() : 0;
    benchmark::DoNotOptimize(models);
  }
  state.counters["models"] = static_cast<double>(models);
  state.counters["files"] = folders * files_per_folder;
}

// 10,000 files: spread over 100 folders, and as 10 crowded folders (the projector search lists
// a model's folder again for every model).
BENCHMARK(BM_ScanTree)->Args({100, 100})->Args({10, 1000})->Unit(benchmark::kMillisecond);

}  // namespace
