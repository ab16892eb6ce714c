#pragma once
// Whether a started server is ready, and ours: the process we started owns every socket that
// listens on its port, and it answers a request made with its key. A stranger on the port never
// receives the key: it is only sent once the port is known to be the child's alone. Every probe
// has a time limit, so a peer that accepts and never answers, answers slowly or closes the
// connection cannot hold the caller past its deadline.

#include <sys/types.h>

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace corvix::engine {

/// The path asked with the key: a real server answers it only once the model is loaded and only
/// to a request that carries the key (its model list and health answer without one).
inline constexpr const char* kReadinessPath = "/props";

/// What one readiness check found.
enum class Readiness {
  /// The child owns the port and answered with a 2xx status.
  ready,
  /// Nothing listens yet, the child is still loading, or the answer was not a 2xx status.
  not_yet,
  /// Another program listens on the port; nothing was sent.
  stranger,
};

/// Hands `verdict` whether a GET of `target` on 127.0.0.1:`port` with the header
/// "Authorization: Bearer {api_key}" answered a 2xx status. Only the answer's head is read; the
/// whole exchange is cut short after `limit`. Nothing blocks: each step is an asynchronous
/// operation on `executor`. A limit already spent answers false at once, inside this call.
void probe_with_key(const boost::asio::any_io_executor& executor, std::uint16_t port,
                    const char* target, const std::string& api_key,
                    std::chrono::steady_clock::duration limit, std::function<void(bool)> verdict);

/// One readiness check of the process `pid`, started to serve on 127.0.0.1:`port` with
/// `api_key`: the port's owner is read first; only when the child alone listens is the key sent
/// (probe_with_key of kReadinessPath within `limit`), and a 2xx answer counts only when the
/// child still owns the port afterwards. `verdict` is called once, from `executor` (or inside
/// this call when no request was sent).
void check_readiness(const boost::asio::any_io_executor& executor, pid_t pid, std::uint16_t port,
                     const std::string& api_key, std::chrono::steady_clock::duration limit,
                     std::function<void(Readiness)> verdict);

}  // namespace corvix::engine
