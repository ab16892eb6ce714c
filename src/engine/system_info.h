#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvix::engine {

/// Physical memory of the machine, in bytes.
struct MemoryStatus {
  std::uint64_t total_bytes = 0;
  /// What the system can hand out now without swapping (MemAvailable).
  std::uint64_t available_bytes = 0;
};

/// The figures of a /proc/meminfo text: MemTotal and MemAvailable, given there in kB (1024
/// bytes). A figure that is missing or unreadable is 0.
MemoryStatus parse_meminfo(std::string_view meminfo);

/// The memory report as the page receives it: one JSON object in a text.
using SystemInfo = std::string;

/// The memory report: {"total_ram_gb": T, "free_ram_gb": F} with both figures in decimal
/// gigabytes (bytes / 1,000,000,000) written with exactly two decimals, an exact tie rounding to
/// the even digit, whatever the process locale.
SystemInfo format_system_info(const MemoryStatus& status);

/// Reads /proc/meminfo anew and answers the memory report. Never fails: figures that cannot be
/// read are reported as 0.00.
SystemInfo get_system_info();

}  // namespace corvix::engine
