#pragma once

#include <string>
#include <utility>
#include <variant>

namespace corvix {

/// The text of a failure, as the page or the start-up step receives it.
struct Failure {
  std::string text;
};

/// A value or the text of a failure. Failures travel as values, never as exceptions.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }

  const std::string& error() const { return std::get<1>(state_).text; }

 private:
  std::variant<T, Failure> state_;
};

/// Success without a value.
struct Done {};
using Status = Result<Done>;

}  // namespace corvix
