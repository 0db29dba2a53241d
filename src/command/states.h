// Managed states: one value per type, registered once at start and looked up by type.
#pragma once

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

#include "util/fatal.h"

namespace tevra::command {

std::string readable_type_name(const std::type_info& type);

class StateRegistry {
 public:
  // Registering a second value of a type is a programming error.
  template <class T>
  void manage(std::shared_ptr<T> value) {
    std::unique_lock lock(mutex_);
    const auto [it, inserted] = states_.emplace(std::type_index(typeid(T)), std::move(value));
    if (!inserted) {
      fatal("state " + readable_type_name(typeid(T)) + " is already managed");
    }
  }

  // Answers whether the value was taken; the first registration wins.
  template <class T>
  bool try_manage(std::shared_ptr<T> value) {
    std::unique_lock lock(mutex_);
    return states_.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  template <class T>
  std::shared_ptr<T> try_get() const {
    std::shared_lock lock(mutex_);
    const auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

  // Looking up a state that was never registered is a programming error.
  template <class T>
  std::shared_ptr<T> get() const {
    auto value = try_get<T>();
    if (!value) {
      fatal("state not managed for field of type " + readable_type_name(typeid(T)) +
            "; it must be registered before it is used");
    }
    return value;
  }

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace tevra::command
