// The llama-server test double answers as a real server does; other tests depend on it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include "engine/process.h"
#include "llama_test_support.h"

namespace corvix::engine {
namespace {

using namespace std::chrono_literals;
using testing::Answer;
using testing::call;
using ::testing::ElementsAre;
using testing::eventually;
using ::testing::HasSubstr;
using testing::TempDir;
using testing::write_file;
using json = nlohmann::json;
namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

/// The data of each server-sent event of a streamed body.
std::vector<std::string> events(const std::string& body) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < body.size()) {
    const std::size_t end = body.find("\n\n", at);
    EXPECT_NE(end, std::string::npos) << "an event must end with a blank line";
    if (end == std::string::npos) break;
    const std::string line = body.substr(at, end - at);
    EXPECT_EQ(line.rfind("data: ", 0), 0u) << line;
    out.push_back(line.substr(6));
    at = end + 2;
  }
  return out;
}

const std::string kChat = R"({"stream":true,"messages":[{"role":"user","content":"hola"}]})";

/// Runs the double on a free port with the given variables.
class Double {
 public:
  using Env = std::vector<std::pair<std::string, std::string>>;

  explicit Double(Env env, bool wait_ready = true, std::vector<std::string> extra_args = {})
      : port_(testing::free_port()) {
    write_file(model_, "GGUF");
    ProcessCommand command;
    command.program = CORVIX_LLAMA_DOUBLE;
    command.args = {"-m",   model_.string(), "--port",           std::to_string(port_),
                    "-c",   "1024",          "--unknown-switch", "--some-option",
                    "value"};
    command.args.insert(command.args.end(), extra_args.begin(), extra_args.end());
    command.env = std::move(env);
    auto spawned = ChildProcess::spawn(command);
    EXPECT_TRUE(spawned);
    if (spawned) process_.emplace(std::move(spawned).value());
    EXPECT_TRUE(eventually([&] {
      try {
        const unsigned status = call(port_, http::verb::get, "/health").status;
        return wait_ready ? status == 200 : status != 0;
      } catch (const std::exception&) {
        return false;
      }
    }));
  }

  std::uint16_t port() const { return port_; }
  ChildProcess& process() { return *process_; }
  const fs::path& model() const { return model_; }

 private:
  TempDir dir_;
  fs::path model_ = dir_.path() / "modelo.gguf";
  std::uint16_t port_;
  std::optional<ChildProcess> process_;
};

TEST(LlamaDouble, StreamsPiecesAsServerSentEvents) {
  Double server(
      Double::Env{{"LLAMA_DOUBLE_REPLY_JSON",
                   R"({"pieces":["Hola",{"reasoning_content":"pienso"},{"content":" mundo"}]})"}});
  const Answer answer = call(server.port(), http::verb::post, "/v1/chat/completions", kChat,
                             {{"Origin", "corvix://localhost"}});
  EXPECT_TRUE(answer.complete);
  EXPECT_EQ(answer.status, 200u);
  EXPECT_EQ(answer.header("Content-Type"), "text/event-stream");
  EXPECT_EQ(answer.header("Access-Control-Allow-Origin"), "corvix://localhost");

  const auto data = events(answer.body);
  ASSERT_EQ(data.size(), 5u);
  std::vector<json> deltas;
  for (std::size_t i = 0; i < 3; ++i) {
    const json chunk = json::parse(data[i]);
    EXPECT_EQ(chunk["object"], "chat.completion.chunk");
    EXPECT_TRUE(chunk["choices"][0]["finish_reason"].is_null());
    EXPECT_FALSE(chunk["choices"][0]["delta"].contains("role"));
    deltas.push_back(chunk["choices"][0]["delta"]);
  }
  EXPECT_EQ(deltas[0], json({{"content", "Hola"}}));
  EXPECT_EQ(deltas[1], json({{"reasoning_content", "pienso"}}));
  EXPECT_EQ(deltas[2], json({{"content", " mundo"}}));
  const json last = json::parse(data[3]);
  EXPECT_EQ(last["choices"][0]["finish_reason"], "stop");
  EXPECT_EQ(last["choices"][0]["delta"], json::object());
  EXPECT_EQ(last["usage"]["completion_tokens"], 3);
  EXPECT_EQ(data[4], "[DONE]");
}

TEST(LlamaDouble, AnswersTurnByTurnFromTheScript) {
  Double server(Double::Env{{"LLAMA_DOUBLE_REPLY_JSON",
                             R"([{"pieces":["uno"]},
                      {"status":400,"body":{"error":{"code":400,"message":"no","type":"invalid_request_error"}}},
                      {"pieces":["a","b","c"],"cut_after":1},
                      {"pieces":["Hola"," mundo",{"reasoning_content":"idea"}]}])"}});
  const auto port = server.port();
  Answer first = call(port, http::verb::post, "/v1/chat/completions", kChat);
  EXPECT_THAT(first.body, HasSubstr(R"("content":"uno")"));

  Answer failed = call(port, http::verb::post, "/v1/chat/completions", kChat);
  EXPECT_EQ(failed.status, 400u);
  EXPECT_EQ(json::parse(failed.body)["error"]["message"], "no");

  Answer cut = call(port, http::verb::post, "/v1/chat/completions", kChat);
  EXPECT_FALSE(cut.complete);
  EXPECT_THAT(cut.body, HasSubstr(R"("content":"a")"));
  EXPECT_THAT(cut.body, ::testing::Not(HasSubstr("[DONE]")));

  // Not streamed: one chat.completion; the last script entry repeats.
  for (int i = 0; i < 2; ++i) {
    Answer whole = call(port, http::verb::post, "/v1/chat/completions",
                        R"({"messages":[{"role":"user","content":"hola"}]})");
    ASSERT_EQ(whole.status, 200u);
    const json body = json::parse(whole.body);
    EXPECT_EQ(body["object"], "chat.completion");
    EXPECT_EQ(body["choices"][0]["message"]["content"], "Hola mundo");
    EXPECT_EQ(body["choices"][0]["message"]["reasoning_content"], "idea");
    EXPECT_EQ(body["choices"][0]["finish_reason"], "stop");
  }
}

TEST(LlamaDouble, RefusesWhatARealServerRefuses) {
  Double server(Double::Env{});
  struct Case {
    http::verb verb;
    const char* target;
    const char* body;
    unsigned status;
    const char* type;
  };
  const Case cases[] = {
      {http::verb::post, "/v1/chat/completions", "esto no es json", 500, "server_error"},
      {http::verb::post, "/v1/chat/completions", R"({"stream":true})", 400,
       "invalid_request_error"},
      {http::verb::get, "/nada", "", 404, "not_found_error"},
  };
  for (const auto& c : cases) {
    const Answer answer = call(server.port(), c.verb, c.target, c.body);
    EXPECT_EQ(answer.status, c.status) << c.target;
    EXPECT_THAT(answer.header("Content-Type"), HasSubstr("application/json"));
    const json body = json::parse(answer.body);
    EXPECT_EQ(body["error"]["code"], c.status);
    EXPECT_EQ(body["error"]["type"], c.type);
  }
}

TEST(LlamaDouble, LoadsThenAnswersReadinessAndModels) {
  Double server(Double::Env{{"LLAMA_DOUBLE_LOAD_MS", "2000"}}, false);
  const Answer loading = call(server.port(), http::verb::get, "/health");
  EXPECT_EQ(loading.status, 503u);
  EXPECT_EQ(loading.body,
            R"({"error":{"code":503,"message":"Loading model","type":"unavailable_error"}})");
  EXPECT_EQ(call(server.port(), http::verb::get, "/v1/models").status, 503u);

  ASSERT_TRUE(
      eventually([&] { return call(server.port(), http::verb::get, "/health").status == 200; }));
  EXPECT_EQ(call(server.port(), http::verb::get, "/health").body, R"({"status":"ok"})");
  const json models = json::parse(call(server.port(), http::verb::get, "/v1/models").body);
  EXPECT_EQ(models["data"][0]["id"], server.model().string());
}

TEST(LlamaDouble, AllowsCrossOriginCallsLikeARealServer) {
  Double server(Double::Env{{"LLAMA_DOUBLE_NEVER_READY", "1"}},
                false);  // preflights pass while loading
  const Answer preflight = call(server.port(), http::verb::options, "/v1/chat/completions", "",
                                {{"Origin", "corvix://localhost"},
                                 {"Access-Control-Request-Method", "POST"},
                                 {"Access-Control-Request-Headers", "authorization,content-type"}});
  EXPECT_EQ(preflight.status, 200u);
  EXPECT_EQ(preflight.header("Access-Control-Allow-Origin"), "corvix://localhost");
  EXPECT_EQ(preflight.header("Access-Control-Allow-Methods"), "GET, POST");
  EXPECT_EQ(preflight.header("Access-Control-Allow-Headers"), "*");
  EXPECT_EQ(
      call(server.port(), http::verb::get, "/health").headers.count("Access-Control-Allow-Origin"),
      0u);
}

TEST(LlamaDouble, ChecksTheKeyLikeARealServer) {
  // The key comes from the command line or from LLAMA_API_KEY; without one nothing is checked.
  // The readiness and model-list paths stay open, and so do preflights.
  Double by_args(Double::Env{}, true, {"--api-key", "clave"});
  Double by_env(Double::Env{{"LLAMA_API_KEY", "clave"}});
  Double without(Double::Env{});
  const std::string invalid =
      R"({"error":{"code":401,"message":"Invalid API Key","type":"authentication_error"}})";
  struct Case {
    http::verb verb;
    const char* target;
    std::optional<std::string> authorization;
    unsigned with_key;
    unsigned without_key;
  };
  const Case cases[] = {
      {http::verb::post, "/v1/chat/completions", std::nullopt, 401, 200},
      {http::verb::post, "/v1/chat/completions", "Bearer clave", 200, 200},
      {http::verb::post, "/v1/chat/completions", "Bearer otra", 401, 200},
      {http::verb::post, "/v1/chat/completions", "bearer clave", 401, 200},
      {http::verb::post, "/v1/chat/completions", "clave", 401, 200},
      {http::verb::post, "/chat/completions", "Bearer clave2", 401, 200},
      {http::verb::get, "/props", std::nullopt, 401, 200},
      {http::verb::get, "/props", "Bearer clave", 200, 200},
      {http::verb::get, "/slots", std::nullopt, 401, 404},
      {http::verb::get, "/health", std::nullopt, 200, 200},
      {http::verb::get, "/v1/health", "Bearer otra", 200, 200},
      {http::verb::get, "/v1/models", std::nullopt, 200, 200},
      {http::verb::get, "/models", std::nullopt, 200, 200},
      {http::verb::options, "/v1/chat/completions", std::nullopt, 200, 200},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> headers{{"Origin", "corvix://localhost"}};
    if (c.authorization) headers["Authorization"] = *c.authorization;
    const std::string body = c.verb == http::verb::post ? kChat : "";
    for (Double* server : {&by_args, &by_env, &without}) {
      const unsigned expected = server == &without ? c.without_key : c.with_key;
      const Answer answer = call(server->port(), c.verb, c.target, body, headers);
      SCOPED_TRACE(std::string(c.target) + " " + c.authorization.value_or("(none)") +
                   (server == &by_args  ? " key by args"
                    : server == &by_env ? " key by env"
                                        : " no key"));
      EXPECT_EQ(answer.status, expected);
      EXPECT_EQ(answer.header("Access-Control-Allow-Origin"), "corvix://localhost");
      if (expected == 401) {
        EXPECT_EQ(answer.body, invalid);
        EXPECT_THAT(answer.header("Content-Type"), HasSubstr("application/json"));
      }
    }
  }
}

TEST(LlamaDouble, LogsEveryRequest) {
  TempDir dir;
  const fs::path log = dir.path() / "requests.jsonl";
  Double server(Double::Env{{"LLAMA_DOUBLE_REQUEST_LOG", log.string()}});
  call(server.port(), http::verb::post, "/v1/chat/completions?x=1", kChat,
       {{"Authorization", "Bearer clave"}});
  const auto records = testing::read_json_lines(log);
  ASSERT_FALSE(records.empty());
  const json& last = records.back();
  EXPECT_EQ(last["method"], "POST");
  EXPECT_EQ(last["path"], "/v1/chat/completions?x=1");
  EXPECT_EQ(last["headers"]["Authorization"], "Bearer clave");
  EXPECT_EQ(last["body"], kChat);
}

TEST(LlamaDouble, ServesSeveralConnectionsAtOnceAndEndsOnSigterm) {
  TempDir dir;
  const fs::path log = dir.path() / "requests.jsonl";
  Double server(Double::Env{{"LLAMA_DOUBLE_REPLY_JSON", R"({"pieces":["a","b"],"delay_ms":3000})"},
                            {"LLAMA_DOUBLE_REQUEST_LOG", log.string()}});
  std::atomic<bool> slow_done = false;
  std::thread slow([&] {
    EXPECT_THAT(call(server.port(), http::verb::post, "/v1/chat/completions", kChat).body,
                HasSubstr("[DONE]"));
    slow_done = true;
  });
  // The slow answer is under way once its request is logged.
  EXPECT_TRUE(eventually([&] {
    for (const auto& line : testing::read_lines(log)) {
      if (line.find("\"/v1/chat/completions\"") != std::string::npos) return true;
    }
    return false;
  }));
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(call(server.port(), http::verb::get, "/health").status, 200u);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
  EXPECT_FALSE(slow_done) << "the health answer waited for the slow one";
  slow.join();

  ::kill(server.process().id(), SIGTERM);
  std::optional<std::uint32_t> code;
  ASSERT_TRUE(eventually([&] {
    code = server.process().try_wait().value();
    return code.has_value();
  }));
  EXPECT_EQ(*code, 0u);
}

}  // namespace
}  // namespace corvix::engine
