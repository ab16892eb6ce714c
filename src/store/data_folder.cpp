#include "store/data_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "common/os_error.h"

namespace corvix::store {

namespace {

constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;

Failure os_failure(int error) {
  return Failure{os_error_text(error)};
}

/// Closes a descriptor at the end of a scope unless it was released.
class FdOwner {
 public:
  explicit FdOwner(int fd) : fd_(fd) {}
  FdOwner(const FdOwner&) = delete;
  FdOwner& operator=(const FdOwner&) = delete;
  ~FdOwner() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

/// Opens the folder that holds `folder`, creating it with its missing parents (with the usual
/// mode) when it does not exist.
Result<int> open_parent(const std::filesystem::path& parent) {
  int fd = ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    std::error_code error;
    std::filesystem::create_directories(parent, error);
    if (error) return os_failure(error.value());
    fd = ::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  if (fd < 0) return os_failure(errno);
  return fd;
}

bool same_entry(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_uid == b.st_uid &&
         (a.st_mode & S_IFMT) == (b.st_mode & S_IFMT);
}

}  // namespace

Result<std::shared_ptr<const DataFolder>> DataFolder::open(const std::filesystem::path& folder) {
  std::filesystem::path normal = folder.lexically_normal();
  if (!normal.has_filename() && normal.has_parent_path()) normal = normal.parent_path();
  const std::string name = normal.filename().string();
  if (name.empty() || name == "." || name == "..") {
    // Nothing to look at apart from the folder itself ("/", "."): taken as it is, but still
    // only when it is the user's own.
    const int fd = ::open(normal.c_str(), O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return os_failure(errno);
    FdOwner owner(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return os_failure(errno);
    if (info.st_uid != ::geteuid())
      return Failure{std::string(kFolderOfAnotherUser) + folder.string()};
    return std::shared_ptr<const DataFolder>(new DataFolder(folder, owner.release()));
  }

  auto parent_fd = open_parent(normal.has_parent_path() ? normal.parent_path() : ".");
  if (!parent_fd) return Failure{parent_fd.error()};
  FdOwner parent(parent_fd.value());

  struct stat entry {};
  if (::fstatat(parent.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return os_failure(errno);
    if (::mkdirat(parent.get(), name.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
      return os_failure(errno);
    }
    if (::fstatat(parent.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      return os_failure(errno);
    }
  }

  const bool link = S_ISLNK(entry.st_mode);
  // A link placed by someone else could point anywhere the user may write (their documents):
  // it is not followed at all.
  if (link && entry.st_uid != ::geteuid()) {
    return Failure{std::string(kLinkOfAnotherUser) + folder.string()};
  }
  const int fd =
      ::openat(parent.get(), name.c_str(), O_DIRECTORY | O_CLOEXEC | (link ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    const int error = errno;
    if (error == ENOTDIR) {
      return Failure{"Error creating db: " + os_failure(error).text};
    }
    return os_failure(error);
  }
  FdOwner opened(fd);
  if (link) {
    // The link followed must be the one checked, not one put in its place meanwhile.
    struct stat again {};
    if (::fstatat(parent.get(), name.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0 ||
        !same_entry(entry, again)) {
      return Failure{std::string(kLinkOfAnotherUser) + folder.string()};
    }
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) return os_failure(errno);
  if (info.st_uid != ::geteuid()) {
    return Failure{std::string(kFolderOfAnotherUser) + folder.string()};
  }
  return std::shared_ptr<const DataFolder>(new DataFolder(folder, opened.release()));
}

DataFolder::~DataFolder() {
  ::close(fd_);
}

std::filesystem::path DataFolder::entry(std::string_view name) const {
  return std::filesystem::path("/proc/self/fd/" + std::to_string(fd_)) / name;
}

void DataFolder::make_private(std::initializer_list<std::string_view> names) const {
  struct stat info {};
  if (::fstat(fd_, &info) == 0 && (info.st_mode & 07777 & ~kPrivateFolderMode) != 0) {
    (void)::fchmod(fd_, info.st_mode & kPrivateFolderMode);
  }
  for (std::string_view name : names) {
    const std::string entry_name(name);
    const int fd = ::openat(fd_, entry_name.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    FdOwner file(fd);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if ((info.st_mode & 07777 & ~kPrivateFileMode) != 0) {
      (void)::fchmod(fd, info.st_mode & kPrivateFileMode);
    }
  }
}

}  // namespace corvix::store
