#pragma once
// show_status: the short status notice (menu, tooltip, "mivo-status" to the pages).
#include <string_view>

#include "app/handle.h"

namespace mivo::app {

// Never fails towards the caller; callable from any thread.
void show_status(Handle& app, std::string_view text, bool auto_clear);

}  // namespace mivo::app
