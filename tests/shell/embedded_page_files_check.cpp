// The page as the application embeds it.
#include <gtest/gtest.h>

#include <set>

#include "app/embedded_assets.h"

namespace corvix::shell {
namespace {

TEST(EmbeddedPageFilesTest, EntryPageAndSharedStreams) {
  const PageFiles files(app::embedded_page_files());
  auto entry = files.serve("/index.html");
  ASSERT_TRUE(entry.ok()) << entry.error();
  EXPECT_NE(entry.value().bytes.find("<title>Corvix</title>"), std::string::npos);
  EXPECT_EQ(files.serve("/no/such/route").value().bytes, entry.value().bytes);

  // Identical files share one stream and decompress to the same bytes.
  const PageFile* a = files.find("/logo_corvix.png");
  const PageFile* b = files.find("/logo_velmora.png");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->stream, b->stream);
  EXPECT_EQ(decompress(*a).value(), decompress(*b).value());

  std::set<const unsigned char*> streams;
  for (const PageFile& file : files.files()) {
    ASSERT_TRUE(decompress(file).ok()) << file.key;
    EXPECT_EQ(file.key.front(), '/');
    streams.insert(file.stream);
  }
  EXPECT_LT(streams.size(), files.files().size());
}

TEST(EmbeddedPageFilesTest, EveryScriptIsServedAsJavaScript) {
  const PageFiles files(app::embedded_page_files());
  for (const PageFile& file : files.files()) {
    if (file.key.ends_with(".js") || file.key.ends_with(".mjs")) {
      EXPECT_EQ(files.serve(file.key).value().content_type, "text/javascript") << file.key;
    }
  }
}

TEST(EmbeddedPageFilesTest, ThePdfLibraryDataIsEmbedded) {
  // The PDF reader requests these by name: the predefined character maps that fonts without
  // embedded data decode their text with, and the standard font data the library asks for.
  const PageFiles files(app::embedded_page_files());
  for (const char* key :
       {"/pdfjs/cmaps/UniGB-UCS2-H.bcmap", "/pdfjs/cmaps/UniJIS-UCS2-H.bcmap",
        "/pdfjs/cmaps/Adobe-Japan1-UCS2.bcmap", "/pdfjs/standard_fonts/FoxitSymbol.pfb"}) {
    ASSERT_NE(files.find(key), nullptr) << key;
    EXPECT_EQ(files.serve(key).value().content_type, "application/octet-stream") << key;
  }
}

TEST(EmbeddedPageFilesTest, NoPageFileCarriesABuiltInServerKey) {
  // The page sends the key each server start answers; no key is built into its files.
  const PageFiles files(app::embedded_page_files());
  for (const PageFile& file : files.files()) {
    EXPECT_EQ(decompress(file).value().find("vespira"), std::string::npos) << file.key;
  }
}

}  // namespace
}  // namespace corvix::shell
