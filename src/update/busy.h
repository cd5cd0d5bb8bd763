#pragma once
// What keeps an install from starting: a dictation under way, a visit recording
// in any state but idle. Each reads its own record under its own lock.
namespace mivo::app {
class Handle;
}
namespace mivo::update {
bool dictation_busy(app::Handle& app);
bool visit_busy(app::Handle& app);
}  // namespace mivo::update
