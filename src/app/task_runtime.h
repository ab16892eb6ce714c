#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <functional>
#include <memory>
#include <mutex>

namespace boost::asio {
class thread_pool;
}

namespace corvix::app {

/// The asynchronous runtime of the commands: a pool of worker threads, one per logical
/// processor, created on first use. Safe to use from any thread.
class TaskRuntime {
 public:
  TaskRuntime();
  /// Stops the workers; tasks not yet run are dropped, running ones are waited for.
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  /// Runs `task` detached on a worker: nobody waits for it and nothing cancels it.
  void spawn(std::function<void()> task);
  /// The workers' executor, for work that waits on the runtime's timers and sockets. No task
  /// holds its worker while it waits, so one worker is enough for any number of waits.
  boost::asio::any_io_executor executor();

 private:
  boost::asio::thread_pool& pool();

  std::once_flag once_;
  std::unique_ptr<boost::asio::thread_pool> pool_;
};

}  // namespace corvix::app
