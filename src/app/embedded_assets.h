#pragma once

#include <span>

#include "shell/page_files.h"

namespace corvix::app {

/// The built page, one Brotli stream per distinct file (generated at build time).
std::span<const shell::PageFile> embedded_page_files();

/// The application icon file icons/icon.ico.
std::span<const unsigned char> embedded_icon_ico();

}  // namespace corvix::app
