#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "common/result.h"
#include "store/db_pool.h"

namespace corvix::store {

/// The project of a chat, live or in the trash.
inline constexpr std::string_view kChatProjectIdQuery = "SELECT project_id FROM chats WHERE id = ?";

/// A command's failure text: its own sentence, a colon, then the underlying description
/// ("Failed to list chats: error returned from database: ...").
inline Failure failure_with(std::string_view context, std::string_view detail) {
  std::string text;
  text.reserve(context.size() + 2 + detail.size());
  text += context;
  text += ": ";
  text += detail;
  return Failure{std::move(text)};
}

/// Runs `sql` with the one parameter `id` as a read that must find a row, and answers the integer
/// in `column`. Any failure (the pool's no-row text included) comes back as `context` followed by
/// its description.
inline Result<std::int64_t> fetch_one_integer(const DbPool& pool, std::string_view sql,
                                              std::int64_t id, std::string_view column,
                                              std::string_view context) {
  auto row = pool.fetch_one(sql, {id});
  if (!row) {
    return failure_with(context, row.error());
  }
  auto value = row.value().integer(column);
  if (!value) {
    return failure_with(context, value.error());
  }
  return value;
}

}  // namespace corvix::store
