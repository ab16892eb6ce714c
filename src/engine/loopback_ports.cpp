#include "engine/loopback_ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "engine/process.h"

namespace corvix::engine {

namespace fs = std::filesystem;

namespace {

/// TCP state number of a listening socket in the /proc tables.
constexpr std::string_view kListenState = "0A";

std::optional<std::string> read_whole(const char* path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

/// A socket of our own, closed with its owner.
class Socket {
 public:
  Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

std::vector<std::uint64_t> listening_inodes_in_table(std::string_view table, std::uint16_t port) {
  std::vector<std::uint64_t> inodes;
  std::size_t begin = table.find('\n');  // the heading row
  while (begin != std::string_view::npos && begin < table.size()) {
    const std::size_t end = std::min(table.find('\n', begin + 1), table.size());
    std::istringstream row(std::string(table.substr(begin + 1, end - begin - 1)));
    begin = end;
    // sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    if (!(row >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode)) {
      continue;
    }
    if (state != kListenState) continue;
    const std::size_t colon = local.rfind(':');
    if (colon == std::string::npos) continue;
    unsigned local_port = 0;
    const char* port_text = local.data() + colon + 1;
    if (std::from_chars(port_text, local.data() + local.size(), local_port, 16).ec != std::errc{} ||
        local_port != port) {
      continue;
    }
    std::uint64_t number = 0;
    if (std::from_chars(inode.data(), inode.data() + inode.size(), number).ec == std::errc{}) {
      inodes.push_back(number);
    }
  }
  return inodes;
}

Result<std::vector<std::uint64_t>> listening_inodes(std::uint16_t port) {
  auto v4 = read_whole("/proc/net/tcp");
  if (!v4) return Failure{"/proc/net/tcp: " + os_error_text(errno)};
  std::vector<std::uint64_t> inodes = listening_inodes_in_table(*v4, port);
  if (auto v6 = read_whole("/proc/net/tcp6")) {
    auto more = listening_inodes_in_table(*v6, port);
    inodes.insert(inodes.end(), more.begin(), more.end());
  }
  return inodes;
}

std::vector<std::uint64_t> socket_inodes_of(pid_t pid) {
  std::vector<std::uint64_t> inodes;
  std::error_code error;
  fs::directory_iterator files(fs::path("/proc") / std::to_string(pid) / "fd", error);
  if (error) return inodes;
  constexpr std::string_view kPrefix = "socket:[";
  for (; files != fs::directory_iterator(); files.increment(error)) {
    std::error_code link_error;
    const std::string target = fs::read_symlink(files->path(), link_error).string();
    if (link_error || !target.starts_with(kPrefix) || !target.ends_with(']')) continue;
    std::uint64_t number = 0;
    const char* digits = target.data() + kPrefix.size();
    if (std::from_chars(digits, target.data() + target.size() - 1, number).ec == std::errc{}) {
      inodes.push_back(number);
    }
  }
  return inodes;
}

PortOwner port_owner(pid_t pid, std::uint16_t port) {
  auto listening = listening_inodes(port);
  if (!listening) return PortOwner::other;
  if (listening.value().empty()) return PortOwner::nobody;
  const std::vector<std::uint64_t> own = socket_inodes_of(pid);
  const bool all_own = std::all_of(
      listening.value().begin(), listening.value().end(),
      [&](std::uint64_t inode) { return std::find(own.begin(), own.end(), inode) != own.end(); });
  return all_own ? PortOwner::process : PortOwner::other;
}

bool port_is_free(std::uint16_t port) {
  if (port == 0) return false;
  auto listening = listening_inodes(port);
  if (!listening || !listening.value().empty()) return false;
  Socket probe;
  if (probe.fd() < 0) return false;
  // A connection of an earlier server still winding down does not hold the port; a listener does.
  int on = 1;
  ::setsockopt(probe.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  const sockaddr_in address = loopback(port);
  return ::bind(probe.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

Result<std::uint16_t> free_loopback_port() {
  Socket probe;
  if (probe.fd() < 0) return Failure{os_error_text(errno)};
  sockaddr_in address = loopback(0);
  if (::bind(probe.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return Failure{os_error_text(errno)};
  }
  socklen_t size = sizeof address;
  if (::getsockname(probe.fd(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return Failure{os_error_text(errno)};
  }
  return static_cast<std::uint16_t>(ntohs(address.sin_port));
}

}  // namespace corvix::engine
