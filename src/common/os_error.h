#pragma once

#include <string.h>

#include <string>

namespace corvix {

/// The system's message for an error number, as "{message} (os error {number})".
inline std::string os_error_text(int error_number) {
  char buffer[256];
  const char* message = ::strerror_r(error_number, buffer, sizeof buffer);
  return std::string(message) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace corvix
