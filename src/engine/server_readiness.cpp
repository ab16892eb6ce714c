/*
 * Decides whether a started server is ready and is ours, asynchronously on an Asio executor.
 * check_readiness first reads who owns the port. Only when the child alone owns it does it start a
 * Probe, which connects to loopback, writes a GET carrying the bearer key and reads only the
 * response head, all under one deadline. The Probe keeps itself alive through the shared_ptr each
 * pending handler captures, and finish closes the socket and hands over the verdict. After a good
 * answer the owner is read again, so a port taken over mid-probe counts as a stranger.
 */
#include "engine/server_readiness.h"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <memory>

#include "engine/loopback_ports.h"

namespace corvix::engine {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Clock = std::chrono::steady_clock;

namespace {

/// One probe in flight; it keeps itself alive through its pending operation.
class Probe : public std::enable_shared_from_this<Probe> {
 public:
  // Version 11 is HTTP/1.1. The Host header names the loopback address and the port the request is
  // sent to.
  Probe(const asio::any_io_executor& executor, std::uint16_t port, const char* target,
        const std::string& api_key, std::function<void(bool)> verdict)
      : stream_(executor), request_{http::verb::get, target, 11}, verdict_(std::move(verdict)) {
    request_.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    request_.set(http::field::authorization, "Bearer " + api_key);
  }

  void send(std::uint16_t port, Clock::duration limit) {
    // One deadline covers connect, write and header read together, because expires_after applies
    // to every later operation on the stream. A peer that stalls makes the pending step fail,
    // which gives a false verdict.
    stream_.expires_after(limit);
    const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
    // Each handler holds a shared_ptr to this Probe, which keeps it alive between steps. When a
    // handler returns without starting another step, the Probe can be destroyed.
    stream_.async_connect(endpoint, [self = shared_from_this()](beast::error_code error) {
      if (error) return self->finish(false);
      http::async_write(self->stream_, self->request_,
                        [self](beast::error_code error, std::size_t) {
                          if (error) return self->finish(false);
                          self->read_head();
                        });
    });
  }

 private:
  void read_head() {
    http::async_read_header(stream_, buffer_, parser_,
                            [self = shared_from_this()](beast::error_code error, std::size_t) {
                              if (error) return self->finish(false);
                              const unsigned status = self->parser_.get().result_int();
                              // Only the status line and headers are parsed and the body is never
                              // read, so a large body cannot delay the answer. For example, 204
                              // counts as ready and 401 does not.
                              self->finish(status >= 200 && status <= 299);
                            });
  }

  void finish(bool ready) {
    beast::error_code ignored;
    // Errors go to a discarded code, so a socket that never connected still reaches the verdict.
    stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
    // The callback is moved out before the call, so this member no longer holds it.
    auto verdict = std::move(verdict_);
    verdict(ready);
  }

  beast::tcp_stream stream_;
  http::request<http::empty_body> request_;
  beast::flat_buffer buffer_;
  http::response_parser<http::empty_body> parser_;
  std::function<void(bool)> verdict_;
};

}  // namespace

void probe_with_key(const asio::any_io_executor& executor, std::uint16_t port, const char* target,
                    const std::string& api_key, Clock::duration limit,
                    std::function<void(bool)> verdict) {
  // A zero or negative limit answers false synchronously, with no Probe and no network traffic.
  if (limit <= Clock::duration::zero()) return verdict(false);
  std::make_shared<Probe>(executor, port, target, api_key, std::move(verdict))->send(port, limit);
}

void check_readiness(const asio::any_io_executor& executor, pid_t pid, std::uint16_t port,
                     const std::string& api_key, Clock::duration limit,
                     std::function<void(Readiness)> verdict) {
  // The owner is read before anything is sent, so a stranger on the port never sees the key.
  switch (port_owner(pid, port)) {
    case PortOwner::nobody:
      return verdict(Readiness::not_yet);
    case PortOwner::other:
      return verdict(Readiness::stranger);
    case PortOwner::process:
      break;
  }
  probe_with_key(executor, port, kReadinessPath, api_key, limit,
                 [pid, port, verdict = std::move(verdict)](bool answered) {
                   // A failed or non-2xx probe gives not_yet rather than stranger, since the child
                   // was the owner when the probe began.
                   if (!answered) return verdict(Readiness::not_yet);
                   // The answer came from the child only if the port is still its own alone.
                   verdict(port_owner(pid, port) == PortOwner::process ? Readiness::ready
                                                                       : Readiness::stranger);
                 });
}

}  // namespace corvix::engine
