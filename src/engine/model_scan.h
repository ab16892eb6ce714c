#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace corvix::engine {

/// One loadable model file found by the scan, with the vision projector paired to it.
struct GgufModel {
  /// The file name with its extension.
  std::string name;
  /// The full path: the scanned folder as the caller wrote it, then "/" and the names below it.
  std::string path;
  /// The file length in bytes / 1,000,000,000.
  double size_gb = 0.0;
  /// `path` below the scanned folder, without a leading separator ("sub/model.gguf").
  std::string relative_path;
  /// The paired projector's full path, when one was paired.
  std::optional<std::string> mmproj_path;
  /// The projector's path below the scanned folder, in the form of `relative_path`.
  std::optional<std::string> mmproj_relative_path;
  /// True exactly when a projector was paired.
  bool has_vision = false;
};

/// Appends `model` as a JSON object with the keys name, path, size_gb, relativePath, mmprojPath,
/// mmprojRelativePath and hasVision, in that order; a missing projector is written as null.
void serialize_gguf_model(std::string& out, const GgufModel& model);

/// How many folder entries a scan lists at most. A model library, however large, holds far
/// fewer; a folder with more (a home folder, a link to the whole disk) is not a model library,
/// and its scan stops there rather than keep the user waiting.
inline constexpr std::size_t kScanEntryLimit = 300'000;

/// What a scan found.
struct ModelScan {
  /// The models, in ascending byte order of `relative_path`.
  std::vector<GgufModel> models;
  /// True when the scan stopped at its entry limit: `models` holds what it found until then.
  bool cut = false;
};

/// Lists every model file in `folder_path` and all folders below it, each paired with a projector
/// from its own folder, in ascending byte order of `relative_path`. Every folder is walked once,
/// known by its (device, inode): real sub-folders first, then links to folders elsewhere; a link
/// to a folder already reached (a loop, an ancestor, a second way in) is not descended. Stops
/// after listing `entry_limit` entries. Reads names and metadata only.
/// Fails with "Ruta invalida o no es un directorio" when `folder_path` is empty, cannot be read
/// or is not a folder; anything unreadable below it is silently left out.
Result<ModelScan> scan_gguf_models(const std::string& folder_path,
                                   std::size_t entry_limit = kScanEntryLimit);

/// Adds to `models` the models of `folder` and of every folder below it, walked as
/// `scan_gguf_models` walks, with paths relative to `root`. A folder that cannot be listed adds
/// nothing. Each folder is listed once: its models are paired with projectors from that same
/// listing, as `find_mmproj` would pair them. Answers false when the walk stopped at the limit.
bool walk_model_dir(const std::string& root, const std::string& folder,
                    std::vector<GgufModel>& models, std::size_t entry_limit = kScanEntryLimit);

/// True when the path's extension is "gguf", ignoring ASCII letter case.
bool is_gguf(const std::string& path);

/// True when `is_gguf` holds and the lower-cased file name begins with "mmproj".
bool is_mmproj(const std::string& path);

/// The path's file name, fully lower-cased as UTF-8 text; empty when the path has no file name.
std::string lower_file_name(const std::string& path);

/// The projector paired with the model at `model_path`: among the projector files in the model's
/// own folder, the best-scoring one (the only one when there is a single one). Lists that folder.
std::optional<std::string> find_mmproj(const std::string& model_path);

/// The entries of a folder listing (full paths, in listing order) that are regular files and
/// `is_mmproj`, in the same order.
std::vector<std::string> mmproj_candidates(const std::vector<std::string>& entries);

/// How well the projector at `candidate_path` matches the model at `model_path`: the summed
/// lengths of the model name's distinctive tokens that occur in the projector's lower-cased stem.
std::size_t mmproj_score(const std::string& model_path, const std::string& candidate_path);

struct ScoredCandidate {
  std::string path;
  std::size_t score = 0;
};

/// The highest-scoring candidate, the later one winning a tie; nothing for an empty list.
std::optional<std::string> best_mmproj(const std::vector<ScoredCandidate>& scored);

}  // namespace corvix::engine
