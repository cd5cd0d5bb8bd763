#pragma once
// core::Handle: the application handle every feature receives. It gives the
// managed records (state<T>(), registered once by the set-up hook, in its order),
// the shell and the desktop.
#include <memory>

#include "platform/clock.h"
#include "platform/desktop.h"
#include "platform/records.h"
#include "platform/shell.h"

namespace mivo::core {

class Handle {
 public:
  Handle(platform::Shell& shell, platform::Desktop& desktop) : shell_(shell), desktop_(desktop) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  template <class T>
  T& manage(std::unique_ptr<T> record) {
    return records_.manage(std::move(record));
  }
  template <class T>
  T& state() const {
    return records_.get<T>();
  }
  template <class T>
  T* try_state() const {
    return records_.try_get<T>();
  }
  const platform::RecordRegistry& records() const { return records_; }

  platform::Shell& shell() const { return shell_; }
  platform::Desktop& desktop() const { return desktop_; }
  platform::Clock& clock() const { return platform::clock(); }

 private:
  platform::Shell& shell_;
  platform::Desktop& desktop_;
  platform::RecordRegistry records_;
};

}  // namespace mivo::core
