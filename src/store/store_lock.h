#pragma once

// One running store per data folder: a program that works on the workspace holds an exclusive
// lock on a file in the data folder for as long as it runs. The lock is the system's (flock): it
// goes with the process that held it, so a copy that crashed or was killed never blocks the next
// start, and it is not handed down to child processes.

#include <memory>
#include <string_view>

#include "common/result.h"
#include "store/data_folder.h"

namespace corvix::store {

/// Name of the lock file inside the data folder.
inline constexpr std::string_view kLockFileName = "quillmere.lock";

/// The English text of a start refused because another running copy holds the lock.
inline constexpr std::string_view kStoreInUse = "the workspace is in use by another running copy";

class StoreLock {
 public:
  /// Takes the lock of `folder` without waiting: the held lock, null when another process holds
  /// it, or the system's description of the failure (" (os error {})"). The lock file is made
  /// owner-only (0600) through the folder's descriptor.
  static Result<std::unique_ptr<StoreLock>> try_acquire(const DataFolder& folder);

  ~StoreLock();
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

 private:
  explicit StoreLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace corvix::store
