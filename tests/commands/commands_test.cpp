// The commands end to end through dispatch_command, over a real workspace database.

#include <gtest/gtest.h>

#include "commands/dispatcher.h"
#include "engine/llama_server.h"
#include "store/database.h"
#include "support.h"

namespace corvix::commands {
namespace {

using nlohmann::json;
using testing::RecordingResponder;

class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = shell_.open();
    ASSERT_TRUE(opened.ok()) << opened.error();
  }

  /// Runs one call and returns its one answer.
  RecordingResponder::Answer call(const std::string& name, std::optional<json> args) {
    auto responder = std::make_shared<RecordingResponder>();
    Invocation invocation{name, std::move(args), responder};
    EXPECT_TRUE(dispatch_command(shell_.context, invocation)) << name;
    shell_.run_runtime();
    auto answers = responder->answers();
    EXPECT_EQ(answers.size(), 1u) << name;
    return answers.empty() ? RecordingResponder::Answer{false, "<no answer>"} : answers.front();
  }

  /// The value of a call that must succeed.
  json value(const std::string& name, json args) {
    auto answer = call(name, std::move(args));
    EXPECT_TRUE(answer.resolved) << name << ": " << answer.text;
    return answer.resolved ? json::parse(answer.text) : json();
  }

  /// The failure text of a call that must fail.
  std::string failure(const std::string& name, std::optional<json> args) {
    auto answer = call(name, std::move(args));
    EXPECT_FALSE(answer.resolved) << name << ": " << answer.text;
    return answer.text;
  }

  std::int64_t new_project() {
    return value("create_project", {{"name", "Proyecto"}})["id"].get<std::int64_t>();
  }

  testing::WorkspaceShell shell_;
};

TEST_F(CommandsTest, CreateChatTitleIsOptionalButMustBeText) {
  const auto project = new_project();
  EXPECT_EQ(value("create_chat", {{"projectId", project}})["title"], "Nuevo chat");
  EXPECT_EQ(value("create_chat", {{"projectId", project}, {"title", nullptr}})["title"],
            "Nuevo chat");
  EXPECT_EQ(failure("create_chat", json{{"projectId", project}, {"title", 5}}),
            "invalid args `title` for command `create_chat`: invalid type: integer `5`, expected "
            "a string");
  EXPECT_EQ(value("list_chats", {{"projectId", project}}).size(), 2u);
}

TEST_F(CommandsTest, ProjectIdMustBeAnInteger) {
  EXPECT_EQ(failure("list_chats", json{{"projectId", "5"}}),
            "invalid args `projectId` for command `list_chats`: invalid type: string \"5\", "
            "expected i64");
  EXPECT_EQ(failure("trash_project", json{{"projectId", 5.5}}),
            "invalid args `projectId` for command `trash_project`: invalid type: floating point "
            "`5.5`, expected i64");
  EXPECT_EQ(value("list_chats", {{"projectId", -1}}), json::array());
  EXPECT_EQ(failure("create_chat", json{{"projectId", -1}}).find("invalid args"),
            std::string::npos);
}

TEST_F(CommandsTest, FirstFailingArgumentInDecodingOrderIsReported) {
  EXPECT_EQ(failure("update_project", json{{"projectId", 1}, {"systemPrompt", ""}}),
            "invalid args `name` for command `update_project`: command update_project missing "
            "required key name");
  EXPECT_EQ(failure("move_chat_to_project", json{{"projectId", "x"}}),
            "invalid args `chatId` for command `move_chat_to_project`: command "
            "move_chat_to_project missing required key chatId");
}

TEST_F(CommandsTest, WorkspaceRoundTripIgnoresExtraKeys) {
  const auto project = new_project();
  const auto chat =
      value("create_chat", {{"projectId", project}, {"unused", {1, 2}}})["id"].get<std::int64_t>();
  const json message =
      value("append_message",
            {{"chatId", chat}, {"role", "user"}, {"content", "Hola"}, {"extra", nullptr}});
  EXPECT_EQ(message["content"], "Hola");
  const json messages = value("get_chat_messages", {{"chatId", chat}});
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], message);

  const json updated =
      value("update_project",
            {{"projectId", project}, {"name", "Otro"}, {"systemPrompt", " s "}, {"memory", ""}});
  EXPECT_EQ(updated["systemPrompt"], " s ");
  EXPECT_EQ(value("trash_chat", {{"chatId", chat}}), "Chat movido a la papelera.");
  const json trash = value("get_trash_contents", json::object());
  ASSERT_EQ(trash["chats"].size(), 1u);
  EXPECT_EQ(trash["chats"][0]["projectName"], "Otro");
  EXPECT_TRUE(value("empty_trash", json::object()).is_string());
  EXPECT_EQ(value("get_trash_contents", json::object())["chats"], json::array());
}

TEST_F(CommandsTest, ServerArgumentsAreCheckedBeforeTheBody) {
  if (engine::locate_sidecar(shell_.context.app).ok())
    GTEST_SKIP() << "a server program is installed";
  const json args = {{"modelPath", (shell_.resources.path() / "m.gguf").string()},
                     {"mmprojPath", nullptr},
                     {"port", 65535},
                     {"ctxSize", 4096},
                     {"nGpuLayers", 0},
                     {"threads", 0}};
  // Accepted arguments reach the body, which cannot find a server program here.
  EXPECT_EQ(failure("start_llama_server", args).find("invalid args"), std::string::npos);
  for (json port : {json(65536), json(-1)}) {
    json bad = args;
    bad["port"] = port;
    EXPECT_EQ(failure("start_llama_server", bad),
              "invalid args `port` for command `start_llama_server`: invalid value: integer `" +
                  port.dump() + "`, expected u16");
  }
  EXPECT_EQ(failure("stop_llama_server", json::object()), "El servidor no estaba en ejecución.");
  // No server is held: the wait for its end answers at once that nothing ended by itself.
  EXPECT_EQ(value("wait_llama_server_exit", {{"serverId", 1}}), json());
  EXPECT_EQ(failure("wait_llama_server_exit", json::object()),
            "invalid args `serverId` for command `wait_llama_server_exit`: command "
            "wait_llama_server_exit missing required key serverId");
}

TEST_F(CommandsTest, MissingManagedStateIsReportedBeforeArguments) {
  ManagedState empty;
  shell_.context.state = &empty;
  EXPECT_EQ(failure("start_llama_server", std::nullopt),
            "state not managed for field `state` on command `start_llama_server`. You must call "
            "`.manage()` before using this command");
  EXPECT_EQ(failure("stop_llama_server", json::object()),
            "state not managed for field `state` on command `stop_llama_server`. You must call "
            "`.manage()` before using this command");
  EXPECT_EQ(failure("rename_chat", json::object()),
            "state not managed for field `pool` on command `rename_chat`. You must call "
            "`.manage()` before using this command");
}

TEST_F(CommandsTest, SettingsTakeAnObjectOrAnArray) {
  const json defaults = value("get_app_settings", json::object());
  EXPECT_EQ(defaults["responseMode"], "fast");
  const json saved = value("update_app_settings", {{"settings", {{"temperature", 0.5}}}});
  EXPECT_EQ(saved["temperature"], 0.5);
  EXPECT_EQ(saved["threads"], 8);
  EXPECT_EQ(
      value("update_app_settings", {{"settings", {"/m", nullptr, {"a"}}}})["recentModelPaths"],
      json::array({"a"}));
  EXPECT_EQ(failure("update_app_settings", json{{"settings", "x"}}),
            "invalid args `settings` for command `update_app_settings`: invalid type: string "
            "\"x\", expected struct AppSettings");
  EXPECT_EQ(failure("update_app_settings", json{{"settings", {{"threads", -1.5}}}}),
            "invalid args `settings` for command `update_app_settings`: invalid type: floating "
            "point `-1.5`, expected i64");
  EXPECT_EQ(value("get_app_settings", json::object())["modelsDirectory"], "/m");
}

TEST_F(CommandsTest, SystemInfoAndModelScan) {
  const json info = value("get_system_info", json::object());
  ASSERT_TRUE(info.is_string());
  EXPECT_TRUE(json::parse(info.get<std::string>()).contains("total_ram_gb"));

  EXPECT_EQ(value("scan_gguf_models", {{"folderPath", shell_.resources.path().string()}}),
            json::array());
  EXPECT_EQ(
      failure("scan_gguf_models", json{{"folderPath", (shell_.resources.path() / "no").string()}}),
      "Ruta invalida o no es un directorio");
}

}  // namespace
}  // namespace corvix::commands
