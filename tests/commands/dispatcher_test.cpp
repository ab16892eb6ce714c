#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <utility>

#include "support.h"

namespace corvix::commands {
namespace {

using nlohmann::json;
using testing::RecordingResponder;

/// A shell without any managed value; tasks are queued and run when the test says so.
class DispatcherTest : public ::testing::Test {
 protected:
  CommandContext context() {
    return {&state_,
            [this](std::function<void()> task) { tasks_.push_back(std::move(task)); },
            executor_,
            {}};
  }

  /// Dispatches one call and returns its responder; `handled` receives dispatch_command's answer.
  std::shared_ptr<RecordingResponder> call(std::string name, std::optional<json> args,
                                           bool* handled = nullptr) {
    auto responder = std::make_shared<RecordingResponder>();
    Invocation invocation{std::move(name), std::move(args), responder};
    const bool was_handled = dispatch_command(context(), invocation);
    if (handled) *handled = was_handled;
    return responder;
  }

  void run_tasks() {
    auto tasks = std::move(tasks_);
    tasks_.clear();
    for (auto& task : tasks) task();
  }

  /// The one answer of a call, after running any queued task.
  RecordingResponder::Answer only_answer(const RecordingResponder& responder) {
    run_tasks();
    auto answers = responder.answers();
    EXPECT_EQ(answers.size(), 1u);
    return answers.empty() ? RecordingResponder::Answer{false, "<no answer>"} : answers.front();
  }

  ManagedState state_;
  std::vector<std::function<void()>> tasks_;
  boost::asio::any_io_executor executor_;  // none unless a test lends one
};

TEST_F(DispatcherTest, OnlyExactNamesAreHandled) {
  for (const char* name : {"Greet", "greet ", " greet", "GET_APP_SETTINGS", "list_project", "",
                           "list_projectsx", "plugin:dialog|open"}) {
    bool handled = true;
    auto responder = call(name, json{{"name", "Ana"}}, &handled);
    run_tasks();
    EXPECT_FALSE(handled) << name;
    EXPECT_TRUE(responder->answers().empty()) << name;
  }
}

TEST_F(DispatcherTest, GreetAnswersAtOnceWithTheName) {
  bool handled = false;
  auto responder = call("greet", json{{"name", "Ana"}, {"extra", 1}}, &handled);
  EXPECT_TRUE(handled);
  EXPECT_TRUE(tasks_.empty());
  auto answers = responder->answers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].resolved);
  EXPECT_EQ(json::parse(answers[0].text), "Hello, Ana! You've been greeted from the native side!");
}

TEST_F(DispatcherTest, TaskCommandsAnswerOnlyFromTheirTask) {
  // The folder scan too: a large tree must not hold the window.
  for (const auto& [name, args] :
       {std::pair{"list_projects", json::object()},
        std::pair{"scan_gguf_models", json{{"folderPath", "/no/such"}}}}) {
    SCOPED_TRACE(name);
    bool handled = false;
    auto responder = call(name, args, &handled);
    EXPECT_TRUE(handled);
    EXPECT_TRUE(responder->answers().empty());
    ASSERT_EQ(tasks_.size(), 1u);
    EXPECT_FALSE(only_answer(*responder).resolved);
  }
}

TEST_F(DispatcherTest, TheServerStartRunsOnTheRuntimesExecutorWhenOneIsLent) {
  const std::string unmanaged =
      "state not managed for field `state` on command `start_llama_server`. You must call "
      "`.manage()` before using this command";
  // Without an executor the start is an ordinary task.
  auto as_task = call("start_llama_server", json::object());
  EXPECT_EQ(tasks_.size(), 1u);
  EXPECT_EQ(only_answer(*as_task).text, unmanaged);

  // With one, it is posted there, and answered once the runtime has run it.
  boost::asio::io_context runtime;
  executor_ = runtime.get_executor();
  bool handled = false;
  auto responder = call("start_llama_server", json::object(), &handled);
  EXPECT_TRUE(handled);
  EXPECT_TRUE(tasks_.empty());
  EXPECT_TRUE(responder->answers().empty());
  runtime.run();
  auto answers = responder->answers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0].resolved);
  EXPECT_EQ(answers[0].text, unmanaged);
  executor_ = {};
}

TEST_F(DispatcherTest, DecodingFailuresRejectWithTheirText) {
  struct Case {
    const char* name;
    std::optional<json> args;
    const char* text;
  };
  const Case cases[] = {
      {"greet", std::nullopt,
       "invalid args `name` for command `greet`: command greet expected a value for key name but "
       "the IPC call used a bytes payload"},
      {"greet", json{{"name", nullptr}},
       "invalid args `name` for command `greet`: invalid type: null, expected a string"},
      {"scan_gguf_models", json::array(),
       "invalid args `folderPath` for command `scan_gguf_models`: command scan_gguf_models "
       "missing required key folderPath"},
      {"list_projects", json::object(),
       "state not managed for field `pool` on command `list_projects`. You must call "
       "`.manage()` before using this command"},
      {"update_app_settings", std::nullopt,
       "state not managed for field `pool` on command `update_app_settings`. You must call "
       "`.manage()` before using this command"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = only_answer(*call(c.name, c.args));
    EXPECT_FALSE(answer.resolved);
    EXPECT_EQ(answer.text, c.text);
  }
}

}  // namespace
}  // namespace corvix::commands
