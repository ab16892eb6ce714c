#include "engine/model_scan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace corvix::engine {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::Optional;

constexpr char kInvalidFolder[] = "Ruta invalida o no es un directorio";

TEST(ModelNames, GgufAndProjectorTests) {
  struct Case {
    std::string path;
    bool gguf;
    bool mmproj;
  };
  const std::vector<Case> cases = {
      {"m/model.gguf", true, false},
      {"model.GGUF", true, false},
      {"model.Gguf", true, false},
      {"model.gguf.part", false, false},
      {".gguf", false, false},
      {"dir/.gguf", false, false},
      {"..gguf", true, false},
      {"model", false, false},
      {"model.ggu", false, false},
      {"model.gguff", false, false},
      {"MMPROJ-vision.GGUF", true, true},
      {"mmproj.gguf", true, true},
      {"vision-mmproj.gguf", true, false},
      {"mmproj", false, false},
      {"mmproj.bin", false, false},
      {"mmpro.gguf", true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_gguf(c.path), c.gguf) << c.path;
    EXPECT_EQ(is_mmproj(c.path), c.mmproj) << c.path;
  }
}

TEST(ModelNames, LowerFileNameIsFullUnicode) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a/B/MODEL.GGUF", "model.gguf"},
      {"models/Sub/", "sub"},
      {"/", ""},
      {"a/..", ""},
      {"", ""},
      {"ÀÉÑ-Ω.gguf", "àéñ-ω.gguf"},
      {"\u0130stanbul", "i\u0307stanbul"},                 // one letter becomes two code points
      {"\u212A.gguf", "k.gguf"},                           // Kelvin sign lower-cases to ASCII k
      {"\u039F\u0394\u039F\u03A3-1.gguf", "οδος-1.gguf"},  // word-final sigma
      {"\u039F\u0394\u039F\u03A3.gguf", "οδοσ.gguf"},      // "." joins words: not final
      {"\u03A3\u0391", "σα"},                              // a sigma that starts a word
      {"\xff\xfeX.gguf", "\uFFFD\uFFFDx.gguf"},            // bytes that are not UTF-8
      {"\xe0\x80X", "\uFFFD\uFFFDx"},
  };
  for (const auto& [path, lower] : cases) EXPECT_EQ(lower_file_name(path), lower) << path;
}

TEST(ModelNames, ProjectorScore) {
  struct Case {
    std::string model;
    std::string candidate;
    std::size_t score;
  };
  const std::vector<Case> cases = {
      {"Qwen2.5-VL-7B-Instruct-Q4_K_M.gguf", "mmproj-Qwen2.5-VL-7B-Instruct-f16.gguf", 13},
      {"d/Qwen2.5-VL-7B-Instruct-Q4_K_M.gguf", "d/mmproj-model-f16.gguf", 0},
      // Quantisation tags and common format words never count.
      {"gemma-Q8KM-bf16-fp16-int8-mlx.gguf", "mmproj-gemma-q8km-bf16-fp16-int8-mlx.gguf", 5},
      // A token found twice in the model's name counts twice.
      {"llava-llava.gguf", "mmproj-LLAVA.gguf", 10},
      // Non-ASCII characters separate tokens; the projector's name is lower-cased fully.
      {"kelvin\u00e9scala.gguf", "mmproj-\u212Aelvin-Scala.gguf", 11},
      {"model.gguf", ".gguf", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mmproj_score(c.model, c.candidate), c.score) << c.model << " / " << c.candidate;
  }
}

TEST(ModelNames, BestProjectorKeepsTheLastOfTheHighest) {
  EXPECT_EQ(best_mmproj({}), std::nullopt);
  EXPECT_THAT(best_mmproj({{"a", 0}, {"b", 0}}), Optional(std::string("b")));
  EXPECT_THAT(best_mmproj({{"a", 13}, {"b", 0}, {"c", 5}}), Optional(std::string("a")));
  EXPECT_THAT(best_mmproj({{"a", 4}, {"b", 7}, {"c", 7}, {"d", 1}}), Optional(std::string("c")));
}

TEST(ModelJson, KeysInOrderAndNullsWritten) {
  GgufModel unpaired{"zero.gguf",  "/m/zero.gguf", 0.0,  "zero.gguf",
                     std::nullopt, std::nullopt,   false};
  std::string out;
  serialize_gguf_model(out, unpaired);
  EXPECT_EQ(out,
            R"({"name":"zero.gguf","path":"/m/zero.gguf","size_gb":0.0,"relativePath":"zero.gguf",)"
            R"("mmprojPath":null,"mmprojRelativePath":null,"hasVision":false})");

  GgufModel paired{"a \"b\".gguf",     "/m/s/a \"b\".gguf", 4.368439296, "s/a \"b\".gguf",
                   "/m/s/mmproj.gguf", "s/mmproj.gguf",     true};
  out.clear();
  serialize_gguf_model(out, paired);
  EXPECT_EQ(out, R"({"name":"a \"b\".gguf","path":"/m/s/a \"b\".gguf","size_gb":4.368439296,)"
                 R"("relativePath":"s/a \"b\".gguf","mmprojPath":"/m/s/mmproj.gguf",)"
                 R"("mmprojRelativePath":"s/mmproj.gguf","hasVision":true})");
}

/// A scratch folder tree, removed at the end of the test.
class ScanTest : public ::testing::Test {
 protected:
  /// Creates the file `relative` below the root with `size` bytes, and its folders.
  void file(const std::string& relative, std::size_t size = 1) {
    const fs::path path = fs::path(root_) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path) << std::string(size, 'x');
  }

  void link(const std::string& target, const std::string& relative) {
    fs::create_symlink(target, fs::path(root_) / relative);
  }

  std::vector<GgufModel> scan(const std::string& folder) {
    auto result = scan_gguf_models(folder);
    EXPECT_TRUE(result.ok()) << result.error();
    if (!result) return {};
    EXPECT_FALSE(result.value().cut);
    return result.value().models;
  }

  static std::vector<std::string> relative_paths(const std::vector<GgufModel>& models) {
    std::vector<std::string> out;
    for (const auto& m : models) out.push_back(m.relative_path);
    return out;
  }

  test_support::TempDir dir_{"corvix-scan"};
  const std::string root_ = dir_.path().string();
};

TEST_F(ScanTest, ListsModelsOfEveryFolderInByteOrder) {
  file("a.gguf", 1500);
  file("B/x.gguf");
  file("sub/deep/m.gguf");
  file("model.GGUF");
  file("zero.gguf", 0);
  file("notes.txt");
  file("model.gguf.part");
  file(".gguf");
  file("sub/only/mmproj-lonely.gguf");  // a projector alone is no model
  ::mkfifo((root_ + "/pipe.gguf").c_str(), 0600);
  link("a.gguf", "linked.gguf");  // links to files are followed
  link("missing.gguf", "dangling.gguf");

  const auto models = scan(root_);
  EXPECT_THAT(relative_paths(models), ElementsAre("B/x.gguf", "a.gguf", "linked.gguf", "model.GGUF",
                                                  "sub/deep/m.gguf", "zero.gguf"));
  EXPECT_EQ(models[1].name, "a.gguf");
  EXPECT_EQ(models[1].path, root_ + "/a.gguf");
  EXPECT_DOUBLE_EQ(models[1].size_gb, 1500 / 1e9);
  EXPECT_EQ(models[4].name, "m.gguf");
  EXPECT_EQ(models[4].path, root_ + "/sub/deep/m.gguf");
  EXPECT_EQ(models[5].size_gb, 0.0);
  for (const auto& m : models) {
    EXPECT_FALSE(m.has_vision);
    EXPECT_EQ(m.mmproj_path, std::nullopt);
  }
}

TEST_F(ScanTest, PathsKeepTheFolderAsWritten) {
  file("sub/m.gguf");
  file("sub/mmproj-v.gguf");
  file("top.gguf");
  for (const std::string& written :
       std::vector<std::string>{root_, root_ + "/", root_ + "//", root_ + "/./sub/.."}) {
    const std::string prefix = written.back() == '/' ? written : written + "/";
    const auto models = scan(written);
    ASSERT_THAT(relative_paths(models), ElementsAre("sub/m.gguf", "top.gguf")) << written;
    EXPECT_EQ(models[0].path, prefix + "sub/m.gguf");
    EXPECT_EQ(models[1].path, prefix + "top.gguf");
    EXPECT_THAT(models[0].mmproj_path, Optional(prefix + "sub/mmproj-v.gguf"));
    EXPECT_THAT(models[0].mmproj_relative_path, Optional(std::string("sub/mmproj-v.gguf")));
  }
}

TEST_F(ScanTest, PairsProjectorsOfTheModelsOwnFolder) {
  // One projector serves every model beside it, whatever its name.
  file("one/first.gguf");
  file("one/second.gguf");
  file("one/MMPROJ-unrelated.GGUF");
  // A projector in a sub-folder is not paired.
  file("two/model.gguf");
  file("two/nested/mmproj-model.gguf");
  // Several projectors: the best score wins, even over one that sorts later.
  file("qwen/Qwen2.5-VL-7B-Instruct-Q4_K_M.gguf");
  file("qwen/mmproj-model-f16.gguf");
  file("qwen/mmproj-Qwen2.5-VL-7B-Instruct-f16.gguf");
  file("qwen/mmproj-zzz.gguf");
  // All scores 0: the last after lower-casing wins.
  file("tie/llama.gguf");
  file("tie/mmproj-a.gguf");
  file("tie/MMPROJ-b.gguf");
  // Only regular files are candidates.
  file("dirs/model.gguf");
  fs::create_directories(root_ + "/dirs/mmproj-folder.gguf");

  const auto models = scan(root_);
  std::map<std::string, std::optional<std::string>> paired;
  for (const auto& m : models) {
    EXPECT_EQ(m.has_vision, m.mmproj_path.has_value());
    if (m.mmproj_path) {
      EXPECT_EQ(*m.mmproj_path, root_ + "/" + *m.mmproj_relative_path);
    }
    paired[m.relative_path] = m.mmproj_relative_path;
  }
  const std::map<std::string, std::optional<std::string>> expected = {
      {"dirs/model.gguf", std::nullopt},
      {"one/first.gguf", "one/MMPROJ-unrelated.GGUF"},
      {"one/second.gguf", "one/MMPROJ-unrelated.GGUF"},
      {"qwen/Qwen2.5-VL-7B-Instruct-Q4_K_M.gguf", "qwen/mmproj-Qwen2.5-VL-7B-Instruct-f16.gguf"},
      {"tie/llama.gguf", "tie/MMPROJ-b.gguf"},
      {"two/model.gguf", std::nullopt},
  };
  EXPECT_EQ(paired, expected);
}

/// One model of a scan's answer: where it lies, its length, where its projector lies.
struct Row {
  std::string relative_path;
  std::uint64_t bytes;
  std::optional<std::string> projector;
  bool operator==(const Row&) const = default;
  friend void PrintTo(const Row& row, std::ostream* out) {
    *out << row.relative_path << " (" << row.bytes << " B) -> " << row.projector.value_or("-");
  }
};

TEST_F(ScanTest, AWholeTreeGivesTheSameAnswerAsEver) {
  // Projectors in several folders, models at several depths, mixed letter case, links, and a
  // folder reached twice (through the link alias, walked only under its real name): the scan's
  // whole answer, as the page receives it, stays exactly this.
  file("Zeta-7B-Q4_K_M.gguf", 7);
  file("mmproj-zeta-7b-f16.gguf", 3);
  file("MMPROJ-Other.GGUF");
  file("alpha.GGUF", 12);
  file("notes.txt");
  file("Vision/Qwen2.5-VL-7B-Instruct-Q4_K_M.gguf", 21);
  file("Vision/qwen2.5-vl-7b-instruct-q8_0.GGUF", 22);
  file("Vision/mmproj-Qwen2.5-VL-7B-Instruct-f16.gguf");
  file("Vision/mmproj-model-f16.gguf");
  file("Vision/Llama-3-8B.gguf");
  file("Vision/deep/nested/Llama-3-8B.gguf", 5);
  file("Vision/deep/Gemma-2B.gguf", 4);
  file("Vision/deep/mmproj-only.gguf");
  file("b/Model-X.gguf");
  file("b/mmproj-a.gguf");
  file("b/MMPROJ-b.gguf");
  file("b/mmproj-z.gguf/inner.gguf");  // a folder named like a projector is walked, not paired
  file("B/x.gguf");
  file("c/model-c.gguf");
  link("../Vision/mmproj-model-f16.gguf", "c/mmproj-link.gguf");
  file("lonely/mmproj-alone.gguf");
  link("Vision/deep", "alias");

  const std::vector<Row> expected = {
      {"B/x.gguf", 1, std::nullopt},
      {"Vision/Llama-3-8B.gguf", 1, "Vision/mmproj-Qwen2.5-VL-7B-Instruct-f16.gguf"},
      {"Vision/Qwen2.5-VL-7B-Instruct-Q4_K_M.gguf", 21,
       "Vision/mmproj-Qwen2.5-VL-7B-Instruct-f16.gguf"},
      {"Vision/deep/Gemma-2B.gguf", 4, "Vision/deep/mmproj-only.gguf"},
      {"Vision/deep/nested/Llama-3-8B.gguf", 5, std::nullopt},
      {"Vision/qwen2.5-vl-7b-instruct-q8_0.GGUF", 22,
       "Vision/mmproj-Qwen2.5-VL-7B-Instruct-f16.gguf"},
      {"Zeta-7B-Q4_K_M.gguf", 7, "mmproj-zeta-7b-f16.gguf"},
      {"alpha.GGUF", 12, "mmproj-zeta-7b-f16.gguf"},
      {"b/Model-X.gguf", 1, "b/MMPROJ-b.gguf"},
      {"b/mmproj-z.gguf/inner.gguf", 1, std::nullopt},
      {"c/model-c.gguf", 1, "c/mmproj-link.gguf"},
  };

  const auto models = scan(root_);
  std::vector<Row> rows;
  for (const auto& m : models) {
    rows.push_back({m.relative_path, static_cast<std::uint64_t>(std::llround(m.size_gb * 1e9)),
                    m.mmproj_relative_path});
    // Everything else the page receives follows from the row.
    EXPECT_EQ(m.path, root_ + "/" + m.relative_path);
    EXPECT_EQ(m.name, fs::path(m.relative_path).filename().string());
    EXPECT_DOUBLE_EQ(m.size_gb, static_cast<double>(rows.back().bytes) / 1e9);
    EXPECT_EQ(m.has_vision, m.mmproj_relative_path.has_value());
    EXPECT_EQ(m.mmproj_path, m.mmproj_relative_path
                                 ? std::optional(root_ + "/" + *m.mmproj_relative_path)
                                 : std::nullopt);
  }
  EXPECT_EQ(rows, expected);
}

TEST_F(ScanTest, FollowsFolderLinksAndEndsOnACycle) {
  file("lib/m.gguf");
  file("lib/other/x.gguf");
  file("outside/y.gguf");
  link(".", "lib/self");           // back to the folder being scanned
  link("..", "lib/other/parent");  // from below back up
  link("other", "lib/a-alias");    // a second way into a folder: walked under its own name
  link("../..", "lib/other/up");   // to the folder that holds the scanned one
  link("/", "lib/disk");           // to the top of it all
  link("../outside", "lib/out");   // to a folder outside: walked through the link
  EXPECT_THAT(relative_paths(scan(root_ + "/lib")),
              ElementsAre("m.gguf", "other/x.gguf", "out/y.gguf"));
}

TEST_F(ScanTest, LinkMazesGiveEachModelOnce) {
  // Outside the scanned folder: a chain of 18 folders, each holding two links to the next one,
  // the last one a model and a link back to the first; through the chain, 2^18 ways to one file.
  // Inside: a way into the chain, and two links to a folder of 5,000 files holding one model.
  constexpr int kLevels = 18;
  for (int level = 0; level < kLevels; ++level) {
    const std::string folder = "chain/l" + std::to_string(level);
    fs::create_directories(fs::path(root_) / folder);
    const std::string next = "../l" + std::to_string(level + 1);
    link(next, folder + "/a");
    link(next, folder + "/b");
  }
  file("chain/l18/m.gguf");
  link("../l0", "chain/l18/back");
  for (int i = 0; i < 5'000; ++i) file("big/f" + std::to_string(i) + ".txt", 0);
  file("big/big.gguf");
  file("models/own.gguf");
  fs::create_directories(fs::path(root_) / "models/sub");
  link("../chain/l0", "models/chain");
  link("../big", "models/big");
  link("../../big", "models/sub/big");
  link("..", "models/sub/up");

  const auto result = scan_gguf_models(root_ + "/models");
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_FALSE(result.value().cut);
  // Each folder is reached by the fewest links, then the first in byte order.
  std::string through_chain = "chain/";
  for (int level = 0; level < kLevels; ++level) through_chain += "a/";
  EXPECT_THAT(relative_paths(result.value().models),
              ElementsAre("big/big.gguf", through_chain + "m.gguf", "own.gguf"));
}

TEST_F(ScanTest, StopsAtItsEntryLimitAndSaysSo) {
  file("x.gguf");
  file("sub/y.gguf");
  file("sub/1.txt");
  file("sub/2.txt");
  // Five entries in all: x.gguf and sub, then the three files in sub.
  const auto whole = scan_gguf_models(root_, 5);
  ASSERT_TRUE(whole.ok());
  EXPECT_FALSE(whole.value().cut);
  EXPECT_THAT(relative_paths(whole.value().models), ElementsAre("sub/y.gguf", "x.gguf"));

  const auto cut = scan_gguf_models(root_, 2);
  ASSERT_TRUE(cut.ok());
  EXPECT_TRUE(cut.value().cut);
  // What was found before the limit stays.
  EXPECT_THAT(relative_paths(cut.value().models), ElementsAre("x.gguf"));
  EXPECT_TRUE(scan_gguf_models(root_, 0).value().cut);
}

TEST_F(ScanTest, SkipsWhatCannotBeRead) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  file("open/a.gguf");
  file("closed/b.gguf");
  file("noproj/c.gguf");
  file("noproj/mmproj-c.gguf");
  fs::permissions(root_ + "/closed", fs::perms::none);
  // Listable by name lookup but not by reading: the model is not found at all.
  fs::permissions(root_ + "/noproj", fs::perms::owner_exec);
  const auto models = scan(root_);
  EXPECT_THAT(relative_paths(models), ElementsAre("open/a.gguf"));
}

TEST_F(ScanTest, RefusesWhatIsNoFolder) {
  file("model.gguf");
  link("missing", "dangling");
  for (const std::string& path : std::vector<std::string>{
           std::string(), root_ + "/missing", root_ + "/model.gguf", root_ + "/model.gguf/",
           root_ + "/dangling", root_ + std::string("\0/x", 3)}) {
    const auto result = scan_gguf_models(path);
    ASSERT_FALSE(result.ok()) << path;
    EXPECT_EQ(result.error(), kInvalidFolder);
  }
  EXPECT_TRUE(scan_gguf_models(root_).ok());
  fs::create_directories(root_ + "/empty");
  EXPECT_TRUE(scan(root_ + "/empty").empty());
}

TEST_F(ScanTest, NamesWithSpacesAndOtherScripts) {
  file("Modelos con espacios ñ/Modèle ß Σ.gguf", 10);
  file("Modelos con espacios ñ/mmproj-Modèle.gguf");
  file("bytes/\xff\xfe.gguf");  // not UTF-8: reported with replacement characters
  const auto models = scan(root_ + "/");
  ASSERT_THAT(relative_paths(models),
              ElementsAre("Modelos con espacios ñ/Modèle ß Σ.gguf", "bytes/\uFFFD\uFFFD.gguf"));
  EXPECT_EQ(models[0].path, root_ + "/Modelos con espacios ñ/Modèle ß Σ.gguf");
  EXPECT_THAT(models[0].mmproj_relative_path,
              Optional(std::string("Modelos con espacios ñ/mmproj-Modèle.gguf")));
  EXPECT_EQ(models[1].name, "\uFFFD\uFFFD.gguf");
  // What the page receives parses as JSON.
  for (const auto& m : models) {
    std::string out;
    serialize_gguf_model(out, m);
    const auto parsed = nlohmann::json::parse(out);
    EXPECT_EQ(parsed.at("relativePath"), m.relative_path);
  }
}

}  // namespace
}  // namespace corvix::engine
