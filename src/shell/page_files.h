#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace corvix::shell {

/// One embedded page file: its path under the site root ("/index.html") and its Brotli stream.
/// Files with identical contents point at the same stream.
struct PageFile {
  std::string_view key;
  const unsigned char* stream;
  std::size_t stream_size;
  /// Size of the file once decompressed.
  std::size_t size;
};

/// A page file ready to be answered: its bytes and content type.
struct ServedFile {
  std::string key;
  std::string content_type;
  std::string bytes;
};

/// The policy every page file is served with. The page runs only its own scripts (no inline
/// script, no eval) and styles, shows its own images and fonts and the data: images of picked
/// attachments, starts workers only from its own files (the PDF reader's), and talks to nothing but
/// the inference server on the loopback address, on whatever port that server was given, and the
/// one folder of its own files that the PDF reader requests its library's data from (character
/// maps and standard font data, under /pdfjs/). Everything else (frames, plug-ins, forms, a changed
/// base address, a request for any other page file) is refused.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; script-src 'self' corvix:; style-src 'self' corvix:; "
    "img-src 'self' corvix: data:; font-src 'self' corvix:; worker-src 'self' corvix:; "
    "connect-src http://127.0.0.1:* corvix://localhost/pdfjs/; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'";

/// The content type answered for a file, chosen by its extension.
std::string_view content_type_for(std::string_view key);

/// Decompresses a file's stream; fails when the stream is damaged or its size is not the recorded
/// one.
Result<std::string> decompress(const PageFile& file);

/// The table of embedded page files, with the lookup the scheme handler serves from.
class PageFiles {
 public:
  PageFiles() = default;
  explicit PageFiles(std::span<const PageFile> files) : files_(files) {}

  /// The file with exactly this key, or null.
  const PageFile* find(std::string_view key) const;

  /// The file served for a requested path: the path itself, then the path followed by ".html",
  /// then followed by "/index.html", then "/index.html". Null only when the table has none of them.
  const PageFile* lookup(std::string_view path) const;

  /// Looks the path up and decompresses the file found.
  Result<ServedFile> serve(std::string_view path) const;

  std::span<const PageFile> files() const { return files_; }

 private:
  std::span<const PageFile> files_;
};

}  // namespace corvix::shell
