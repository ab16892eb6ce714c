#include "store/store_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "common/os_error.h"

namespace corvix::store {

namespace {

Failure os_failure(int error) {
  return Failure{os_error_text(error)};
}

}  // namespace

Result<std::unique_ptr<StoreLock>> StoreLock::try_acquire(const DataFolder& folder) {
  const std::string name(kLockFileName);
  constexpr int kFlags = O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  int fd = ::openat(folder.fd(), name.c_str(), O_RDWR | O_CREAT | kFlags, 0600);
  if (fd < 0 && (errno == EROFS || errno == EACCES)) {
    // A lock file that exists on a disk that can no longer be written still locks; when there is
    // none, the reason it could not be made is the one to tell.
    const int refused = errno;
    fd = ::openat(folder.fd(), name.c_str(), O_RDONLY | kFlags);
    if (fd < 0) return os_failure(refused);
  }
  if (fd < 0) return os_failure(errno);
  std::unique_ptr<StoreLock> lock(new StoreLock(fd));
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return std::unique_ptr<StoreLock>();
    return os_failure(errno);
  }
  return lock;
}

StoreLock::~StoreLock() {
  ::close(fd_);
}

}  // namespace corvix::store
