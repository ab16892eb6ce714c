/*
 * Tests the lookup, serving, content typing and decompression of a set of brotli-compressed page
 * files, building each set in memory with the Site helper so that every stream comes from the real
 * encoder. Site owns the compressed buffers that its PageFile records point into, and PageFiles is
 * built from those records, so a Site must outlive any PageFiles taken from it. The cases cover
 * path fallbacks ending at the entry page, refusal when there is no entry page, content types by
 * extension, and streams whose declared size, length or bytes are damaged.
 */
#include "shell/page_files.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace corvix::shell {
namespace {

// Compresses text with brotli defaults and fails the current test through EXPECT_TRUE if encoding
// fails; the buffer is sized to the encoder's worst case plus slack, then shrunk to the size the
// encoder reports.
std::vector<unsigned char> compress(const std::string& text) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  // BrotliEncoderCompress reads size as the capacity of out and overwrites it with the number of
  // bytes actually written.
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(
      BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
      reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

/// A small site whose files are compressed the way the build compresses them.
class Site {
 public:
  // Streams go into a deque because push_back on a deque keeps earlier elements in place, so the
  // data pointers stored in files_ stay valid as more files are added; a vector could reallocate
  // and leave them dangling.
  void add(std::string key, const std::string& content) {
    keys_.push_back(std::move(key));
    streams_.push_back(compress(content));
    files_.push_back(
        {keys_.back(), streams_.back().data(), streams_.back().size(), content.size()});
  }
  // Each call builds a new PageFiles over the same records, which point into this Site's buffers.
  PageFiles files() const { return PageFiles(files_); }

 private:
  std::deque<std::string> keys_;
  std::deque<std::vector<unsigned char>> streams_;
  std::vector<PageFile> files_;
};

TEST(PageFilesTest, LookupFallsBackInOrder) {
  Site site;
  site.add("/index.html", "<title>Corvix</title>");
  site.add("/about.html", "about");
  site.add("/docs/index.html", "docs");
  // '/docs' is both a key and the folder of '/docs/index.html', so the '/docs' case shows an exact
  // match is tried before '/index.html' is appended.
  site.add("/docs", "docs file");
  site.add("/assets/app-1.js", "js");
  const PageFiles files = site.files();

  struct Case {
    const char* path;
    const char* key;
  };
  // Each case pairs a requested path with the key lookup must choose; an unknown path, an empty
  // path and '/' all end at the entry page.
  const Case cases[] = {
      {"/assets/app-1.js", "/assets/app-1.js"},  // exact key
      {"assets/app-1.js", "/assets/app-1.js"},   // no leading slash
      {"/about", "/about.html"},                 // then + ".html"
      {"/docs", "/docs"},                        // exact wins over + "/index.html"
      {"/docs/", "/docs/index.html"},            // + "/index.html"
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/no/such/file.png", "/index.html"},        // last fallback: the entry page
      {"/assets/app%2D1.js", "/assets/app-1.js"},  // escapes decoded
  };
  for (const auto& c : cases) {
    const PageFile* file = files.lookup(c.path);
    ASSERT_NE(file, nullptr) << c.path;
    EXPECT_EQ(file->key, c.key) << c.path;
  }
}

// Without '/index.html' there is no last fallback, so an unknown path finds nothing and serve
// reports failure instead of serving another file.
TEST(PageFilesTest, NoEntryPageMeansNothingToServe) {
  Site site;
  site.add("/a.css", "a");
  EXPECT_EQ(site.files().lookup("/b.css"), nullptr);
  EXPECT_FALSE(site.files().serve("/b.css").ok());
}

// The 200,000-byte body checks that decompression produces the whole declared size, and the
// missing path checks that the fallback carries the entry page's type, text/html, not a type
// derived from the requested path.
TEST(PageFilesTest, ServeDecompressesWithTheFilesType) {
  Site site;
  const std::string big(200'000, 'x');
  site.add("/index.html", "<!doctype html><title>Corvix</title>");
  site.add("/assets/pdf.worker-1.mjs", big);
  auto served = site.files().serve("/assets/pdf.worker-1.mjs");
  ASSERT_TRUE(served.ok()) << served.error();
  EXPECT_EQ(served.value().bytes, big);
  EXPECT_EQ(served.value().content_type, "text/javascript");
  auto fallback = site.files().serve("/missing");
  ASSERT_TRUE(fallback.ok());
  EXPECT_EQ(fallback.value().content_type, "text/html");
  EXPECT_EQ(fallback.value().bytes, "<!doctype html><title>Corvix</title>");
}

// Only the key's extension decides the type; an unknown extension or none at all gives
// application/octet-stream.
TEST(PageFilesTest, ContentTypes) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/a.js", "text/javascript"},
      {"/w.mjs", "text/javascript"},
      {"/s.css", "text/css"},
      {"/l.png", "image/png"},
      {"/v.svg", "image/svg+xml"},
      {"/x.bin", "application/octet-stream"},
      {"/noext", "application/octet-stream"},
  };
  for (const auto& [key, type] : cases) EXPECT_EQ(content_type_for(key), type) << key;
}

// Four records over the same stream: a declared size one byte too large, half the stream, four
// bytes that are not brotli data, and the intact record, the only one that decompresses.
TEST(PageFilesTest, DamagedStreamsAreRefused) {
  const std::string text = "hello, page";
  auto stream = compress(text);
  // The stream itself is intact here, so this refusal shows decompress checks the output length
  // against the declared size.
  PageFile wrong_size{"/a.html", stream.data(), stream.size(), text.size() + 1};
  EXPECT_FALSE(decompress(wrong_size).ok());
  PageFile truncated{"/a.html", stream.data(), stream.size() / 2, text.size()};
  EXPECT_FALSE(decompress(truncated).ok());
  const unsigned char garbage[] = {0xff, 0xff, 0xff, 0xff};
  PageFile bad{"/a.html", garbage, sizeof(garbage), 4};
  EXPECT_FALSE(decompress(bad).ok());
  PageFile good{"/a.html", stream.data(), stream.size(), text.size()};
  ASSERT_TRUE(decompress(good).ok());
  EXPECT_EQ(decompress(good).value(), text);
}

}  // namespace
}  // namespace corvix::shell
