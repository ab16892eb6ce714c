#pragma once
// The key that guards one run of the inference server. A fresh key is made for every start; it
// travels to the server in its environment and to the page in the start's answer, and lives only
// in memory (never on a command line, in a file, the database or a log).

#include <string>

#include "common/result.h"

namespace corvix::engine {

/// Bytes of randomness in a key (256 bits).
inline constexpr std::size_t kServerKeyBytes = 32;

/// A new key: kServerKeyBytes from the system's random source, as lower-case hexadecimal. A
/// build that sets a fixed key (for debugging against a server started by hand) answers that key
/// instead. Fails with the system's error text when the random source cannot be read.
Result<std::string> new_server_key();

/// Hexadecimal text of `size` random bytes from the system's random source (getrandom).
Result<std::string> random_hex(std::size_t size);

}  // namespace corvix::engine
