#include "shell/permissions.h"

#include <algorithm>
#include <cctype>

namespace corvix::shell {

bool url_in_opener_scope(std::string_view url) {
  if (std::any_of(url.begin(), url.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7F;
      })) {
    return false;
  }
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string scheme;
  for (char c : url.substr(0, colon)) {
    const auto byte = static_cast<unsigned char>(c);
    if (!std::isalnum(byte) && c != '+' && c != '-' && c != '.') return false;
    scheme.push_back(static_cast<char>(std::tolower(byte)));
  }
  const std::string_view rest = url.substr(colon + 1);
  if (scheme == "mailto" || scheme == "tel") return true;
  if (scheme == "http" || scheme == "https") return rest.starts_with("//") && rest.size() > 2;
  return false;
}

}  // namespace corvix::shell
