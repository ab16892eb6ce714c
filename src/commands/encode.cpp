#include "commands/encode.h"

#include <exception>

#include "common/json_write.h"

namespace corvix::commands {

void resolve_with(Responder& responder, const std::function<void(std::string&)>& write) {
  std::string json;
  try {
    write(json);
  } catch (const std::exception& error) {
    responder.reject(std::string("JSON error: ") + error.what());
    return;
  }
  responder.resolve(std::move(json));
}

void encode_text_result(Responder& responder, std::string_view text) {
  resolve_with(responder, [text](std::string& out) { append_json_string(out, text); });
}

}  // namespace corvix::commands
