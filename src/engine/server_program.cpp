/*
 * Finds the inference server program by collecting candidate paths in a fixed order and taking the
 * first that is an existing regular file. locate_sidecar searches the resource folder and the
 * executable folder, each directly, in its bin sub-folder, and one sub-folder level deeper through
 * find_in_dir. When DevSearch is enabled, it then searches the corvix/bin folder in the executable
 * folder's grandparent and the build-time folder's bin. DevSearch::of_this_build enables this only
 * when CORVIX_DEV_BUILD is defined. The not-found text names the development file only when
 * development folders were searched.
 */
#include "engine/server_program.h"

#ifndef CORVIX_SOURCE_DIR
#define CORVIX_SOURCE_DIR ""
#endif

namespace corvix::engine {

namespace fs = std::filesystem;

namespace {

/// The development tree's native-source folder, looked for beside the folder two levels above the
/// executable's folder (an out-of-tree build next to a checkout named after the project).
constexpr const char* kDevSourceFolder = "corvix";
constexpr const char* kBinFolder = "bin";

bool is_existing_regular_file(const fs::path& path) {
  std::error_code error;
  // The error_code overload turns a missing or unreadable path into false instead of an exception.
  // Empty paths are refused before any lookup.
  return !path.empty() && fs::is_regular_file(path, error);
}

bool is_existing_folder(const fs::path& path) {
  std::error_code error;
  return !path.empty() && fs::is_directory(path, error);
}

/// The parent folder as path operations give it: nothing for an empty path or a bare root.
std::optional<fs::path> parent_folder(fs::path path) {
  while (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  if (!path.has_relative_path()) return std::nullopt;
  return path.parent_path();
}

std::string not_found_text(const DevSearch& dev) {
  std::string text =
      std::string("No se encontro el sidecar de llama-server. Se esperaba el programa ") +
      kServerProgram + " empaquetado junto a la aplicacion";
  if (!dev.enabled) return text + ".";
  return text + ", o un archivo de desarrollo en " + kDevSourceFolder + "/" + kBinFolder + "/" +
         kServerDevProgram + ".";
}

}  // namespace

DevSearch DevSearch::of_this_build() {
#ifdef CORVIX_DEV_BUILD
  return {true, fs::path(CORVIX_SOURCE_DIR)};
#else
  return {false, fs::path()};
#endif
}

std::optional<fs::path> find_in_dir(const fs::path& dir, const std::string& name) {
  const fs::path direct = dir / name;
  if (is_existing_regular_file(direct)) return direct;
  std::error_code error;
  // A missing or unlistable dir gives nothing rather than throwing, after the direct file has
  // already been tried.
  fs::directory_iterator entries(dir, error);
  if (error) return std::nullopt;
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    const fs::path& entry = entries->path();
    // Sub-folders are tried in the order the filesystem lists them, so with two matching
    // sub-folders, which one wins is not fixed.
    if (!is_existing_folder(entry)) continue;
    const fs::path candidate = entry / name;
    if (is_existing_regular_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<fs::path> first_existing_file(const std::vector<fs::path>& candidates) {
  for (const auto& candidate : candidates) {
    if (is_existing_regular_file(candidate)) return candidate;
  }
  return std::nullopt;
}

Result<fs::path> locate_sidecar(const AppFolders& folders) {
  return locate_sidecar(folders, DevSearch::of_this_build());
}

Result<fs::path> locate_sidecar(const AppFolders& folders, const DevSearch& dev) {
  std::vector<fs::path> candidates;
  auto add = [&](std::optional<fs::path> found) {
    if (found) candidates.push_back(std::move(*found));
  };
  auto add_dev_folder = [&](const fs::path& dev_bin) {
    // The target-named file is added before any llama-server found in the same development bin
    // folder, so it takes priority there.
    const fs::path dev_file = dev_bin / kServerDevProgram;
    if (is_existing_regular_file(dev_file)) candidates.push_back(dev_file);
    add(find_in_dir(dev_bin, kServerProgram));
  };

  // An empty folder is skipped, since joining onto it would search relative to the current
  // directory.
  if (!folders.resource_dir.empty()) {
    add(find_in_dir(folders.resource_dir, kServerProgram));
    add(find_in_dir(folders.resource_dir / kBinFolder, kServerProgram));
  }
  if (!folders.exe_dir.empty()) {
    add(find_in_dir(folders.exe_dir, kServerProgram));
    add(find_in_dir(folders.exe_dir / kBinFolder, kServerProgram));
    if (dev.enabled) {
      // Two parent steps: for exe_dir "/w/build/out" this looks in "/w/corvix/bin". A folder too
      // near the root has no grandparent and is skipped.
      if (auto parent = parent_folder(folders.exe_dir)) {
        if (auto grandparent = parent_folder(*parent)) {
          add_dev_folder(*grandparent / kDevSourceFolder / kBinFolder);
        }
      }
    }
  }
  if (dev.enabled && !dev.build_dir.empty()) add_dev_folder(dev.build_dir / kBinFolder);

  // Candidates are checked again in the order they were added, which is the search priority:
  // resource folder, executable folder, then development folders.
  if (auto found = first_existing_file(candidates)) return *found;
  return Failure{not_found_text(dev)};
}

}  // namespace corvix::engine
