#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "commands/dispatcher.h"
#include "support/temp_dir.h"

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

using test_support::TempDir;

}  // namespace corvix::commands::testing
