#pragma once

// A plain page of text shown in a window instead of the application's page, when that page cannot
// or must not run: a heading, paragraphs, and smaller lines of detail. It needs no script, no
// page file and no command.

#include <string>
#include <vector>

namespace corvix::shell {

struct MessagePage {
  std::string heading;
  std::vector<std::string> paragraphs;
  /// Shown smaller below the paragraphs, one line each (paths, the technical description).
  std::vector<std::string> details;
};

/// The page's HTML document, every text escaped.
std::string message_page_html(const MessagePage& page);

}  // namespace corvix::shell
