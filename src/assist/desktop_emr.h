#pragma once
// The EMR window as EMR Assist reaches it on this desktop: its frame and title
// from the window list and the chart's document from accessibility, its own
// pixels scaled to the service's limits, its controls from the accessibility
// tree of its process, input through the main thread, and a held Esc from the
// key state.
#include <cstdint>

#include "assist/model_loop.h"
#include "core/handle.h"
#include "emr/records.h"

namespace mivo::assist {

// The longest side of a picture the service takes.
inline constexpr uint32_t kAssistMaxImageSide = 2048;

class DesktopEmr final : public AssistEmr {
 public:
  DesktopEmr(core::Handle& app, const emr::WindowFrame& window);

  std::optional<WindowLook> look() override;
  bool in_front() override;
  void bring_to_front() override;
  std::expected<AssistCapture, std::string> capture() override;
  std::optional<EmrControl> control_at(double x, double y) override;
  std::vector<EmrControl> controls() override;
  std::optional<EmrControl> focused() override;
  std::expected<void, std::string> click(double x, double y) override;
  std::expected<void, std::string> type_text(const std::string& text) override;
  std::expected<void, std::string> press(KeyName key) override;
  std::expected<void, std::string> scroll(int64_t dy) override;
  bool list_open() override;
  bool esc_held() override;
  void sleep(std::chrono::milliseconds d) override;

 private:
  core::Handle& app_;
  emr::WindowFrame window_;
};

}  // namespace mivo::assist
