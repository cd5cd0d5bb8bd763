#pragma once
// The seam between the GTK shell and a global-shortcut service. The shell forwards
// its shortcut calls unchanged (from the caller's thread); an implementation does
// its own main-thread work and calls the handler on the main thread.
#include <memory>
#include <string>

#include "platform/shell.h"

namespace mivo::platform::linux_backend {

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  virtual Status register_shortcut(const std::string& accelerator) = 0;
  virtual Status unregister_shortcut(const std::string& accelerator) = 0;
  virtual void unregister_all() = 0;
  virtual bool is_registered(const std::string& accelerator) const = 0;
  virtual void set_handler(ShortcutHandler handler) = 0;
};

// Answers every registration with "global shortcuts are not available".
std::unique_ptr<GlobalShortcuts> make_unavailable_shortcuts();

}  // namespace mivo::platform::linux_backend
