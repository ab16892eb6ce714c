#include "shell/handover.h"

#include <glib-unix.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/os_error.h"

namespace corvix::shell {

namespace {

constexpr char kAnswer[] = "ok\n";

/// The address of `path`, or false when it does not fit.
bool make_address(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool from_same_user(int connection) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
         peer.uid == ::geteuid();
}

}  // namespace

struct HandoverListener::State {
  int fd = -1;
  guint source = 0;
  std::function<void()> present;

  static gboolean on_ready(gint fd, GIOCondition, gpointer data) {
    auto* state = static_cast<State*>(data);
    for (;;) {
      const int connection = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (connection < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        break;  // EAGAIN: every waiting connection has been taken
      }
      if (from_same_user(connection)) {
        if (state->present) state->present();
        (void)::send(connection, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL);
      }
      ::close(connection);
    }
    return G_SOURCE_CONTINUE;
  }
};

Result<std::unique_ptr<HandoverListener>> HandoverListener::listen(const std::string& socket_path,
                                                                   std::function<void()> present) {
  sockaddr_un address;
  if (!make_address(socket_path, address)) return Failure{os_error_text(ENAMETOOLONG)};
  auto state = std::make_unique<State>();
  state->present = std::move(present);
  state->fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (state->fd < 0) return Failure{os_error_text(errno)};
  (void)::unlink(socket_path.c_str());
  if (::bind(state->fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(state->fd, 8) != 0) {
    const int error = errno;
    ::close(state->fd);
    return Failure{os_error_text(error)};
  }
  state->source = g_unix_fd_add(state->fd, G_IO_IN, &State::on_ready, state.get());
  return std::unique_ptr<HandoverListener>(new HandoverListener(std::move(state)));
}

HandoverListener::HandoverListener(std::unique_ptr<State> state) : state_(std::move(state)) {}

HandoverListener::~HandoverListener() {
  if (state_->source != 0) g_source_remove(state_->source);
  ::close(state_->fd);
}

bool hand_over(const std::string& socket_path, std::chrono::milliseconds timeout) {
  sockaddr_un address;
  if (!make_address(socket_path, address)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  bool answered = false;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string received;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd wait{fd, POLLIN, 0};
      const int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      char buffer[16];
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
      if (received.size() >= sizeof kAnswer - 1) break;
    }
    answered = received == kAnswer;
  }
  ::close(fd);
  return answered;
}

}  // namespace corvix::shell
