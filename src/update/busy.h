#pragma once
// What keeps an install from starting: a dictation under way, a visit starting,
// recording or stopping. Each reads its own record under its own lock.
namespace mivo::core {
class Handle;
}
namespace mivo::update {
bool dictation_busy(core::Handle& app);
bool visit_busy(core::Handle& app);
}  // namespace mivo::update
