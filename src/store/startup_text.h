#pragma once

#include <string>
#include <string_view>

namespace corvix::store {

/// The Spanish sentences that tell the user why the workspace could not be opened at start, for
/// a failure text of DataFolder::open, StoreLock or init_db (whose English text stays the
/// technical description): the refusals by their texts, the database's failures by SQLite's
/// result code ("(code: {})"), the system's by its error number ("(os error {})").
std::string startup_failure_text(std::string_view failure);

}  // namespace corvix::store
