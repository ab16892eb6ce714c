#include "engine/model_scan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <set>
#include <string_view>
#include <utility>

#include "common/json_write.h"
#include "engine/utf8_text.h"

namespace corvix::engine {

namespace {

constexpr char kInvalidFolder[] = "Ruta invalida o no es un directorio";

/// A folder's identity, so that a link leading back into a folder being walked is recognised.
using FolderId = std::pair<dev_t, ino_t>;

/// Metadata of `path`, following links.
bool stat_path(const std::string& path, struct stat& info) {
  return ::stat(path.c_str(), &info) == 0;
}

/// `folder` and `name` joined by "/", with no separator added after one that is already there.
std::string join_path(std::string_view folder, std::string_view name) {
  std::string out(folder);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out += name;
  return out;
}

/// One entry of a folder listing: its full path and the kind of file the listing reports for it
/// (DT_REG, DT_DIR, DT_LNK, ..., or DT_UNKNOWN when the file system does not say).
struct ListedEntry {
  std::string path;
  unsigned char type = DT_UNKNOWN;
};

/// A folder's entries in listing order; nothing when it cannot be listed. The listing is read
/// whole before any entry is looked at, so a deep walk keeps one folder open. At most `left`
/// entries are read (each one read counts it down); when the folder holds more, `cut` is set.
std::optional<std::vector<ListedEntry>> list_folder(const std::string& folder, std::size_t& left,
                                                    bool& cut) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  std::vector<ListedEntry> entries;
  while (true) {
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;  // the end, or an entry that cannot be read: stop either way
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (left == 0) {
      cut = true;
      break;
    }
    --left;
    entries.push_back({join_path(folder, name), entry->d_type});
  }
  ::closedir(dir);
  return entries;
}

/// A folder's entries in listing order, all of them; nothing when it cannot be listed.
std::optional<std::vector<ListedEntry>> list_folder(const std::string& folder) {
  std::size_t left = static_cast<std::size_t>(-1);
  bool cut = false;
  return list_folder(folder, left, cut);
}

/// The listing's paths alone, in listing order.
std::vector<std::string> listed_paths(const std::vector<ListedEntry>& entries) {
  std::vector<std::string> paths;
  paths.reserve(entries.size());
  for (const auto& entry : entries) paths.push_back(entry.path);
  return paths;
}

/// The last element of `path` ("." elements and trailing separators aside); nothing when there is
/// none or it is "..".
std::optional<std::string_view> file_name(std::string_view path) {
  std::optional<std::string_view> last;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view element = path.substr(start, end - start);
    if (!element.empty() && element != ".") last = element;
    start = end + 1;
  }
  if (last == "..") return std::nullopt;
  return last;
}

/// A file name split at its last ".": the stem and, when there is one, the extension. A name that
/// starts with "." and holds no other "." has no extension.
std::pair<std::string_view, std::optional<std::string_view>> split_extension(
    std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (name == ".." || dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

std::optional<std::string_view> stem(std::string_view path) {
  const auto name = file_name(path);
  if (!name) return std::nullopt;
  return split_extension(*name).first;
}

/// The folder holding `path`, as its leading text up to and with the last separator.
std::optional<std::string> parent_folder(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos || file_name(path) == std::nullopt) return std::nullopt;
  return std::string(path.substr(0, slash + 1));
}

/// `path` with the scanned folder removed from its front and no leading separator; the whole
/// path when it does not lie below `root`.
std::string strip_root(const std::string& root, const std::string& path) {
  if (root.empty() || path.compare(0, root.size(), root) != 0) return path;
  std::string_view rest = std::string_view(path).substr(root.size());
  if (!rest.empty() && rest.front() != '/' && root.back() != '/') return path;
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  return std::string(rest);
}

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

/// Tokens that say nothing about which model a projector belongs to.
bool is_ignored_token(std::string_view token) {
  static constexpr std::array<std::string_view, 6> kCommon = {"f16",  "mlx",  "gguf",
                                                              "bf16", "fp16", "int8"};
  if (token.size() < 3) return true;
  if (token[0] == 'q' && token[1] >= '0' && token[1] <= '9') return true;  // q4k, q8km, ...
  return std::find(kCommon.begin(), kCommon.end(), token) != kCommon.end();
}

/// The projector files of one folder listing, ready to be paired with each model of that folder:
/// sorted stably by lower-cased name, the order in which `best_mmproj` weighs them.
class FolderProjectors {
 public:
  explicit FolderProjectors(const std::vector<std::string>& candidates) {
    sorted_.reserve(candidates.size());
    for (const auto& path : candidates) sorted_.emplace_back(lower_file_name(path), path);
    std::stable_sort(sorted_.begin(), sorted_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }

  /// The projector paired with the model at `model_path` of this folder.
  std::optional<std::string> pair(const std::string& model_path) const {
    if (sorted_.empty()) return std::nullopt;
    if (sorted_.size() == 1) return sorted_.front().second;
    std::vector<ScoredCandidate> scored;
    scored.reserve(sorted_.size());
    for (const auto& [lower_name, path] : sorted_) {
      scored.push_back({path, mmproj_score(model_path, path)});
    }
    return best_mmproj(scored);
  }

 private:
  std::vector<std::pair<std::string, std::string>> sorted_;  // lower-cased name, path
};

GgufModel make_model(const std::string& root, const std::string& path, const struct stat& info,
                     const FolderProjectors& projectors) {
  GgufModel model;
  model.name = utf8_lossy(file_name(path).value_or(""));
  model.path = utf8_lossy(path);
  model.size_gb = static_cast<double>(info.st_size) / 1'000'000'000.0;
  model.relative_path = utf8_lossy(strip_root(root, path));
  if (auto projector = projectors.pair(path)) {
    model.mmproj_path = utf8_lossy(*projector);
    model.mmproj_relative_path = utf8_lossy(strip_root(root, *projector));
    model.has_vision = true;
  }
  return model;
}

bool is_model_name(const std::string& path) {
  return is_gguf(path) && !is_mmproj(path);
}

/// One scan's walk. Every folder is walked at most once, recognised by its (device, inode): a
/// link into a folder already reached, a loop of links, a link to the scanned folder or one of
/// its parents is not descended. The real folders below the scanned one are walked first and
/// links to folders only afterwards (the shortest chain of links first, in byte order), so a
/// model keeps its real path whatever order the listings come in, and a link only adds what
/// lies outside. The walk stops once it has listed `entry_limit` entries.
class Walk {
 public:
  Walk(const std::string& root, std::vector<GgufModel>& models, std::size_t entry_limit)
      : root_(root), models_(models), entries_left_(entry_limit) {}

  void run(const std::string& folder) {
    struct stat info {};
    if (!stat_path(folder, info) || !S_ISDIR(info.st_mode)) return;
    enter(info);
    // The folders that hold the scanned one: a link up to them would walk it all again.
    if (char* real = ::realpath(folder.c_str(), nullptr)) {
      std::string up(real);
      ::free(real);
      while (auto parent = parent_folder(up)) {
        if (*parent == up) break;
        up = *parent;
        if (stat_path(up, info)) enter(info);
        if (up == "/") break;
      }
    }
    walk_tree(folder);
    while (!links_.empty() && !cut_) {
      std::vector<std::string> round = std::move(links_);
      links_.clear();
      std::sort(round.begin(), round.end());
      for (const std::string& link : round) {
        if (cut_) break;
        if (stat_path(link, info) && S_ISDIR(info.st_mode) && enter(info)) walk_tree(link);
      }
    }
  }

  bool cut() const { return cut_; }

 private:
  /// Marks a folder as reached; false when it was reached before.
  bool enter(const struct stat& info) { return visited_.insert({info.st_dev, info.st_ino}).second; }

  /// Walks `top` and the real folders below it; links to folders met on the way wait in links_.
  void walk_tree(const std::string& top) {
    std::vector<std::string> folders{top};
    while (!folders.empty() && !cut_) {
      const std::string folder = std::move(folders.back());
      folders.pop_back();
      walk_folder(folder, folders);
    }
  }

  /// Lists one folder and adds its models. The one listing serves both the walk and the pairing
  /// of its models with the projectors beside them. Metadata is read only where the listing leaves
  /// a question: a plain file the listing reports as such needs none unless it is a model, whose
  /// length is read then.
  void walk_folder(const std::string& folder, std::vector<std::string>& folders) {
    const auto entries = list_folder(folder, entries_left_, cut_);
    if (!entries) return;
    std::optional<FolderProjectors> projectors;  // made when the folder's first model is found
    for (const ListedEntry& entry : *entries) {
      const std::string& path = entry.path;
      unsigned char type = entry.type;
      if (type == DT_UNKNOWN) {
        struct stat own {};
        if (::lstat(path.c_str(), &own) != 0) continue;
        type = S_ISLNK(own.st_mode) ? DT_LNK : S_ISDIR(own.st_mode) ? DT_DIR : DT_REG;
      }
      if (type == DT_REG) {
        if (!is_model_name(path)) continue;
      } else if (type == DT_DIR || type == DT_LNK) {
        struct stat info {};
        if (!stat_path(path, info)) continue;
        if (S_ISDIR(info.st_mode)) {
          if (type == DT_LNK) {
            links_.push_back(path);
          } else if (enter(info)) {
            folders.push_back(path);
          }
          continue;
        }
        if (!S_ISREG(info.st_mode) || !is_model_name(path)) continue;
      } else {
        continue;  // a pipe, socket or device: neither a folder nor a regular file
      }
      // The model's own metadata, read afresh; a file gone or replaced meanwhile is left out.
      struct stat model_info {};
      if (!stat_path(path, model_info) || !S_ISREG(model_info.st_mode)) continue;
      if (!projectors) {
        std::vector<std::string> named;  // entries named as projectors, in listing order
        for (const ListedEntry& other : *entries) {
          if (is_mmproj(other.path)) named.push_back(other.path);
        }
        projectors.emplace(mmproj_candidates(named));
      }
      models_.push_back(make_model(root_, path, model_info, *projectors));
    }
  }

  const std::string& root_;
  std::vector<GgufModel>& models_;
  std::set<FolderId> visited_;
  std::vector<std::string> links_;
  std::size_t entries_left_;
  bool cut_ = false;
};

}  // namespace

void serialize_gguf_model(std::string& out, const GgufModel& model) {
  JsonObjectWriter(out)
      .text("name", model.name)
      .text("path", model.path)
      .number("size_gb", model.size_gb)
      .text("relativePath", model.relative_path)
      .optional_text("mmprojPath", model.mmproj_path)
      .optional_text("mmprojRelativePath", model.mmproj_relative_path)
      .boolean("hasVision", model.has_vision);
}

Result<ModelScan> scan_gguf_models(const std::string& folder_path, std::size_t entry_limit) {
  // A NUL byte would cut the path short at the system call; no folder has such a name.
  struct stat info {};
  if (folder_path.empty() || folder_path.find('\0') != std::string::npos ||
      !stat_path(folder_path, info) || !S_ISDIR(info.st_mode)) {
    return Failure{kInvalidFolder};
  }
  ModelScan scan;
  Walk walk(folder_path, scan.models, entry_limit);
  walk.run(folder_path);
  scan.cut = walk.cut();
  std::stable_sort(
      scan.models.begin(), scan.models.end(),
      [](const GgufModel& a, const GgufModel& b) { return a.relative_path < b.relative_path; });
  return scan;
}

bool walk_model_dir(const std::string& root, const std::string& folder,
                    std::vector<GgufModel>& models, std::size_t entry_limit) {
  Walk walk(root, models, entry_limit);
  walk.run(folder);
  return !walk.cut();
}

bool is_gguf(const std::string& path) {
  const auto name = file_name(path);
  if (!name) return false;
  const auto extension = split_extension(*name).second;
  if (!extension || extension->size() != 4) return false;
  static constexpr std::string_view kGguf = "gguf";
  return std::equal(extension->begin(), extension->end(), kGguf.begin(),
                    [](char a, char b) { return ascii_lower(a) == b; });
}

bool is_mmproj(const std::string& path) {
  return is_gguf(path) && lower_file_name(path).starts_with("mmproj");
}

std::string lower_file_name(const std::string& path) {
  const auto name = file_name(path);
  return name ? utf8_lower(*name) : std::string();
}

std::optional<std::string> find_mmproj(const std::string& model_path) {
  const auto folder = parent_folder(model_path);
  if (!folder) return std::nullopt;
  const auto entries = list_folder(*folder);
  if (!entries) return std::nullopt;
  return FolderProjectors(mmproj_candidates(listed_paths(*entries))).pair(model_path);
}

std::vector<std::string> mmproj_candidates(const std::vector<std::string>& entries) {
  std::vector<std::string> out;
  for (const auto& path : entries) {
    struct stat info {};
    if (is_mmproj(path) && stat_path(path, info) && S_ISREG(info.st_mode)) out.push_back(path);
  }
  return out;
}

std::size_t mmproj_score(const std::string& model_path, const std::string& candidate_path) {
  const auto candidate_stem = stem(candidate_path);
  const std::string target = candidate_stem ? utf8_lower(*candidate_stem) : std::string();
  const std::string model_stem = utf8_lossy(stem(model_path).value_or(""));

  std::size_t score = 0;
  std::size_t start = 0;
  while (start <= model_stem.size()) {
    std::size_t end = start;
    while (end < model_stem.size() && is_ascii_alnum(model_stem[end])) ++end;
    std::string token = model_stem.substr(start, end - start);
    std::transform(token.begin(), token.end(), token.begin(), ascii_lower);
    if (!is_ignored_token(token) && target.find(token) != std::string::npos) {
      score += token.size();
    }
    start = end + 1;
  }
  return score;
}

std::optional<std::string> best_mmproj(const std::vector<ScoredCandidate>& scored) {
  const ScoredCandidate* best = nullptr;
  for (const auto& candidate : scored) {
    if (best == nullptr || candidate.score >= best->score) best = &candidate;
  }
  if (best == nullptr) return std::nullopt;
  return best->path;
}

}  // namespace corvix::engine
