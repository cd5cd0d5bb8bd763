#pragma once
// Voice edits and report follow-ups (the selection read at a start is in
// dictation/selection.h): the noted text field, replacing the selection with the engine's rewrite, and
// the bar's follow-ups after a delivery (word for word, undo a spoken macro,
// open the report). Each runs on a worker of its own; the ones that touch the
// clipboard or the field take the delivery turn, drawn when the action came.
#include <cstdint>
#include <optional>
#include <string>

#include "core/handle.h"
#include "dictation/followup_records.h"
#include "paste/delivery_lock.h"
#include "platform/json.h"

namespace mivo::dictation {

enum class UndoResult : uint8_t { Done = 0, Changed = 1, Unknown = 2 };
const char* undo_result_name(UndoResult r);

// The general pasteboard's plain text.
std::optional<std::string> read_pasteboard_text(core::Handle& app);
// Notes the focused element of the target as the text field (5 tries, 250 ms apart).
void remember_text_field(core::Handle& app, platform::Pid target);
// At a start and a release: lets the noted field go and, with a target, starts
// remember_text_field on a worker.
void note_text_field(core::Handle& app);

UndoResult check_insertion_unchanged(core::Handle& app, const RememberedPaste& record);
bool undo_with_command_z(core::Handle& app, const RememberedPaste& record);

// The bar's actions "editReplace", "editCancel", "useOriginal", "undoMacro" and
// "openReport": each starts its worker; false for any other action.
bool start_followup(core::Handle& app, const std::string& action);
void replace_selection(core::Handle& app, paste::DeliveryTicket ticket);
void use_original(core::Handle& app, paste::DeliveryTicket ticket);
void undo_spoken_macro(core::Handle& app, paste::DeliveryTicket ticket);
void open_report(core::Handle& app, std::optional<platform::Json> guard);
// What was said when an edit was refused or cancelled: left on the clipboard
// ("Report copied"), on a worker of its own.
void keep_spoken_text(core::Handle& app, const std::string& spoken);

}  // namespace mivo::dictation
