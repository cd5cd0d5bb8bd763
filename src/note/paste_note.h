#pragma once
// The Paste action: the latest note (or, in section mode, its next section) into
// the field the clinician clicked, then the earlier clipboard back.
#include <string>

#include "app/handle.h"

namespace mivo::note {

// Steps up to the result text; clears nothing and shows nothing.
std::string paste_note_result(app::Handle& app);
// The action's body on its worker: the result, then the busy flag is cleared and
// the result shown as an auto-clearing status.
void paste_note(app::Handle& app);

}  // namespace mivo::note
