#include "store/data_folder.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "common/os_error.h"

namespace corvix::store {

namespace {

constexpr mode_t kPrivateFolderMode = 0700;
constexpr mode_t kPrivateFileMode = 0600;
constexpr std::size_t kMaxEntryBuffer = 1 << 20;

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

/// Whether `gid` is the user's own group, as systems that make one group per user give it: the
/// user's primary group, named after the user, listing no other member.
bool users_own_group(gid_t gid) {
  std::vector<char> buffer(16384);
  passwd user{};
  passwd* found_user = nullptr;
  group own{};
  group* found_group = nullptr;
  for (;;) {
    const int error = ::getpwuid_r(::geteuid(), &user, buffer.data(), buffer.size(), &found_user);
    if (error != ERANGE || buffer.size() >= kMaxEntryBuffer) break;
    buffer.resize(buffer.size() * 2);
  }
  if (found_user == nullptr || user.pw_name == nullptr || user.pw_gid != gid) return false;
  const std::string name = user.pw_name;
  for (;;) {
    const int error = ::getgrgid_r(gid, &own, buffer.data(), buffer.size(), &found_group);
    if (error != ERANGE || buffer.size() >= kMaxEntryBuffer) break;
    buffer.resize(buffer.size() * 2);
  }
  if (found_group == nullptr || own.gr_name == nullptr || name != own.gr_name) return false;
  for (char** member = own.gr_mem; member != nullptr && *member != nullptr; ++member) {
    if (name != *member) return false;
  }
  return true;
}

/// Whether nobody but the user (and the system's administrator) can rename, replace or remove
/// the entries of the folder `info` describes: it is theirs or the administrator's, and nobody
/// else may write in it, unless its sticky bit keeps each entry to its owner (as in /tmp).
bool only_the_user_changes_entries(const struct stat& info) {
  if (info.st_uid != ::geteuid() && info.st_uid != 0) return false;
  if ((info.st_mode & S_ISVTX) != 0) return true;
  if ((info.st_mode & S_IWOTH) != 0) return false;
  return (info.st_mode & S_IWGRP) == 0 || users_own_group(info.st_gid);
}

/// The text of the link that `link` (opened with O_PATH | O_NOFOLLOW) is.
Result<std::string> link_text(int link) {
  std::string text(PATH_MAX, '\0');
  const ssize_t size = ::readlinkat(link, "", text.data(), text.size());
  if (size < 0) return os_failure(errno);
  if (static_cast<std::size_t>(size) >= text.size()) return os_failure(ENAMETOOLONG);
  text.resize(static_cast<std::size_t>(size));
  return text;
}

Failure not_a_folder_or(int error) {
  if (error == ENOTDIR) return Failure{"Error creating db: " + os_failure(error).text};
  return os_failure(error);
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

  // The entry itself, not what it may point to, is held from here on: whatever is checked below
  // is what gets used, even if the name is given to something else meanwhile.
  constexpr int kEntryFlags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
  int entry_fd = ::openat(parent.get(), name.c_str(), kEntryFlags);
  if (entry_fd < 0 && errno == ENOENT) {
    if (::mkdirat(parent.get(), name.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
      return os_failure(errno);
    }
    entry_fd = ::openat(parent.get(), name.c_str(), kEntryFlags);
  }
  if (entry_fd < 0) return os_failure(errno);
  FdOwner held(entry_fd);
  struct stat entry {};
  if (::fstat(held.get(), &entry) != 0) return os_failure(errno);

  int fd = -1;
  if (S_ISLNK(entry.st_mode)) {
    // A link placed by someone else could point anywhere the user may write (their documents):
    // it is not followed at all. Nor is one in a folder where others can swap it for another.
    struct stat parent_info {};
    if (entry.st_uid != ::geteuid() || ::fstat(parent.get(), &parent_info) != 0 ||
        !only_the_user_changes_entries(parent_info)) {
      return Failure{std::string(kLinkOfAnotherUser) + folder.string()};
    }
    // Followed as the system follows it (a relative text from the link's own folder), read
    // from the very link that was checked.
    auto target = link_text(held.get());
    if (!target) return Failure{target.error()};
    fd = ::openat(parent.get(), target.value().c_str(), O_DIRECTORY | O_CLOEXEC);
  } else {
    fd = ::openat(held.get(), ".", O_DIRECTORY | O_CLOEXEC);
  }
  if (fd < 0) return not_a_folder_or(errno);
  FdOwner opened(fd);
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
    // Held by a path descriptor, which reads and writes nothing: closing it leaves alone the
    // locks that SQLite holds on the file in this process (closing any other descriptor of a
    // file drops every one of them).
    const std::string entry_name(name);
    const int fd = ::openat(fd_, entry_name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    FdOwner file(fd);
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if ((info.st_mode & 07777 & ~kPrivateFileMode) != 0) {
      // fchmod refuses a path descriptor; its /proc link reaches the same file.
      const std::string path = "/proc/self/fd/" + std::to_string(fd);
      (void)::chmod(path.c_str(), info.st_mode & kPrivateFileMode);
    }
  }
}

}  // namespace corvix::store
