#pragma once
// The simulated EMR's chart window of the fill tests: 800 x 600 at (100, 50).
#include <cstdint>

#include "platform/desktop.h"

namespace mivo::test {

inline platform::RawWindow chart_window(platform::Pid owner, uint64_t number) {
  platform::RawWindow w;
  w.owner_name = "Chart";
  w.x = 100;
  w.y = 50;
  w.width = 800;
  w.height = 600;
  w.number = double(number);
  w.owner_pid = owner;
  w.layer = 0;
  return w;
}

}  // namespace mivo::test
