#pragma once
// Who listens on a TCP port of this machine, as the system's socket tables tell it (Linux: the
// LISTEN rows of /proc/net/tcp and /proc/net/tcp6, and a process's open files in /proc/<pid>/fd).
// The start uses it to pick a port no other program holds and to make sure the server it talks
// to is its own child and not a stranger on the same port.

#include <sys/types.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace corvix::engine {

/// The socket inodes of the LISTEN rows for `port` in the text of a /proc/net/tcp or
/// /proc/net/tcp6 table, whatever their local address. Rows that cannot be read are skipped.
std::vector<std::uint64_t> listening_inodes_in_table(std::string_view table, std::uint16_t port);

/// The inodes of every socket listening on `port` (IPv4 and IPv6), or nothing when the IPv4 table
/// cannot be read (a missing IPv6 table counts as empty).
Result<std::vector<std::uint64_t>> listening_inodes(std::uint16_t port);

/// The inodes of the sockets among the open files of process `pid` (empty when its files cannot
/// be listed, for example once it has exited).
std::vector<std::uint64_t> socket_inodes_of(pid_t pid);

/// Who listens on a port.
enum class PortOwner {
  /// No socket listens on the port.
  nobody,
  /// Every socket listening on the port is an open file of the process, and there is one.
  process,
  /// Some other program listens on the port (or the tables cannot be read).
  other,
};

/// Who listens on `port` as seen from process `pid`.
PortOwner port_owner(pid_t pid, std::uint16_t port);

/// Whether a server may take `port` on 127.0.0.1: it is not 0, nothing listens on it and a test
/// bind to it succeeds.
bool port_is_free(std::uint16_t port);

/// A loopback port that nothing listened on a moment ago, as the system hands out for port 0.
/// Fails with the system's error text when no socket can be bound.
Result<std::uint16_t> free_loopback_port();

}  // namespace corvix::engine
