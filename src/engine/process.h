#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/os_error.h"
#include "common/result.h"

namespace corvix::engine {

using corvix::os_error_text;

/// A program to start, with its arguments, working folder and environment changes.
struct ProcessCommand {
  std::filesystem::path program;
  std::vector<std::string> args;
  /// The child's working folder; unset keeps the parent's.
  std::optional<std::filesystem::path> working_dir;
  /// Variables set in the child's environment; every other variable is inherited unchanged.
  std::vector<std::pair<std::string, std::string>> env;

  /// Sets (or replaces) one variable of the child's environment.
  void set_env(const std::string& name, const std::string& value);
  /// The value this command gives a variable, if it sets it.
  const std::string* env_value(const std::string& name) const;
};

/// A started child process with exactly one owner. Standard streams are inherited.
///
/// The child is asked to receive SIGKILL when the thread that started it ends (Linux ties the
/// parent-death signal to the creating thread), so start it from a thread that lives as long as
/// the application, such as a worker of the task runtime's fixed pool.
///
/// Dropping a process that is still owned ends it and reaps it.
class ChildProcess {
 public:
  /// Starts `command`. Fails with the system's error text ("{} (os error {})") when the program
  /// cannot be started (not found, not executable, bad working folder...).
  static Result<ChildProcess> spawn(const ProcessCommand& command);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  /// The process id, or -1 once the process has been reaped.
  pid_t id() const { return pid_; }

  /// Asks, without waiting and without reaping, whether the process has exited. Answers its exit
  /// code (128 + the signal number when a signal ended it), nothing while it runs, or the system's
  /// error text when the query fails.
  Result<std::optional<std::uint32_t>> try_wait() const;

  /// Forced termination (SIGKILL). Has no effect on a process that has already exited.
  void kill() const;

  /// Reaps the process if it has ended, without waiting. Answers whether it is reaped.
  bool try_reap();

  /// Forced termination, then waits until the process is gone and reaps it.
  void kill_and_reap();

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}

  pid_t pid_ = -1;
};

}  // namespace corvix::engine
