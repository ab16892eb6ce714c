#pragma once

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "commands/dispatcher.h"

namespace corvix::commands::testing {

/// Keeps every answer it receives, so a test can check that a call was answered exactly once.
class RecordingResponder final : public Responder {
 public:
  struct Answer {
    bool resolved;
    std::string text;
  };

  void resolve(std::string json) override { add({true, std::move(json)}); }
  void reject(std::string text) override { add({false, std::move(text)}); }

  std::vector<Answer> answers() const {
    std::lock_guard lock(mutex_);
    return answers_;
  }

 private:
  void add(Answer answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(answer));
  }
  mutable std::mutex mutex_;
  std::vector<Answer> answers_;
};

/// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "corvix-cmd-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace corvix::commands::testing
