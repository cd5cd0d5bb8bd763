#include "platform/linux/global_shortcuts.h"

namespace mivo::platform::linux_backend {
namespace {

class UnavailableShortcuts final : public GlobalShortcuts {
 public:
  Status register_shortcut(const std::string&) override {
    return std::unexpected(std::string("global shortcuts are not available"));
  }
  Status unregister_shortcut(const std::string&) override {
    return std::unexpected(std::string("global shortcuts are not available"));
  }
  void unregister_all() override {}
  bool is_registered(const std::string&) const override { return false; }
  void set_handler(ShortcutHandler) override {}
};

}  // namespace

std::unique_ptr<GlobalShortcuts> make_unavailable_shortcuts() { return std::make_unique<UnavailableShortcuts>(); }

}  // namespace mivo::platform::linux_backend
