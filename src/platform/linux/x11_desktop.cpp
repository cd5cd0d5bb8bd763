// First stage: every service answers the way a missing permission or facility does.
#include "platform/linux/x11_desktop.h"

#include <unistd.h>

namespace mivo::platform::linux_backend {
namespace {

class UnavailableDesktop final : public Desktop {
 public:
  Pid own_pid() const override { return static_cast<Pid>(getpid()); }
  std::optional<Pid> frontmost_app_pid() override { return std::nullopt; }
  std::optional<RunningApp> running_app(Pid) override { return std::nullopt; }
  bool activate_app(Pid) override { return false; }
  std::vector<RawWindow> onscreen_windows() override { return {}; }
  std::optional<Image> window_image(uint64_t) override { return std::nullopt; }
  bool screen_locked() override { return false; }
  bool permission_granted(Permission) override { return false; }
  bool request_permission(Permission) override { return false; }
  std::vector<PasteboardItem> pasteboard_items() override { return {}; }
  int64_t pasteboard_change_count() override { return 0; }
  void pasteboard_clear() override {}
  bool pasteboard_write(const std::vector<PasteboardItem>&) override { return false; }
  bool pasteboard_set_string(const std::string&, const std::string&) override { return false; }
  std::expected<void, std::string> pasteboard_open() override {
    return std::unexpected(std::string("clipboard not available"));
  }
  AxElement ax_system_wide() override { return nullptr; }
  AxElement ax_application(Pid) override { return nullptr; }
  void ax_set_messaging_timeout(const AxElement&, double) override {}
  std::expected<AxValue, AxError> ax_attribute(const AxElement&, const std::string&) override {
    return std::unexpected(AxError::ApiDisabled);
  }
  std::expected<AxValue, AxError> ax_parameterized_attribute(const AxElement&, const std::string&,
                                                             const AxValue&) override {
    return std::unexpected(AxError::ApiDisabled);
  }
  std::expected<void, AxError> ax_set_attribute(const AxElement&, const std::string&, const AxValue&) override {
    return std::unexpected(AxError::ApiDisabled);
  }
  std::expected<AxElement, AxError> ax_element_at(double, double) override {
    return std::unexpected(AxError::ApiDisabled);
  }
  std::optional<Pid> ax_pid(const AxElement&) override { return std::nullopt; }
  bool ax_same(const AxElement&, const AxElement&) override { return false; }
  std::expected<std::unique_ptr<InputSession>, std::string> open_input_session() override {
    return std::unexpected(std::string("Accessibility is not allowed"));
  }
  std::optional<uint16_t> keycode_for_char(char32_t) override { return std::nullopt; }
  uint64_t held_modifier_flags() override { return 0; }
  bool key_held(uint16_t) override { return false; }
  AxPoint pointer_position() override { return {}; }
};

}  // namespace

std::unique_ptr<Desktop> make_x11_desktop() { return std::make_unique<UnavailableDesktop>(); }

}  // namespace mivo::platform::linux_backend
