#include "shell/page_files.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace corvix::shell {

namespace {

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

/// Decodes %XX escapes; a malformed escape is kept as it is.
std::string percent_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex(text[i + 1]);
      const int lo = hex(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

std::string_view content_type_for(std::string_view key) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".json", "application/json"},
      {".ico", "image/x-icon"},
      {".wasm", "application/wasm"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain"},
  }};
  for (const auto& [extension, type] : kTypes) {
    if (ends_with(key, extension)) return type;
  }
  return "application/octet-stream";
}

Result<std::string> decompress(const PageFile& file) {
  std::string out(file.size, '\0');
  std::size_t decoded = out.size();
  const auto status = BrotliDecoderDecompress(file.stream_size, file.stream, &decoded,
                                              reinterpret_cast<std::uint8_t*>(out.data()));
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.size) {
    return Failure{"damaged page file " + std::string(file.key)};
  }
  return out;
}

const PageFile* PageFiles::find(std::string_view key) const {
  auto it = std::find_if(files_.begin(), files_.end(),
                         [&](const PageFile& file) { return file.key == key; });
  return it == files_.end() ? nullptr : &*it;
}

const PageFile* PageFiles::lookup(std::string_view requested) const {
  std::string path = percent_decode(requested);
  if (path.empty() || path.front() != '/') path.insert(path.begin(), '/');
  if (const auto* file = find(path)) return file;
  if (const auto* file = find(path + ".html")) return file;
  std::string folder = path;
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  if (const auto* file = find(folder + "/index.html")) return file;
  return find("/index.html");
}

Result<ServedFile> PageFiles::serve(std::string_view path) const {
  const PageFile* file = lookup(path);
  if (file == nullptr) return Failure{"no page file for " + std::string(path)};
  auto bytes = decompress(*file);
  if (!bytes) return Failure{bytes.error()};
  return ServedFile{std::string(file->key), std::string(content_type_for(file->key)),
                    std::move(bytes).value()};
}

}  // namespace corvix::shell
