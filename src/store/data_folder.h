#pragma once

// The application-data folder, held open by one descriptor from the moment its owner has been
// checked: every later check, tightening and file made there goes through that descriptor, so a
// folder or link swapped in under the same name afterwards is never used.

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string_view>

#include "common/result.h"

namespace corvix::store {

/// The English texts of the two refusals, each followed by the path in question; the start-up step
/// tells the user about them in Spanish (store/startup_text.h).
inline constexpr std::string_view kFolderOfAnotherUser = "data folder is owned by another user: ";
inline constexpr std::string_view kLinkOfAnotherUser =
    "data folder is a link placed by another user: ";

class DataFolder {
 public:
  /// Opens `folder`, creating it (owner-only, 0700) with its missing parents when it does not
  /// exist. The folder, and the link at `folder` when it is one, must belong to the user the
  /// program runs as; a link of the user's own is followed, unless it lies in a folder where
  /// others can replace it (refused as a link of another user). Nothing is created or changed in a
  /// folder that is refused. Failures: the system's description with " (os error {})" when the
  /// folder cannot be created or opened; "Error creating db: {}" when `folder` names something
  /// that is not a folder; kFolderOfAnotherUser or kLinkOfAnotherUser with the path.
  static Result<std::shared_ptr<const DataFolder>> open(const std::filesystem::path& folder);

  ~DataFolder();
  DataFolder(const DataFolder&) = delete;
  DataFolder& operator=(const DataFolder&) = delete;

  /// The path the folder was opened by.
  const std::filesystem::path& path() const { return path_; }
  /// The open descriptor of the folder (for openat and its kin).
  int fd() const { return fd_; }
  /// A path to the entry `name` that reaches it through the open descriptor (a /proc/self/fd
  /// path), for interfaces that take paths: valid while this object lives.
  std::filesystem::path entry(std::string_view name) const;

  /// Takes the group's and others' permissions away from the folder (0700), and from the regular
  /// files `names` in it (0600), where they have any: what an older install left open. A link
  /// or an entry of another kind is left alone, as is anything the system refuses to change.
  /// The files are reached by path descriptors only, so SQLite's locks on them stay held.
  void make_private(std::initializer_list<std::string_view> names) const;

 private:
  DataFolder(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  std::filesystem::path path_;
  int fd_;
};

}  // namespace corvix::store
