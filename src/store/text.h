#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvix::store {

/// Title a new chat keeps until its first user message names it.
inline constexpr std::string_view kDefaultChatTitle = "Nuevo chat";

/// Longest title, in Unicode scalar values, that a chat takes from a message before "..." is added.
inline constexpr std::size_t kChatTitleMaxChars = 60;

/// Whether `code_point` has the Unicode White_Space property.
bool is_white_space(char32_t code_point);

/// `text` (UTF-8) without its leading and trailing White_Space characters; inner characters stay.
/// A byte that does not start a well-formed UTF-8 sequence counts as a character that is not
/// white space, so malformed text is never cut inside a sequence.
std::string_view trim_white_space(std::string_view text);

/// The title a chat takes from a user message: the trimmed text when it has at most 60 characters
/// (Unicode scalar values), otherwise its first 60 characters followed by "...". A malformed byte
/// counts as one character.
std::string chat_title_from_message(std::string_view text);

}  // namespace corvix::store
