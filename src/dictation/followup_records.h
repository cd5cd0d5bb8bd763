#pragma once
// The records that follow a delivered report, macro or voice edit, kept in
// dictation::PttState for the bar's later actions: where a text went and what
// the field held right after (undo and word for word), and an edit waiting for
// the clinician's Replace.
#include <optional>
#include <string>

#include "paste/deliver.h"
#include "platform/desktop.h"

namespace mivo::dictation {

// A delivered text with the field it went into. Empty (none) unless the
// outcome was Pasted.
struct RememberedPaste {
  paste::PasteOutcome outcome;
  bool found_element = false;
  platform::AxElement element;
  std::string text;
  std::optional<paste::PasteInsertion> insertion;
  std::optional<std::string> value_after;  // the field's whole value right after the paste
  platform::Pid pid = 0;
};

// The report as delivered plus what was said, word for word.
struct UseOriginalRecord {
  RememberedPaste paste;
  std::string original;
};

struct PendingEdit {
  std::string before;
  platform::Pid pid = 0;
  std::string after;
  std::string spoken;  // the instruction as said; kept on the clipboard when the edit is cancelled
};

}  // namespace mivo::dictation
