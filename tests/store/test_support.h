#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace corvix::store::testing {

using test_support::TempDir;

/// Runs SQL on `file` through a connection of its own (creating the file when missing); answers
/// SQLite's result code.
inline int run_sql(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close_v2(db);
  return rc;
}

}  // namespace corvix::store::testing
