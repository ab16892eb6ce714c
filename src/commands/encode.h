#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "commands/dispatcher.h"
#include "common/result.h"

namespace corvix::commands {

/// Resolves the call with the compact JSON text that `write` appends to an empty text. Should the
/// writer throw, the call is rejected with "JSON error: {}" and the writer's text instead.
void resolve_with(Responder& responder, const std::function<void(std::string&)>& write);

/// A text value: resolves with it as a JSON string.
void encode_text_result(Responder& responder, std::string_view text);

/// Rejects with the body's failure text, or hands the value to `encode`.
template <class T, class Encode>
void answer(Responder& responder, Result<T>&& result, Encode&& encode) {
  if (!result) {
    responder.reject(result.error());
    return;
  }
  std::forward<Encode>(encode)(responder, result.value());
}

}  // namespace corvix::commands
