#pragma once
// A sim application with dictation set up as at start-up: an EMR ("Epic") in
// front, one screen of scale 2 whose work area is (0, 25) 1440 x 875 points,
// the main window with the page engine, the bar built hidden, and dictation on
// for the signed-in account. The page engine is scripted: the commands it was
// sent are read back from the main window's scripts.
#include <string>
#include <vector>

#include "dictation/hud_state.h"
#include "dictation/ptt_state.h"
#include "platform/json.h"
#include "support/shell_app.h"

namespace mivo::test {

inline constexpr platform::Pid kEpicPid = 700;

// One screen of 2880 x 1800 pixels at scale 2 whose work area is (0, 25) 1440 x
// 875 points.
platform::Monitor retina_screen(const std::string& name = "DP-1");

struct DictationApp : ShellApp {
  explicit DictationApp(bool auto_advance = true, settings::Settings s = settings::default_settings());

  dictation::PttState& ptt();
  dictation::HudState hud();
  // Commands sent to the page engine, in order; those of one type.
  std::vector<platform::Json> engine_commands();
  std::vector<platform::Json> engine_commands_of(const std::string& type);
  // The first command of that type as the script wrote it; "" when none was sent.
  std::string engine_command_text(const std::string& type);
};

}  // namespace mivo::test
