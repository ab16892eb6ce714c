/*
 * Tests several small shell pieces with fixed inputs: which URLs the opener accepts, how an invoke
 * call is routed to plug-ins or the command handler under per-window grants, how an invoke message
 * is parsed, how the first image of an icon file becomes RGBA, where the data folder lies under
 * the environment, and that the message page escapes its texts. The Recorder reply collects every
 * answer, so a routing test can check that each call was answered exactly once.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "shell/calls.h"
#include "shell/icon.h"
#include "shell/message_page.h"
#include "shell/paths.h"
#include "shell/permissions.h"

namespace corvix::shell {
namespace {

TEST(OpenerScopeTest, OnlyMailTelAndWebAddresses) {
  const std::pair<const char*, bool> cases[] = {
      {"https://corvix.vrek.dev/descargas", true},
      {"http://127.0.0.1:8080/", true},
      {"HTTPS://EXAMPLE.COM", true},
      {"mailto:ana@example.com", true},
      {"tel:+34600000000", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com", false},
      {"corvix://localhost/index.html", false},
      {"https:example.com", false},
      {"https://", false},
      {"https://example.com/a b", false},
      {"https://example.com/\n", false},
      {"", false},
      {":x", false},
      {"/etc/passwd", false},
  };
  for (const auto& [url, allowed] : cases) EXPECT_EQ(url_in_opener_scope(url), allowed) << url;
}

// Records each answer as 'ok:' plus the JSON text or 'err:' plus the message, in arrival order, so
// a test sees both the kind and the number of answers.
class Recorder : public Reply {
 public:
  void resolve_json(std::string json_text) override { answers.push_back("ok:" + json_text); }
  void reject(std::string text) override { answers.push_back("err:" + text); }
  std::vector<std::string> answers;
};

TEST(RouteCallTest, PluginsNeedAGrantCommandsDoNot) {
  // The 'main' window is granted only open_url of the opener plug-in; open_path, any other window
  // and an unknown plug-in must all be refused with the ACL message.
  const std::vector<PermissionGrant> grants{{"main", {"plugin:opener|open_url"}}};
  Plugins plugins;
  plugins.add({"opener",
               {{"open_url", [](Call& c) { c.reply->resolve_json("\"opened\""); }},
                {"open_path", [](Call& c) { c.reply->resolve_json("\"path\""); }}}});
  std::vector<std::string> handled;
  // Logs every name it is asked about and claims only 'list_projects'; returning false lets
  // route_call answer 'not found', as the mixed-case name shows.
  CommandHandler handler = [&](Call& call) {
    handled.push_back(call.name);
    if (call.name != "list_projects") return false;
    call.reply->resolve_json("[]");
    return true;
  };

  // Routes one call and returns its single answer; the size check catches a call answered twice or
  // not at all.
  auto route = [&](std::string name, std::string window = "main") {
    auto reply = std::make_shared<Recorder>();
    route_call(Call{name, nlohmann::json::object(), reply, window}, grants, plugins, handler);
    EXPECT_EQ(reply->answers.size(), 1u) << name;
    return reply->answers.empty() ? std::string() : reply->answers.front();
  };

  EXPECT_EQ(route("plugin:opener|open_url"), "ok:\"opened\"");
  EXPECT_EQ(route("plugin:opener|open_path"),
            "err:Command plugin:opener|open_path not allowed by ACL");
  EXPECT_EQ(route("plugin:opener|open_url", "other"),
            "err:Command plugin:opener|open_url not allowed by ACL");
  // An unknown plug-in gets the ACL refusal, not 'not found', because no grant names it.
  EXPECT_EQ(route("plugin:nothing|x"), "err:Command plugin:nothing|x not allowed by ACL");
  EXPECT_EQ(route("list_projects"), "ok:[]");
  EXPECT_EQ(route("List_projects"), "err:Command List_projects not found");
  // Plug-in keys never reach the command handler.
  EXPECT_EQ(handled, (std::vector<std::string>{"list_projects", "List_projects"}));
}

// Once the grant passes, a plug-in that lacks the command answers 'not found'; the handler is null
// here, so the plug-in key must be answered without it.
TEST(RouteCallTest, GrantedButUnknownPluginCommandIsNotFound) {
  const std::vector<PermissionGrant> grants{{"main", {"plugin:dialog|message"}}};
  Plugins plugins;
  plugins.add({"dialog", {}});
  auto reply = std::make_shared<Recorder>();
  route_call(Call{"plugin:dialog|message", nlohmann::json::object(), reply, "main"}, grants,
             plugins, nullptr);
  EXPECT_EQ(reply->answers,
            std::vector<std::string>{"err:Command plugin:dialog|message not found"});
}

// Arguments default to an empty object when absent and stay JSON null when given as null, while a
// message marked bytes carries no parsed arguments; anything that is not an object with a string
// name, truncated JSON included, is refused.
TEST(InvokeMessageTest, ReadsNameAndArguments) {
  auto call = parse_invoke_message(R"({"args":{"projectId":5},"name":"list_chats"})");
  ASSERT_TRUE(call.ok());
  EXPECT_EQ(call.value().name, "list_chats");
  EXPECT_EQ(call.value().args, nlohmann::json({{"projectId", 5}}));

  auto bytes = parse_invoke_message(R"({"name":"list_chats","bytes":true})");
  ASSERT_TRUE(bytes.ok());
  EXPECT_FALSE(bytes.value().args.has_value());

  auto no_args = parse_invoke_message(R"({"name":"list_projects"})");
  ASSERT_TRUE(no_args.ok());
  EXPECT_EQ(no_args.value().args, nlohmann::json::object());

  auto null_args = parse_invoke_message(R"({"name":"x","args":null})");
  ASSERT_TRUE(null_args.ok());
  EXPECT_TRUE(null_args.value().args->is_null());

  for (const char* bad : {"", "[]", "null", "{\"name\":5}", "{\"args\":{}}", "{\"name\":\"x\""}) {
    EXPECT_FALSE(parse_invoke_message(bad).ok()) << bad;
  }
}

TEST(IconTest, FirstImageOfTheApplicationIcon) {
  std::ifstream in(CORVIX_ICON_ICO, std::ios::binary);
  const std::vector<std::uint8_t> ico((std::istreambuf_iterator<char>(in)), {});
  auto image = decode_ico_first_image(ico);
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_EQ(image.value().width, 16);
  EXPECT_EQ(image.value().height, 16);
  // 16 by 16 pixels at four bytes each gives 16 × 16 × 4 = 1024 bytes.
  EXPECT_EQ(image.value().rgba.size(), 1024u);

  // Damaged files are refused, never read past their end.
  for (std::size_t keep : {0u, 6u, 21u, 100u, 600u}) {
    // Each cut keeps only the first keep bytes, clamped to the file's size, so the short cuts stop
    // inside the headers and the longer ones before the image data ends.
    const std::vector<std::uint8_t> cut(ico.begin(), ico.begin() + std::min(keep, ico.size()));
    EXPECT_FALSE(decode_ico_first_image(cut).ok()) << keep;
  }
  // Bytes 18 to 21 hold the first directory entry's image offset, so setting the low three to 0xff
  // pushes the offset to at least 0xffffff, far past the file's end.
  auto bad_offset = ico;
  bad_offset[18] = 0xff;
  bad_offset[19] = 0xff;
  bad_offset[20] = 0xff;
  EXPECT_FALSE(decode_ico_first_image(bad_offset).ok());
}

TEST(IconTest, BottomUpBgraRowsBecomeTopDownRgba) {
  // A 1x2 icon: bottom row blue, top row red (BGRA, rows bottom to top).
  std::vector<std::uint8_t> ico = {0,  0, 1, 0, 1,  0,          // header: one image
                                   1,  2, 0, 0, 1,  0, 32, 0,   // 1x2, 32 bits
                                   48, 0, 0, 0, 22, 0, 0,  0};  // size 48, offset 22
  std::vector<std::uint8_t> bmp(40, 0);
  bmp[0] = 40;  // header size
  bmp[4] = 1;   // width
  // The height of 4 for two pixel rows is the icon convention of counting colour rows and mask
  // rows together; the decoder must take half of it to get two rows.
  bmp[8] = 4;   // doubled height
  bmp[14] = 32;
  ico.insert(ico.end(), bmp.begin(), bmp.end());
  // Pixel data: first the bottom row, BGRA (255,0,0,255), then the top row, (0,0,255,128); the
  // expected RGBA lists the top row first, red with alpha 128, then blue with alpha 255.
  ico.insert(ico.end(), {255, 0, 0, 255, 0, 0, 255, 128});
  auto image = decode_ico_first_image(ico);
  ASSERT_TRUE(image.ok()) << image.error();
  EXPECT_EQ(image.value().rgba, (std::vector<std::uint8_t>{255, 0, 0, 128, 0, 0, 255, 255}));
}

// XDG_DATA_HOME is used only when it is absolute and non-empty; otherwise the folder is HOME plus
// '.local/share', with the application id appended in both cases.
TEST(AppDataDirTest, DataHomeThenHome) {
  std::map<std::string, std::string> env;
  // Looks names up in the test's map and gives null for an unset variable, as getenv does.
  EnvLookup lookup = [&](const char* name) -> const char* {
    auto it = env.find(name);
    return it == env.end() ? nullptr : it->second.c_str();
  };
  env = {{"XDG_DATA_HOME", "/data"}, {"HOME", "/home/ana"}};
  EXPECT_EQ(app_data_dir("com.vrek.quillmere", lookup).value(), "/data/com.vrek.quillmere");
  env = {{"XDG_DATA_HOME", "relative/dir"}, {"HOME", "/home/ana"}};
  EXPECT_EQ(app_data_dir("com.vrek.quillmere", lookup).value(),
            "/home/ana/.local/share/com.vrek.quillmere");
  env = {{"XDG_DATA_HOME", ""}, {"HOME", "/home/ana"}};
  EXPECT_EQ(app_data_dir("id", lookup).value(), "/home/ana/.local/share/id");
}

}  // namespace
}  // namespace corvix::shell

namespace corvix::shell {
namespace {

// The title, paragraph and path each hold markup characters; the checks show &, <, > and double
// quotes become entities while UTF-8 letters pass unchanged.
TEST(MessagePage, EveryTextIsEscaped) {
  const std::string html = message_page_html(
      {"<b>T\xc3\xadtulo</b>", {"uno & \"dos\""}, {"/tmp/<script>alert(1)</script>"}});
  EXPECT_NE(html.find("<h1 style=\"font-size: 20px\">&lt;b&gt;T\xc3\xadtulo&lt;/b&gt;</h1>"),
            std::string::npos);
  EXPECT_NE(html.find("<p>uno &amp; &quot;dos&quot;</p>"), std::string::npos);
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_NE(html.find("/tmp/&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
}

}  // namespace
}  // namespace corvix::shell
