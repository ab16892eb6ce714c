#pragma once

#include <string>
#include <string_view>

namespace corvix::engine {

/// `bytes` as valid UTF-8: every maximal ill-formed subsequence becomes one U+FFFD, the rest is
/// kept as it is. File names on this platform are byte strings; this is how they become text.
std::string utf8_lossy(std::string_view bytes);

/// The full Unicode lower-case mapping of `text` (taken through `utf8_lossy` first), independent
/// of the locale: one-to-many mappings included (U+0130 becomes "i" and U+0307) and a capital
/// sigma at the end of a word becoming the final form U+03C2.
std::string utf8_lower(std::string_view text);

}  // namespace corvix::engine
