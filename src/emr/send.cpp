/*
 * Carries a send from the user's action to the working card, then hands over to the place step.
 * send_to_emr takes the busy flag in EmrState and starts a detached worker; run_send_thread brings
 * the captured application forward, calls run_send and turns a returned error into the error card.
 * run_send works in a fixed order: window, gate, approval question, note, values-to-check stop,
 * sections and patient key, so no note is requested before the window has been accepted. An empty
 * result means that the run already showed its own card or ended quietly.
 */
#include "emr/send.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>

#include "app/page_bridge.h"
#include "app/status.h"
#include "core/app_state.h"
#include "diag/diag.h"
#include "emr/card.h"
#include "emr/emr_state.h"
#include "emr/siphash.h"
#include "paste/front_window.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "sections/sections.h"
#include "settings/apply.h"

namespace mivo::emr {

namespace {

using namespace std::chrono_literals;

constexpr auto kActivatePause = 250ms;
constexpr auto kVisitTimeout = std::chrono::seconds(8);
constexpr auto kQuestionWait = std::chrono::seconds(120);
constexpr size_t kKeyLength = 32;

// Goes only into the log line for a run without a window; the card shown then takes its text from
// elsewhere.
constexpr const char* kNoWindowText = "Click the chart first, then send again.";

// Guards g_place_step, which set_place_step writes while a worker thread may be reading it.
std::mutex g_place_mutex;
PlaceStep g_place_step;

// Clears the busy flag on every way out of a run.
struct BusyGuard {
  std::atomic<bool>& busy;
  ~BusyGuard() { busy.store(false); }
};

// Gives 0 when the clock reads no later than start, so a negative difference never wraps into a
// huge unsigned number.
uint64_t ms_since(core::Handle& app, platform::MonoTime start) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(app.clock().now() - start).count();
  return ms > 0 ? static_cast<uint64_t>(ms) : 0;
}

// "e" trimmed, then without its trailing full stops.
std::string sentence_stem(std::string_view e) {
  // Lets the caller add its own full stop: "Timed out." and "Timed out..." both become "Timed
  // out", and read_note then appends ". Nothing was read."
  std::string t = platform::trim_unicode(e);
  while (!t.empty() && t.back() == '.') t.pop_back();
  return t;
}

// Writes lower-case digits without leading zeros, so 255 gives "ff". Sixteen digits and the
// terminator fill the 17 bytes exactly.
std::string hex(uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(v));
  return buf;
}

// Turns a heading into a key of ASCII letters, digits and "-": "Assessment & Plan" gives
// "assessment---plan", because runs of "-" are not merged. The index is used only when no letter
// or digit is left.
std::string base_key(std::string_view heading, size_t index) {
  std::string key;
  for (size_t i = 0; i < heading.size();) {
    // The cast matters where char is signed: a byte from 0x80 up would be negative and pass the c
    // < 0x80 test as ASCII.
    const unsigned char c = static_cast<unsigned char>(heading[i]);
    // One "-" per character, whatever its length in bytes.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // A multi-byte character cut off at the end of the heading is taken one byte at a time, so i
    // never steps past the end.
    if (i + n > heading.size()) n = 1;
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) key.push_back(static_cast<char>(c));
    else if (c >= 'A' && c <= 'Z') key.push_back(static_cast<char>(c - 'A' + 'a'));
    else key.push_back('-');
    i += n;
  }
  // A heading made only of other characters, or an empty one, has nothing to keep; as the third
  // heading it becomes "s3".
  const size_t first = key.find_first_not_of('-');
  if (first == std::string::npos) return "s" + std::to_string(index);
  key = key.substr(first, key.find_last_not_of('-') - first + 1);
  if (key.size() > kKeyLength) key.resize(kKeyLength);
  return key;
}

// The stored note while it is younger than the note lifetime.
std::optional<std::string> fresh_stored_note(core::Handle& app, const settings::Settings& s) {
  // Works on a local copy of the store, so the text and its time belong together through the
  // checks below.
  const core::NoteStore store = core::app_state(app).note.get();
  if (!store.text || !store.stored_at) return std::nullopt;
  // Age is cut to whole seconds and the limit itself still counts: with noteTtlMinutes at 10, 600
  // seconds passes and 601 does not.
  const auto age = std::chrono::duration_cast<std::chrono::seconds>(app.clock().now() - *store.stored_at);
  if (age.count() > static_cast<int64_t>(s.noteTtlMinutes) * 60) return std::nullopt;
  return store.text;
}

}  // namespace

// Fills only the text fields and the elapsed time; patients, rows and the undo hint stay empty.
EmrCard plain_card(std::string phase, std::string title, std::string detail, uint64_t elapsed) {
  EmrCard c;
  c.phase = std::move(phase);
  c.title = std::move(title);
  c.detail = std::move(detail);
  c.elapsedMs = elapsed;
  return c;
}

namespace {

// Tells the clinician how far a yes reaches. The wording for a browser without a host must match
// run_send, which does not store that approval.
std::string approval_sentence(const EmrIdentity& id) {
  if (id.browser && id.host)
    return "Send to EMR will read and fill only " + id.name + " windows on " + *id.host + ".";
  if (id.browser)
    return "Send to EMR will read and fill only " + id.name +
           " windows. The site could not be read, so this answer counts for this send only.";
  return "Send to EMR will read and fill only " + id.name + " windows.";
}

}  // namespace

// Blocks the calling thread until an answer, a closed slot or the deadline. The slot and asked_pid
// are set before the card appears, so a quick answer already finds them in place.
bool ask_on_card(core::Handle& app, platform::Pid about, const WindowFrame& frame, EmrCard card) {
  auto& state = app.state<EmrState>();
  auto slot = std::make_shared<core::ReplySlot>();
  // Only one question can be open: a newer one takes the place of the earlier slot and closes it.
  if (auto earlier = state.answer.exchange(slot)) earlier->close();
  state.asked_pid.set(about);
  set_card(app, true, frame, std::move(card));
  const auto deadline = app.clock().now() + std::chrono::duration_cast<platform::MonoTime>(kQuestionWait);
  auto outcome = slot->wait_until(deadline);
  // Clears the slot only while it is still this question's own; otherwise a newer question would
  // lose the slot its answer has to reach.
  state.answer.with([&](std::shared_ptr<core::ReplySlot>& s) {
    if (s == slot) s.reset();
  });
  state.asked_pid.set(std::nullopt);
  // Anything but a JSON true counts as no, including a timeout, an empty reply and a value of
  // another type.
  return outcome && *outcome && (*outcome)->is_boolean() && (*outcome)->get<bool>();
}

namespace {

// What read_note hands to run_send. visit_id stays empty for a stored note, so patient_key then
// works from the note's text.
struct Note {
  std::string text;
  std::optional<std::string> visit_id;
  std::optional<std::string> source_label;
  uint64_t verify_count = 0;
  bool searched = false;
};

// Asks for the visit set by set_emr_visit_id, or sends null when none is set. The stored note is
// used only after a null answer, never after a failed request.
std::expected<Note, std::string> read_note(core::Handle& app, const settings::Settings& s) {
  const std::optional<std::string> asked = app.state<EmrState>().visit_id.get();
  const platform::Json body = asked ? platform::Json{{"visitId", *asked}} : platform::Json(nullptr);
  auto answer = app::emr_request(app, "visit", body, kVisitTimeout);
  // A note copied in the web app stands in only when no visit was asked for.
  const std::optional<std::string> stored = asked ? std::nullopt : fresh_stored_note(app, s);
  if (!answer) {
    diag::diag_log("emr: visit not read, stopped (" + platform::utf8_prefix(answer.error(), 80) + ")");
    return std::unexpected(sentence_stem(answer.error()) + ". Nothing was read.");
  }
  Note note;
  // With a visit asked for, stored is always empty here, so a null answer ends in the error text
  // and not in some other note.
  if (answer->is_null()) {
    if (!stored)
      return std::unexpected(
          std::string("No finished visit in MIVO from the last 12 hours. Open the visit in MIVO (or copy its note), "
                      "then send again."));
    note.text = *stored;
    note.source_label = "Last copied note";
    return note;
  }
  const platform::Json& a = *answer;
  auto visit = a.is_object() ? a.find("visitId") : a.end();
  if (!a.is_object() || visit == a.end() || !visit->is_string())
    return std::unexpected(std::string("Unexpected answer from MIVO. Nothing was read; send again."));
  // The answer must be the visit that was asked for, never a neighbour.
  if (asked && visit->get<std::string>() != *asked) {
    diag::diag_log("emr: visit answer names another visit, stopped");
    return std::unexpected(std::string("MIVO answered with another visit. Nothing was read; send again."));
  }
  auto text = a.find("note");
  if (text == a.end() || !text->is_string() || platform::trim_unicode(text->get<std::string>()).empty())
    return std::unexpected(std::string("This visit has no note yet. Send it when the note is ready."));
  note.text = text->get<std::string>();
  note.visit_id = visit->get<std::string>();
  // A non-null "latest" marks the note as found by search, even without a usable title. run_send
  // copies this into ask_patient, so the patient on screen gets confirmed.
  if (auto latest = a.find("latest"); latest != a.end() && !latest->is_null()) {
    note.searched = true;
    std::string title;
    if (latest->is_object())
      if (auto t = latest->find("title"); t != latest->end() && t->is_string()) title = platform::trim_unicode(t->get<std::string>());
    note.source_label = title.empty() ? std::string("Latest visit") : "Latest visit: " + platform::utf8_prefix(title, 80);
  }
  if (auto count = a.find("verifyCount"); count != a.end())
    if (auto n = platform::json_uint64(*count)) note.verify_count = *n;
  return note;
}

}  // namespace

SendStart send_to_emr(core::Handle& app, std::optional<platform::Pid> front) {
  if (!settings::settings_snapshot(app).emr.enabled) {
    app::show_status(app, "Turn on Send to EMR (beta) in Settings", true);
    return SendStart::Off;
  }
  auto& state = app.state<EmrState>();
  // exchange sets the flag and returns its earlier value in one step, so of two simultaneous calls
  // only one starts a worker. The settings check comes first, so the Off path never takes the
  // flag.
  if (state.busy.exchange(true)) return SendStart::Busy;
  platform::spawn_detached("emr-send", [&app, front] { run_send_thread(app, front); });
  return SendStart::Started;
}

void run_send_thread(core::Handle& app, std::optional<platform::Pid> front) {
  std::expected<void, std::string> result;
  {
    // The inner block ends the guard's life before the error card is set, so a new send is no
    // longer refused as busy by the time that card shows.
    BusyGuard guard{app.state<EmrState>().busy};
    const platform::MonoTime start = app.clock().now();
    auto& d = app.desktop();
    // Starting the action may have put another application in front. The pause gives the captured
    // one time to come forward before run_send chooses a window.
    if (front && d.frontmost_app_pid() != front) {
      (void)d.activate_app(*front);
      app.clock().sleep_for(kActivatePause);
    }
    result = run_send(app, start, front);
  }
  if (result) return;
  diag::diag_log("emr: error (" + platform::utf8_prefix(result.error(), 80) + ")");
  set_card(app, false, std::nullopt, plain_card("error", "Send to EMR stopped", result.error()));
}

std::expected<void, std::string> run_send(core::Handle& app, platform::MonoTime start,
                                          std::optional<platform::Pid> front) {
  auto& d = app.desktop();
  auto& state = app.state<EmrState>();
  SendRun run;
  run.start = start;
  run.settings = settings::settings_snapshot(app);
  run.own_pid = d.own_pid();

  // The separate has_value flag tells "no captured application" apart from the 0 passed in its
  // place.
  const ChosenWindow chosen = choose_target_window(d, front.has_value(), front.value_or(0), run.own_pid);
  diag::diag_log("emr: window " + chosen.log_text);
  const std::optional<EmrIdentity> approval = load_emr_approval(app);

  if (!chosen.found) {
    if (approval) {
      auto [title, detail] = gate_refusal_text(*approval, EmrGate::OtherApp);
      set_card(app, true, std::nullopt, plain_card("refused", std::move(title), std::move(detail)));
    } else {
      show_choose_window_card(app);
    }
    diag::diag_log(std::string("emr: no safe window (") + kNoWindowText + ")");
    return {};
  }
  run.window = chosen.frame;

  run.identity = emr_identity(d, chosen.frame.owner_pid);
  const EmrGate gate = emr_gate(approval, run.identity);
  diag::diag_log("emr: identity app " + run.identity.app + " (browser " + (run.identity.browser ? "true" : "false") +
                 ", site " + run.identity.host.value_or("not read") + "); window at " + frame_text(run.window) +
                 "; gate " + std::string(gate_name(gate)));

  // Both cases read *approval, so emr_gate must return them only when an approval was loaded.
  if (gate == EmrGate::OtherApp || gate == EmrGate::OtherHost) {
    diag::diag_log("emr: refused " + run.identity.app + " (" + std::string(gate_name(gate)) + ", approved " +
                   approval->app + ")");
    auto [title, detail] = gate_refusal_text(*approval, gate);
    set_card(app, true, run.window, plain_card("refused", std::move(title), std::move(detail)));
    app::show_status(app, "Send to EMR: not your EMR window", true);
    return {};
  }

  if (gate == EmrGate::NoApproval) {
    if (!read_ptt_account(app).account) return std::unexpected(std::string("Sign in to MIVO first, then send again."));
    diag::diag_log("emr: asking to approve " + run.identity.app + " (site read: " +
                   (run.identity.host ? "true" : "false") + ")");
    EmrCard card = plain_card("approve", "Is this your EMR?",
                              "EMR: " + emr_identity_label(run.identity) + ". " + approval_sentence(run.identity));
    if (!ask_on_card(app, run.window.owner_pid, run.window, std::move(card))) {
      // Hides the card only while it still shows the question; a card that has since been closed
      // or replaced is left alone.
      if (card_phase(app) == "approve") hide_emr_review(app);
      return {};
    }
    if (run.identity.browser && !run.identity.host) {
      // Without the site an approval would cover every page of the browser.
      diag::diag_log("emr: approved " + run.identity.app + " for this send only (site not read)");
    } else {
      store_emr_approval(app, run.identity);
      diag::diag_log("emr: approved " + run.identity.app);
    }
  }

  auto note = read_note(app, run.settings);
  if (!note) return std::unexpected(note.error());
  run.visit_id = note->visit_id;
  run.source_label = note->source_label;
  run.ask_patient = note->searched;

  // Stops before any section is prepared. The run returns success because it has shown its own
  // card; an error would replace that card with the error card.
  if (note->verify_count > 0) {
    const uint64_t n = note->verify_count;
    diag::diag_log("emr: refused, " + std::to_string(n) + " value(s) to verify");
    std::string detail =
        n == 1 ? std::string("1 value needs review before this note can be sent to the EMR. Open the visit in MIVO to "
                             "confirm or fix it, then send again. Nothing was pasted.")
               : std::to_string(n) +
                     " values need review before this note can be sent to the EMR. Open the visit in MIVO to "
                     "confirm or fix them, then send again. Nothing was pasted.";
    set_card(app, true, run.window, plain_card("stop", "Values to check first", std::move(detail), ms_since(app, start)));
    app::show_status(app, "Send to EMR: values to check first", true);
    return {};
  }

  run.sections = send_sections(note->text);
  run.patient_key = patient_key(run.visit_id, note->text);
  // The return type is spelled out because the two returns, nullopt and a Patient, would otherwise
  // deduce different types. The patient is copied out of the map.
  run.expected_patient = state.confirmed_patients.with([&](const auto& map) -> std::optional<Patient> {
    auto it = map.find(run.patient_key);
    if (it == map.end()) return std::nullopt;
    return it->second;
  });

  const std::string count = std::to_string(run.sections.size()) + " sections to place";
  set_card(app, true, run.window,
           plain_card("working", "Reading the EMR window…", run.source_label ? *run.source_label + " · " + count : count));
  diag::diag_log("emr: send started (" + std::to_string(run.sections.size()) + " sections, expected patient: " +
                 (run.expected_patient ? "true" : "false") + ")");

  if (stop_if_closed(app)) return {};
  PlaceStep step;
  {
    // Copies the step under the lock and calls it after release, so a long step does not block
    // set_place_step, and may even call it without deadlock.
    std::lock_guard l(g_place_mutex);
    step = g_place_step;
  }
  return step ? step(app, run) : place_sections(app, run);
}

// The value stays until it is set again, since a run reads it without clearing it. With none, the
// next run asks without a visit id.
void set_emr_visit_id(core::Handle& app, std::optional<std::string> visit_id) {
  app.state<EmrState>().visit_id.set(std::move(visit_id));
}

std::vector<std::string> section_keys(const std::vector<std::string>& headings) {
  std::vector<std::string> out;
  std::map<std::string, size_t> seen;
  std::set<std::string> given;
  for (size_t i = 0; i < headings.size(); ++i) {
    const std::string base = base_key(headings[i], i + 1);
    // Counts repeats per base key, so three "Plan" headings give "plan", "plan-2" and "plan-3".
    size_t n = ++seen[base];
    std::string key = n >= 2 ? base + "-" + std::to_string(n) : base;
    // "Plan", "Plan", "Plan 2": the third may not take the second's key.
    while (given.count(key)) key = base + "-" + std::to_string(++n);
    // Stores the number really used, so the next repeat of this base goes on from there. In the
    // case above, the third heading has base "plan-2", finds it taken and becomes "plan-2-2".
    seen[base] = n;
    given.insert(key);
    out.push_back(std::move(key));
  }
  return out;
}

std::vector<SendSection> send_sections(std::string_view note) {
  const auto split = sections::split_note_sections(note);
  std::vector<std::string> headings;
  for (const auto& s : split) headings.push_back(s.heading);
  const auto keys = section_keys(headings);
  std::vector<SendSection> out;
  // section_keys returns one key per heading in the same order, so index i joins a key to its
  // section.
  for (size_t i = 0; i < split.size(); ++i)
    out.push_back({keys[i], split[i].heading, sections::plain_note_text(split[i].body),
                   sections::plain_note_text(split[i].full)});
  return out;
}

// The prefixes keep the two kinds of key apart in confirmed_patients. Without a visit id,
// resending a note with the same normalized text finds the patient confirmed before.
std::string patient_key(const std::optional<std::string>& visit_id, std::string_view note) {
  if (visit_id) return "visit:" + *visit_id;
  std::string bytes = sections::normalize_note_text(note);
  bytes.push_back(static_cast<char>(0xff));
  return "note:" + hex(siphash(1, 3, 0, 0, bytes));
}

void set_place_step(PlaceStep step) {
  std::lock_guard l(g_place_mutex);
  g_place_step = std::move(step);
}

// The card's phase is the only record of a close, so a step that sets a new card must check for a
// close first.
bool run_closed(core::Handle& app) { return card_phase(app) == "closed"; }

bool stop_if_closed(core::Handle& app) {
  if (!run_closed(app)) return false;
  diag::diag_log("emr: card closed, stopped");
  return true;
}

// One placed section is enough for the "Sent to EMR" wording; rows does not affect the result.
std::string send_final_status(size_t placed, size_t rows) {
  if (placed > 0) return "Sent to EMR · review and sign there";
  (void)rows;
  return "Send to EMR: copy the sections and paste them yourself";
}

}  // namespace mivo::emr
