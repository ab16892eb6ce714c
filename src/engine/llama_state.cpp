#include "engine/llama_state.h"

#include <signal.h>

#include <exception>

namespace corvix::engine {

/// Holds the lock; a failure that escapes while it is held leaves the lock broken.
class LlamaState::Locked {
 public:
  explicit Locked(LlamaState& state)
      : state_(state), lock_(state.mutex_), exceptions_(std::uncaught_exceptions()) {}
  ~Locked() {
    if (std::uncaught_exceptions() > exceptions_) state_.poisoned_ = true;
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  LlamaState& state_;
  std::lock_guard<std::mutex> lock_;
  int exceptions_;
};

LlamaState::Phase LlamaState::phase() const {
  std::lock_guard lock(mutex_);
  return phase_;
}

std::optional<pid_t> LlamaState::process_id() const {
  std::lock_guard lock(mutex_);
  if (held_ && held_->id() > 0) return held_->id();
  if (starting_pid_ > 0) return starting_pid_;
  return std::nullopt;
}

std::optional<ServerLink> LlamaState::link() const {
  std::lock_guard lock(mutex_);
  if (!held_) return std::nullopt;
  return held_link_;
}

Status LlamaState::claim() {
  Locked locked(*this);
  if (poisoned_) return Failure{kPoisonedLock};
  reap_ended();
  if (closing_) return Failure{kClosing};
  if (phase_ != Phase::empty) return Failure{kServerAlreadyRunning};
  phase_ = Phase::claimed;
  starting_pid_ = -1;
  return Done{};
}

Status LlamaState::note_started(pid_t pid) {
  Locked locked(*this);
  if (closing_) return Failure{kClosing};
  starting_pid_ = pid;
  return Done{};
}

void LlamaState::forget_started() {
  Locked locked(*this);
  starting_pid_ = -1;
}

void LlamaState::release_claim() {
  Locked locked(*this);
  if (phase_ == Phase::claimed) phase_ = Phase::empty;
  starting_pid_ = -1;
}

Result<ServerLink> LlamaState::store(ChildProcess& child, std::uint16_t port, std::string api_key) {
  Locked locked(*this);
  if (poisoned_) return Failure{kPoisonedLock};
  if (closing_) return Failure{kClosing};
  held_.emplace(std::move(child));
  held_link_ = {port, std::move(api_key), ++last_server_id_};
  phase_ = Phase::holding;
  starting_pid_ = -1;
  return held_link_;
}

Status LlamaState::stop() {
  std::vector<ExitNotice> told;
  {
    Locked locked(*this);
    if (poisoned_) return Failure{kPoisonedLock};
    reap_ended();
    if (phase_ != Phase::holding || !held_) return Failure{kServerNotRunning};
    ChildProcess child = std::move(*held_);
    held_.reset();
    phase_ = Phase::empty;
    told = take_waiters(held_link_.server_id);
    held_link_ = {};
    child.kill();
    if (!child.try_reap()) ended_.push_back(std::move(child));
  }
  for (auto& notice : told) notice(std::nullopt);
  return Done{};
}

void LlamaState::note_exit(std::uint64_t server_id,
                           const std::function<std::string(std::uint32_t)>& describe) {
  std::vector<ExitNotice> told;
  std::string text;
  {
    Locked locked(*this);
    if (!held_ || held_link_.server_id != server_id) return;
    auto exited = held_->try_wait();
    if (exited && !exited.value()) return;  // still running
    text = exited ? describe(*exited.value()) : exited.error();
    held_->try_reap();
    held_.reset();
    phase_ = Phase::empty;
    exited_id_ = server_id;
    exited_text_ = text;
    held_link_ = {};
    told = take_waiters(server_id);
  }
  for (auto& notice : told) notice(text);
}

void LlamaState::on_exit(std::uint64_t server_id, ExitNotice notice) {
  std::optional<std::string> at_once;
  {
    Locked locked(*this);
    const bool held = held_ && held_link_.server_id == server_id;
    if (held && !closing_) {
      waiters_.emplace_back(server_id, std::move(notice));
      return;
    }
    if (server_id != 0 && exited_id_ == server_id) at_once = exited_text_;
  }
  notice(std::move(at_once));
}

void LlamaState::end_all() {
  std::optional<ChildProcess> held;
  std::vector<ChildProcess> ended;
  std::vector<std::pair<std::uint64_t, ExitNotice>> waiters;
  {
    Locked locked(*this);
    closing_ = true;
    if (held_) {
      held.emplace(std::move(*held_));
      held_.reset();
      held_link_ = {};
      phase_ = Phase::empty;
    }
    // The waiting start owns its process and reaps it; it sees the end at its next pass.
    if (starting_pid_ > 0) ::kill(starting_pid_, SIGKILL);
    ended.swap(ended_);
    waiters.swap(waiters_);
  }
  if (held) held->kill_and_reap();
  for (auto& child : ended) child.kill_and_reap();
  for (auto& waiter : waiters) waiter.second(std::nullopt);
}

void LlamaState::reap_ended() {
  std::erase_if(ended_, [](ChildProcess& child) { return child.try_reap(); });
}

std::vector<ExitNotice> LlamaState::take_waiters(std::uint64_t server_id) {
  std::vector<ExitNotice> taken;
  std::erase_if(waiters_, [&](auto& waiter) {
    if (waiter.first != server_id) return false;
    taken.push_back(std::move(waiter.second));
    return true;
  });
  return taken;
}

}  // namespace corvix::engine
