#pragma once
// The Paste action: the latest note (or, in section mode, its next section) into
// the field the clinician clicked, then the earlier clipboard back.
#include <string>

#include "core/handle.h"

namespace mivo::note {

// Steps up to the result text; clears nothing and shows nothing.
std::string paste_note_result(core::Handle& app);
// The action's body on its worker: the result, then the busy flag is cleared and
// the result shown as an auto-clearing status.
void paste_note(core::Handle& app);

}  // namespace mivo::note
