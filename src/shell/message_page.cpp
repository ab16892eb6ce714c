#include "shell/message_page.h"

namespace corvix::shell {

namespace {

void append_escaped(std::string& out, const std::string& text) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out.push_back(c);
    }
  }
}

}  // namespace

std::string message_page_html(const MessagePage& page) {
  std::string html =
      "<!doctype html><html lang=\"es\"><head><meta charset=\"UTF-8\"><title>Corvix</title></head>"
      "<body style=\"font-family: sans-serif; margin: 48px; color: #231f16; background: #f3efe6\">"
      "<h1 style=\"font-size: 20px\">";
  append_escaped(html, page.heading);
  html += "</h1>";
  for (const std::string& paragraph : page.paragraphs) {
    html += "<p>";
    append_escaped(html, paragraph);
    html += "</p>";
  }
  for (const std::string& detail : page.details) {
    html += "<p style=\"font-size: 12px; color: #6b6355; overflow-wrap: anywhere\">";
    append_escaped(html, detail);
    html += "</p>";
  }
  html += "</body></html>";
  return html;
}

}  // namespace corvix::shell
