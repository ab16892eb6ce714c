/*
 * Reports total and available memory as a small JSON text in decimal gigabytes. get_system_info
 * reads /proc/meminfo, parse_meminfo takes the two kB figures out of it, and format_system_info
 * writes them with two decimals.
 */
#include "engine/system_info.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>

namespace corvix::engine {

namespace {

/// The number of kB after `key` (written as "Key:" at the start of a line), in bytes.
std::optional<std::uint64_t> meminfo_bytes(std::string_view meminfo, std::string_view key) {
  std::size_t line_start = 0;
  while (line_start < meminfo.size()) {
    std::size_t line_end = meminfo.find('\n', line_start);
    if (line_end == std::string_view::npos) line_end = meminfo.size();
    std::string_view line = meminfo.substr(line_start, line_end - line_start);
    line_start = line_end + 1;
    // The key must be followed directly by ':', so "MemTotal" does not match a line "MemTotalX:
    // 5". The first matching line decides.
    if (!line.starts_with(key) || line.size() == key.size() || line[key.size()] != ':') continue;
    line.remove_prefix(key.size() + 1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    std::uint64_t kilobytes = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), kilobytes);
    // An unreadable number ends the search with nothing, without looking at later lines.
    if (error != std::errc() || end == line.data()) return std::nullopt;
    // Refuses figures whose byte count would overflow 64 bits instead of letting them wrap.
    if (kilobytes > std::numeric_limits<std::uint64_t>::max() / 1024) return std::nullopt;
    // "MemTotal: 16318480 kB" gives 16318480 * 1024 = 16710123520 bytes, which is reported as
    // 16.71.
    return kilobytes * 1024;
  }
  return std::nullopt;
}

/// `bytes` in decimal gigabytes with two decimals; to_chars rounds the exact binary value, ties
/// to even, and ignores the locale.
void append_gigabytes(std::string& out, std::uint64_t bytes) {
  const double gigabytes = static_cast<double>(bytes) / 1'000'000'000.0;
  char buffer[64];
  const auto result =
      std::to_chars(std::begin(buffer), std::end(buffer), gigabytes, std::chars_format::fixed, 2);
  // 64 chars is ample: the largest uint64 is about 1.84e10 GB, 11 integer digits plus two
  // decimals.
  out.append(buffer, result.ptr);
}

}  // namespace

MemoryStatus parse_meminfo(std::string_view meminfo) {
  return MemoryStatus{meminfo_bytes(meminfo, "MemTotal").value_or(0),
                      meminfo_bytes(meminfo, "MemAvailable").value_or(0)};
}

SystemInfo format_system_info(const MemoryStatus& status) {
  std::string out = "{\"total_ram_gb\": ";
  append_gigabytes(out, status.total_bytes);
  out += ", \"free_ram_gb\": ";
  append_gigabytes(out, status.available_bytes);
  out += "}";
  return out;
}

SystemInfo get_system_info() {
  std::ifstream file("/proc/meminfo");
  // If the file cannot be opened, the text is empty, both figures become 0 and the report reads
  // 0.00.
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return format_system_info(parse_meminfo(text));
}

}  // namespace corvix::engine
