#pragma once

#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace corvix {

/// Process-wide values, one per type, looked up by type.
class ManagedState {
 public:
  /// Stores `value` unless a value of its type is there already; answers whether it was stored.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return values_.try_emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  /// The value of type T, or null when none was stored.
  template <class T>
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    return it == values_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace corvix
