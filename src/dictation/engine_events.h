#pragma once
// The page engine's events about a dictation, the account and the microphones,
// as the page command ptt_event hands them over (dictation.h): each records that
// the engine answered and then changes the key state, the session record and the
// bar by its type; types beginning with "visit" go to the visit flow. Payload
// parts that do not read are treated as absent; an event never fails. Events
// that name a dictation other than the running one change nothing of it.
#include <optional>
#include <string>
#include <vector>

#include "core/handle.h"
#include "dictation/hud_state.h"
#include "platform/json.h"

namespace mivo::dictation {

// Readers of the events' payloads (lenient: what does not read is absent).
std::optional<std::string> optional_text(const platform::Json* value);
// The event's `template`: {id, name, kind?} with a non-empty id.
std::optional<TemplateRef> read_template_ref(const platform::Json& event);
// The event's `templates`; one element that does not read spoils the list.
std::optional<std::vector<TemplateRef>> read_template_list(const platform::Json& event);
// Pairwise equal ids, names and kinds; the caller compares the lengths first.
bool same_templates(const std::vector<TemplateRef>& a, const std::vector<TemplateRef>& b);
// [{id, label}]; absent, null or one malformed element: none.
std::optional<std::vector<Microphone>> read_microphones(const platform::Json* value);
std::optional<Microphone> find_microphone_in(const std::vector<Microphone>& list, const std::string& id);

// Bar template := template when present, byVoice := false, bar templates :=
// templates when present; emitted.
void apply_template_set(core::Handle& app, const std::optional<TemplateRef>& tpl,
                        const std::optional<std::vector<TemplateRef>>& templates);

// Events of the visit flow; until it exists they are only noted.
void handle_visit_event(core::Handle& app, const std::string& type, const platform::Json& event);

}  // namespace mivo::dictation
