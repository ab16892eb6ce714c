#include "engine/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace corvix::engine {

namespace {

/// Writes the error number to the pipe that tells the parent why the program did not start.
[[noreturn]] void report_and_exit(int pipe_fd, int error_number) {
  ssize_t ignored = ::write(pipe_fd, &error_number, sizeof error_number);
  (void)ignored;
  ::_exit(127);
}

pid_t wait_blocking(pid_t pid) {
  int status = 0;
  pid_t rc;
  do {
    rc = ::waitpid(pid, &status, 0);
  } while (rc == -1 && errno == EINTR);
  return rc;
}

}  // namespace

void ProcessCommand::set_env(const std::string& name, const std::string& value) {
  for (auto& [key, existing] : env) {
    if (key == name) {
      existing = value;
      return;
    }
  }
  env.emplace_back(name, value);
}

const std::string* ProcessCommand::env_value(const std::string& name) const {
  for (const auto& [key, value] : env) {
    if (key == name) return &value;
  }
  return nullptr;
}

Result<ChildProcess> ChildProcess::spawn(const ProcessCommand& command) {
  // Everything the child needs is built before the fork: between fork and exec the child may only
  // make async-signal-safe calls.
  const std::string program = command.program.string();
  std::vector<std::string> arg_texts;
  arg_texts.reserve(command.args.size() + 1);
  arg_texts.push_back(program);
  arg_texts.insert(arg_texts.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv;
  for (auto& text : arg_texts) argv.push_back(text.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_texts;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text(*entry);
    std::string name(text.substr(0, text.find('=')));
    if (command.env_value(name) == nullptr) env_texts.emplace_back(text);
  }
  for (const auto& [name, value] : command.env) env_texts.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& text : env_texts) envp.push_back(text.data());
  envp.push_back(nullptr);

  const std::string working_dir = command.working_dir ? command.working_dir->string() : "";
  const bool change_dir = command.working_dir.has_value();

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return Failure{os_error_text(errno)};

  // Signals stay blocked across the fork so that no handler of this program runs in the child.
  sigset_t all_signals, previous_mask;
  ::sigfillset(&all_signals);
  ::pthread_sigmask(SIG_SETMASK, &all_signals, &previous_mask);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    // The server never outlives the program: it gets SIGKILL when its parent goes away. The
    // parent may have gone already, before the request took effect.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) report_and_exit(pipe_fds[1], errno);
    if (::getppid() != parent) ::_exit(127);
    if (change_dir && ::chdir(working_dir.c_str()) != 0) report_and_exit(pipe_fds[1], errno);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
      struct sigaction action;
      if (::sigaction(signal_number, nullptr, &action) == 0 && action.sa_handler != SIG_DFL &&
          action.sa_handler != SIG_IGN) {
        action.sa_handler = SIG_DFL;
        action.sa_flags = 0;
        ::sigaction(signal_number, &action, nullptr);
      }
    }
    sigset_t no_signals;
    ::sigemptyset(&no_signals);
    ::sigprocmask(SIG_SETMASK, &no_signals, nullptr);
    ::execve(program.c_str(), argv.data(), envp.data());
    report_and_exit(pipe_fds[1], errno);
  }
  const int fork_error = errno;
  ::pthread_sigmask(SIG_SETMASK, &previous_mask, nullptr);
  ::close(pipe_fds[1]);
  if (pid < 0) {
    ::close(pipe_fds[0]);
    return Failure{os_error_text(fork_error)};
  }

  // The pipe closes on a successful exec; otherwise the child writes why it failed.
  int child_error = 0;
  ssize_t got;
  do {
    got = ::read(pipe_fds[0], &child_error, sizeof child_error);
  } while (got == -1 && errno == EINTR);
  ::close(pipe_fds[0]);
  if (got == static_cast<ssize_t>(sizeof child_error)) {
    wait_blocking(pid);
    return Failure{os_error_text(child_error)};
  }
  return ChildProcess(pid);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    if (pid_ > 0) kill_and_reap();
    pid_ = std::exchange(other.pid_, -1);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) kill_and_reap();
}

Result<std::optional<std::uint32_t>> ChildProcess::try_wait() const {
  if (pid_ <= 0) return Failure{os_error_text(ECHILD)};
  // WNOWAIT leaves the process a zombie: its id stays reserved until its owner reaps it, so a
  // later kill can never reach an unrelated process that reused the id.
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  int rc;
  do {
    rc = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (rc == -1 && errno == EINTR);
  if (rc == -1) return Failure{os_error_text(errno)};
  if (info.si_pid == 0) return std::optional<std::uint32_t>{};
  if (info.si_code == CLD_EXITED) {
    return std::optional<std::uint32_t>{static_cast<std::uint32_t>(info.si_status)};
  }
  return std::optional<std::uint32_t>{128u + static_cast<std::uint32_t>(info.si_status)};
}

void ChildProcess::kill() const {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

bool ChildProcess::try_reap() {
  if (pid_ <= 0) return true;
  int status = 0;
  pid_t rc;
  do {
    rc = ::waitpid(pid_, &status, WNOHANG);
  } while (rc == -1 && errno == EINTR);
  if (rc == 0) return false;
  // Reaped now, or not ours to reap any more (ECHILD): either way the id is no longer held.
  pid_ = -1;
  return true;
}

void ChildProcess::kill_and_reap() {
  if (pid_ <= 0) return;
  kill();
  wait_blocking(pid_);
  pid_ = -1;
}

}  // namespace corvix::engine
