#pragma once

// A second start of the program on the same workspace hands over to the running one instead of
// opening a window of its own: the running program listens on a unix socket in its data folder,
// and a connection from a process of the same user asks it to bring its window to the front.
// Protocol: the asking side connects and reads; the running side presents its window and
// answers "ok\n", then closes the connection. Nothing else is read or written.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "common/result.h"

namespace corvix::shell {

class HandoverListener {
 public:
  /// Listens at `socket_path` from the default main loop, replacing a socket file left there by
  /// an ended program (the caller holds the workspace's lock, so no live one listens there).
  /// `present` runs on the main thread for each connection of a process of the user the program
  /// runs as; any other peer is closed unanswered. Fails with the system's text.
  static Result<std::unique_ptr<HandoverListener>> listen(const std::string& socket_path,
                                                          std::function<void()> present);
  ~HandoverListener();
  HandoverListener(const HandoverListener&) = delete;
  HandoverListener& operator=(const HandoverListener&) = delete;

  struct State;

 private:
  explicit HandoverListener(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

/// Asks the program listening at `socket_path` to present its window; true once it answered "ok"
/// within `timeout`, false when nothing listens there or no answer came.
bool hand_over(const std::string& socket_path, std::chrono::milliseconds timeout);

}  // namespace corvix::shell
