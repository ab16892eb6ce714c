/*
 * Tests the system-information helpers. format_system_info turns a pair of byte counts into fixed
 * JSON text with gigabyte figures. parse_meminfo reads total and available memory from meminfo
 * text. get_system_info reports the running machine in the same format.
 */
#include "engine/system_info.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace corvix::engine {
namespace {

// Each figure is the byte count divided by 10^9, printed with exactly two decimals; 17,045,651,456
// bytes is 17.0456…, shown as 17.05.
TEST(SystemInfo, FormatsDecimalGigabytesWithTwoDecimals) {
  struct Case {
    std::uint64_t bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {17'045'651'456, "17.05"},  // decimal, not binary, gigabytes
      {4'999'999, "0.00"},
      {5'000'001, "0.01"},
      {0, "0.00"},
      {125'000'000, "0.12"},  // exact ties go to the even digit
      {375'000'000, "0.38"},
      {1'125'000'000, "1.12"},
      {1'000'000'000'000'000, "1000000.00"},  // no thousands separator
  };
  for (const auto& c : cases) {
    // Each case passes the same value as both fields, so one case checks total and free together;
    // the streamed byte count names the failing case.
    EXPECT_EQ(format_system_info({c.bytes, c.bytes}),
              "{\"total_ram_gb\": " + c.text + ", \"free_ram_gb\": " + c.text + "}")
        << c.bytes;
  }
  // Two different values show that the first argument is total and the second is free.
  EXPECT_EQ(format_system_info({17'045'651'456, 4'999'999}),
            R"({"total_ram_gb": 17.05, "free_ram_gb": 0.00})");
}

TEST(SystemInfo, ReadsTotalAndAvailableFromMeminfo) {
  const std::string meminfo =
      "MemTotal:       16646144 kB\n"
      "MemFree:         1000000 kB\n"
      "MemAvailable:    8323072 kB\n"
      "Buffers:          123456 kB\n";
  const MemoryStatus status = parse_meminfo(meminfo);
  // Figures are in kB and scaled by 1024, so 16,646,144 kB is 17,045,651,456 bytes. MemFree is not
  // taken as the available figure.
  EXPECT_EQ(status.total_bytes, 16'646'144ull * 1024);
  EXPECT_EQ(status.available_bytes, 8'323'072ull * 1024);

  // Missing, malformed or impossible figures read as 0; similar keys are not taken.
  const MemoryStatus broken =
      parse_meminfo("MemTotalX: 5 kB\nMemTotal: lots kB\nMemAvailable: 99999999999999999999 kB");
  EXPECT_EQ(broken.total_bytes, 0u);
  EXPECT_EQ(broken.available_bytes, 0u);
  EXPECT_EQ(parse_meminfo("").total_bytes, 0u);
}

TEST(SystemInfo, ReportsThisMachine) {
  const auto first = nlohmann::json::parse(get_system_info());
  const auto second = nlohmann::json::parse(get_system_info());
  EXPECT_GT(first.at("total_ram_gb").get<double>(), 0.0);
  EXPECT_GT(first.at("free_ram_gb").get<double>(), 0.0);
  // Total memory must stay the same between calls; free memory may change.
  EXPECT_EQ(first.at("total_ram_gb"), second.at("total_ram_gb"));
  // The pattern fixes the key order, the spacing and exactly two decimals for each figure.
  EXPECT_THAT(get_system_info(), ::testing::MatchesRegex(R"(\{"total_ram_gb": [0-9]+\.[0-9][0-9], )"
                                                         R"("free_ram_gb": [0-9]+\.[0-9][0-9]\})"));
}

}  // namespace
}  // namespace corvix::engine
