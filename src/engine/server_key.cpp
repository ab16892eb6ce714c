/*
 * Makes the per-start server key as lower-case hex of bytes from getrandom, unless the build fixes
 * a key at compile time.
 */
#include "engine/server_key.h"

#include <sys/random.h>

#include <cerrno>
#include <vector>

#include "engine/process.h"

#ifndef CORVIX_FIXED_SERVER_KEY
#define CORVIX_FIXED_SERVER_KEY ""
#endif

namespace corvix::engine {

Result<std::string> random_hex(std::size_t size) {
  std::vector<unsigned char> bytes(size);
  std::size_t filled = 0;
  while (filled < size) {
    // getrandom may fill fewer bytes than asked or fail with EINTR, so the loop retries until
    // every byte is filled. A size of 0 gives empty text.
    const ssize_t got = ::getrandom(bytes.data() + filled, size - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Failure{os_error_text(errno)};
    }
    filled += static_cast<std::size_t>(got);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2);
  for (unsigned char byte : bytes) {
    // Each byte becomes two digits, high nibble first: 0x3f gives "3f", and 32 bytes give 64
    // characters.
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0f]);
  }
  return text;
}

Result<std::string> new_server_key() {
  constexpr std::string_view fixed = CORVIX_FIXED_SERVER_KEY;
  if (!fixed.empty()) return std::string(fixed);
  return random_hex(kServerKeyBytes);
}

}  // namespace corvix::engine
