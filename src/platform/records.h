#pragma once
// Managed records: the application's shared state, one record per type, registered
// once at set-up and looked up by type. Looking a record up before it was
// registered, or registering a type twice, is a programming error and ends the
// process.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace mivo::platform {

class RecordRegistry {
 public:
  template <class T>
  T& manage(std::unique_ptr<T> record) {
    std::lock_guard l(mutex_);
    auto [it, inserted] = records_.try_emplace(std::type_index(typeid(T)));
    if (!inserted) fatal("record registered twice", typeid(T).name());
    T* raw = record.get();
    it->second = std::shared_ptr<void>(record.release(), [](void* p) { delete static_cast<T*>(p); });
    order_.push_back(std::type_index(typeid(T)));
    return *raw;
  }

  template <class T>
  T& get() const {
    std::lock_guard l(mutex_);
    auto it = records_.find(std::type_index(typeid(T)));
    if (it == records_.end()) fatal("state not managed", typeid(T).name());
    return *static_cast<T*>(it->second.get());
  }

  template <class T>
  T* try_get() const {
    std::lock_guard l(mutex_);
    auto it = records_.find(std::type_index(typeid(T)));
    return it == records_.end() ? nullptr : static_cast<T*>(it->second.get());
  }

  // Registration order, for tests of the set-up hook.
  std::vector<std::type_index> order() const {
    std::lock_guard l(mutex_);
    return order_;
  }

 private:
  [[noreturn]] static void fatal(const char* what, const char* type) {
    std::fprintf(stderr, "[mivo-desktop] fatal: %s: %s\n", what, type);
    std::abort();
  }
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> records_;
  std::vector<std::type_index> order_;
};

}  // namespace mivo::platform
