#include "platform/linux/x11_shortcuts.h"

#include <glib.h>

#include <functional>
#include <mutex>

#include "platform/linux/x11_hotkeys.h"

namespace mivo::platform::linux_backend {
namespace {

// Runs f on the default main context, the one the GTK main loop runs.
void post_to_main(std::function<void()> f) {
  // The copy lives until GLib calls the destroy function below, which deletes it after the single
  // run.
  auto* heap = new std::function<void()>(std::move(f));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

class X11Shortcuts final : public GlobalShortcuts {
 public:
  explicit X11Shortcuts(std::unique_ptr<X11Hotkeys> hotkeys) : hotkeys_(std::move(hotkeys)) {
    hotkeys_->set_handler([this](const std::string& accelerator, ShortcutState state) {
      ShortcutHandler h;
      {
        std::lock_guard l(mutex_);
        h = handler_;
      }
      // The posted call holds its own copies and not this object, so it stays valid after the
      // object is gone; it also still uses the old handler if another is set meanwhile.
      if (h) post_to_main([h, accelerator, state] { h(accelerator, state); });
    });
  }
  // Ends the hotkey thread first, because its callback uses mutex_ and handler_.
  ~X11Shortcuts() override { hotkeys_.reset(); }
  Status register_shortcut(const std::string& accelerator) override { return hotkeys_->register_hotkey(accelerator); }
  Status unregister_shortcut(const std::string& accelerator) override {
    return hotkeys_->unregister_hotkey(accelerator);
  }
  void unregister_all() override { hotkeys_->unregister_all(); }
  bool is_registered(const std::string& accelerator) const override { return hotkeys_->is_registered(accelerator); }
  void set_handler(ShortcutHandler handler) override {
    std::lock_guard l(mutex_);
    handler_ = std::move(handler);
  }

 private:
  std::mutex mutex_;
  ShortcutHandler handler_;
  std::unique_ptr<X11Hotkeys> hotkeys_;
};

class UnreachableShortcuts final : public GlobalShortcuts {
 public:
  explicit UnreachableShortcuts(std::string why) : why_("global shortcuts are not available: " + std::move(why)) {}
  Status register_shortcut(const std::string&) override { return std::unexpected(why_); }
  Status unregister_shortcut(const std::string&) override { return std::unexpected(why_); }
  void unregister_all() override {}
  bool is_registered(const std::string&) const override { return false; }
  void set_handler(ShortcutHandler) override {}

 private:
  std::string why_;
};

}  // namespace

std::unique_ptr<GlobalShortcuts> make_x11_shortcuts() {
  auto h = X11Hotkeys::start();
  if (!h) return std::make_unique<UnreachableShortcuts>(h.error());
  return std::make_unique<X11Shortcuts>(std::move(*h));
}

}  // namespace mivo::platform::linux_backend
