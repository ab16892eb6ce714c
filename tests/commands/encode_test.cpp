#include "commands/encode.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "support.h"

namespace corvix::commands {
namespace {

using testing::RecordingResponder;

TEST(Encode, TextBecomesAJsonString) {
  RecordingResponder responder;
  encode_text_result(responder, "{\"totalMemoryGb\":1.0}\n");
  ASSERT_EQ(responder.answers().size(), 1u);
  EXPECT_EQ(responder.answers()[0].text, R"("{\"totalMemoryGb\":1.0}\n")");
}

TEST(Encode, AStartedServerGivesThePageItsPortKeyAndNumber) {
  RecordingResponder responder;
  encode_server_link_result(responder, {41234, "0a1b", 7});
  ASSERT_EQ(responder.answers().size(), 1u);
  EXPECT_EQ(responder.answers()[0].text,
            R"({"message":"Servidor iniciado correctamente.","port":41234,"apiKey":"0a1b",)"
            R"("serverId":7})");
}

TEST(Encode, RecordsAreCompactAndAFailingWriterRejects) {
  RecordingResponder responder;
  encode_chat_list_result(responder, {store::Chat{1, 2, "t", "a", "b", 0}});
  resolve_with(responder, [](std::string&) { throw std::runtime_error("broken"); });
  answer(responder, Result<store::Project>(Failure{"Failed to load project: x"}),
         &encode_project_result);
  const auto answers = responder.answers();
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(
      answers[0].text,
      R"([{"id":1,"projectId":2,"title":"t","createdAt":"a","updatedAt":"b","messageCount":0}])");
  EXPECT_FALSE(answers[1].resolved);
  EXPECT_EQ(answers[1].text, "JSON error: broken");
  EXPECT_FALSE(answers[2].resolved);
  EXPECT_EQ(answers[2].text, "Failed to load project: x");
}

TEST(Encode, AModelScanIsAListUnlessItWasCut) {
  RecordingResponder responder;
  engine::ModelScan scan;
  scan.models.push_back({"m.gguf", "/m/m.gguf", 0.0, "m.gguf", std::nullopt, std::nullopt, false});
  encode_model_scan_result(responder, scan);
  scan.cut = true;
  encode_model_scan_result(responder, scan);
  const auto answers = responder.answers();
  ASSERT_EQ(answers.size(), 2u);
  const std::string model =
      R"({"name":"m.gguf","path":"/m/m.gguf","size_gb":0.0,"relativePath":"m.gguf",)"
      R"("mmprojPath":null,"mmprojRelativePath":null,"hasVision":false})";
  EXPECT_EQ(answers[0].text, "[" + model + "]");
  EXPECT_EQ(answers[1].text, R"({"models":[)" + model + R"(],"cut":true})");
}

}  // namespace
}  // namespace corvix::commands
