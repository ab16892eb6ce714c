#pragma once
// Helpers for the tests that run the llama-server test double or a stand-in peer.

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace corvix::engine::testing {

namespace fs = std::filesystem;

using test_support::TempDir;

inline void write_file(const fs::path& path, const std::string& content = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

/// A file of `size` bytes that takes no room on disk.
inline void write_sparse_file(const fs::path& path, std::uint64_t size) {
  write_file(path, "");
  fs::resize_file(path, size);
}

/// Copies the test double to `dir`/`name` (the program's name by default).
inline fs::path install_double(const fs::path& dir, const std::string& name = "llama-server") {
  fs::create_directories(dir);
  const fs::path target = dir / name;
  fs::copy_file(CORVIX_LLAMA_DOUBLE, target, fs::copy_options::overwrite_existing);
  fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  return target;
}

/// A shell script standing in for the server program.
inline fs::path install_script(const fs::path& dir, const std::string& body,
                               const std::string& name = "llama-server") {
  const fs::path target = dir / name;
  write_file(target, "#!/bin/sh\n" + body + "\n");
  fs::permissions(target, fs::perms::owner_all);
  return target;
}

inline std::vector<std::string> read_lines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline std::vector<nlohmann::json> read_json_lines(const fs::path& path) {
  std::vector<nlohmann::json> records;
  for (const auto& line : read_lines(path)) records.push_back(nlohmann::json::parse(line));
  return records;
}

/// A loopback port that was free a moment ago.
inline std::uint16_t free_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(
      io, {boost::asio::ip::address_v4::loopback(), static_cast<unsigned short>(0)});
  return acceptor.local_endpoint().port();
}

/// An HTTP answer as the tests look at it.
struct Answer {
  unsigned status = 0;
  std::map<std::string, std::string> headers;
  std::string body;
  bool complete = false;

  std::string header(const std::string& name) const {
    auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
  }
};

/// One HTTP/1.1 request to 127.0.0.1:`port`; the answer as far as it came.
inline Answer call(std::uint16_t port, boost::beast::http::verb verb, const std::string& target,
                   const std::string& body = "",
                   const std::map<std::string, std::string>& headers = {}) {
  namespace asio = boost::asio;
  namespace beast = boost::beast;
  namespace http = beast::http;
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::address_v4::loopback(), port});
  http::request<http::string_body> request{verb, target, 11};
  request.set(http::field::host, "127.0.0.1");
  for (const auto& [name, value] : headers) request.set(name, value);
  if (!body.empty()) {
    request.set(http::field::content_type, "application/json");
    request.body() = body;
  }
  request.prepare_payload();
  http::write(socket, request);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(1 << 24);
  beast::error_code error;
  http::read(socket, buffer, parser, error);
  Answer answer;
  answer.complete = !error;
  answer.status = parser.get().result_int();
  for (const auto& field : parser.get()) {
    answer.headers[std::string(field.name_string())] = std::string(field.value());
  }
  answer.body = parser.get().body();
  return answer;
}

/// Whether a process with that id exists at all (a zombie counts).
inline bool process_exists(pid_t pid) {
  return ::kill(pid, 0) == 0 || errno != ESRCH;
}

/// Whether the process still runs: it exists and is not a zombie.
inline bool process_running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' &&
         line[close + 2] != 'X';
}

/// The child processes of this process, zombies included when `with_zombies`.
inline std::vector<pid_t> children(bool with_zombies) {
  std::vector<pid_t> found;
  const std::string self = std::to_string(::getpid());
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(line.substr(close + 2));
    std::string state, parent;
    fields >> state >> parent;
    if (parent == self && (with_zombies || (state != "Z" && state != "X"))) {
      found.push_back(static_cast<pid_t>(std::stol(name)));
    }
  }
  return found;
}

/// Waits up to `limit` for `condition`.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

/// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

/// A plain HTTP peer on a loopback port: answers each path with a fixed status (404 for paths it
/// was not given), or accepts and never answers. Records the paths it was asked for.
class FakePeer {
 public:
  /// Listens on `port` (a free one when 0).
  explicit FakePeer(std::map<std::string, unsigned> statuses, bool silent = false,
                    std::uint16_t port = 0)
      : statuses_(std::move(statuses)),
        silent_(silent),
        acceptor_(io_, {boost::asio::ip::address_v4::loopback(), port}),
        port_(acceptor_.local_endpoint().port()),
        thread_([this] { serve(); }) {}

  ~FakePeer() {
    stopping_ = true;
    // Wake the accepting thread with a connection of our own.
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket wake(io);
    boost::system::error_code ignored;
    wake.connect({boost::asio::ip::address_v4::loopback(), port_}, ignored);
    thread_.join();
  }

  std::uint16_t port() const { return port_; }

  std::vector<std::string> paths() const {
    std::lock_guard lock(mutex_);
    return paths_;
  }

 private:
  void serve() {
    namespace http = boost::beast::http;
    while (!stopping_) {
      boost::asio::ip::tcp::socket socket(io_);
      boost::system::error_code error;
      acceptor_.accept(socket, error);
      if (error || stopping_) continue;
      if (silent_) {
        char sink[1024];
        while (!error) socket.read_some(boost::asio::buffer(sink), error);
        continue;
      }
      boost::beast::flat_buffer buffer;
      http::request<http::string_body> request;
      http::read(socket, buffer, request, error);
      if (error) continue;
      const std::string path(request.target());
      {
        std::lock_guard lock(mutex_);
        paths_.push_back(path);
      }
      auto found = statuses_.find(path);
      http::response<http::string_body> response{
          static_cast<http::status>(found == statuses_.end() ? 404 : found->second), 11};
      response.keep_alive(false);
      response.prepare_payload();
      http::write(socket, response, error);
    }
  }

  std::map<std::string, unsigned> statuses_;
  bool silent_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> paths_;
  std::thread thread_;
};

}  // namespace corvix::engine::testing
