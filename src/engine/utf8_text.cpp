/*
 * Makes byte strings valid UTF-8 and lower-cases text by full Unicode rules, without the locale.
 * Both entry points return ASCII-only input after a simple pass. Other text is decoded into code
 * points, with ill-formed bytes becoming U+FFFD, then mapped and re-encoded. Lower-casing looks
 * each code point up in sorted range tables: kLowerRuns gives a delta applied at every stride-th
 * code point of a run, and kCased and kCaseIgnorable decide the final form of capital sigma from
 * its neighbours. U+0130 and U+03A3 are handled before the table lookup.
 */
#include "engine/utf8_text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "common/utf8.h"
#include "engine/utf8_lower_tables.h"

namespace corvix::engine {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

/// Decodes `bytes` into code points, one U+FFFD per maximal ill-formed subsequence.
std::vector<char32_t> decode(std::string_view bytes) {
  std::vector<char32_t> out;
  // One code point per byte is the most decoding can produce.
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Step step = utf8_step(bytes, i);
    out.push_back(step.valid ? step.code_point : kReplacement);
    i += step.length;
  }
  return out;
}

// Writes 1 to 4 bytes by size: U+00E9 gives 0xC0|0x03 and 0x80|0x29, that is C3 A9.
void encode(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

template <class Range, std::size_t N>
const Range* find_range(const Range (&ranges)[N], char32_t cp) {
  // The last range starting at or before cp.
  const auto* it = std::upper_bound(std::begin(ranges), std::end(ranges), cp,
                                    [](char32_t value, const Range& r) { return value < r.first; });
  // upper_bound finds the first range starting after cp, so the range before it is the only
  // candidate, and it holds cp only if cp is at most its last. This needs the tables sorted by
  // first with no overlaps. With [0x41,0x5A] and [0x61,0x7A], 0x5F falls past 0x5A and matches
  // none.
  if (it == std::begin(ranges)) return nullptr;
  --it;
  return cp <= it->last ? it : nullptr;
}

bool is_cased(char32_t cp) {
  return find_range(unicode_tables::kCased, cp) != nullptr;
}

bool is_case_ignorable(char32_t cp) {
  return find_range(unicode_tables::kCaseIgnorable, cp) != nullptr;
}

char32_t lower_one(char32_t cp) {
  const auto* run = find_range(unicode_tables::kLowerRuns, cp);
  // Only code points a whole number of strides from the run's start change. For a run from U+0100
  // with stride 2 and delta 1, U+0102 becomes U+0103 and U+0101 is kept.
  if (run == nullptr || (cp - run->first) % run->stride != 0) return cp;
  // Widened to signed 64 bits so a negative delta subtracts without unsigned wrap-around.
  return static_cast<char32_t>(static_cast<std::int64_t>(cp) + run->delta);
}

/// A capital sigma at `i` takes the final form when a cased letter precedes it and none follows,
/// looking through case-ignorable characters on both sides.
bool is_final_sigma(const std::vector<char32_t>& cps, std::size_t i) {
  // For "ΟΔΟΣ" the sigma follows a cased Ο and nothing follows it, so it is final. In "ΣΑ" nothing
  // cased precedes it, so it is not.
  std::size_t j = i;
  while (j > 0 && is_case_ignorable(cps[j - 1])) --j;
  if (j == 0 || !is_cased(cps[j - 1])) return false;
  std::size_t k = i + 1;
  while (k < cps.size() && is_case_ignorable(cps[k])) ++k;
  return k == cps.size() || !is_cased(cps[k]);
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  // ASCII is already valid UTF-8 and is returned unchanged.
  if (is_ascii(bytes)) return std::string(bytes);
  const auto cps = decode(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (char32_t cp : cps) encode(out, cp);
  return out;
}

std::string utf8_lower(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& c : out) {
      // Adding 32 maps 'A'..'Z' to 'a'..'z'. Every other byte is kept.
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return out;
  }
  const auto cps = decode(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t cp = cps[i];
    // ASCII code points inside non-ASCII text take the same add-32 mapping without a table lookup.
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp));
    } else if (cp == 0x130) {  // capital I with dot above
      // U+0130 becomes two code points, "i" then combining dot above, so the output can be longer
      // than the input.
      encode(out, 'i');
      encode(out, 0x307);
    } else if (cp == 0x3A3) {  // capital sigma
      // Decided from the decoded neighbours in cps, not from the output: U+03C2 when final, else
      // U+03C3.
      encode(out, is_final_sigma(cps, i) ? 0x3C2 : 0x3C3);
    } else {
      encode(out, lower_one(cp));
    }
  }
  return out;
}

}  // namespace corvix::engine
