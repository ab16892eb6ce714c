#include "app/task_runtime.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <thread>

namespace corvix::app {

TaskRuntime::TaskRuntime() = default;

TaskRuntime::~TaskRuntime() {
  if (pool_) {
    pool_->stop();
    pool_->join();
  }
}

boost::asio::thread_pool& TaskRuntime::pool() {
  std::call_once(once_, [this] {
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    pool_ = std::make_unique<boost::asio::thread_pool>(workers);
  });
  return *pool_;
}

void TaskRuntime::spawn(std::function<void()> task) {
  boost::asio::post(pool(), std::move(task));
}

boost::asio::any_io_executor TaskRuntime::executor() {
  return pool().get_executor();
}

}  // namespace corvix::app
