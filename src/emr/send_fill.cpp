/*
 * Drives one run against a single EMR window, with locate_and_fill as the spine and SendCard
 * callbacks as its link to the card. The first screenshot's width and height fix the pixel space
 * in which targets, groups and checks are expressed, so that pair is handed on to planning,
 * filling, checking and merging. Section keys tie the stages together, and a group covering
 * several sections is known by its first key. Fill results feed the read-back, the read-back
 * decides what still needs a screenshot, and both end in merged rows. The order is strict: nothing
 * may be pasted before the chart comparison passes.
 */
#include "emr/send_fill.h"

#include <cstdio>

#include "app/status.h"
#include "diag/diag.h"
#include "emr/card.h"
#include "emr/emr_state.h"
#include "emr/plan.h"
#include "emr/site_host.h"
#include "hotkey/hotkeys.h"
#include "emr_os/compare_text.h"
#include "emr_os/screenshot.h"
#include "paste/front_window.h"
#include "paste/input.h"
#include "paste/pasteboard.h"
#include "platform/text.h"
#include "sections/sections.h"

namespace mivo::emr {

using namespace std::chrono_literals;
using platform::Json;

namespace {

std::string yes(bool b) { return b ? "true" : "false"; }
// Two decimals, used for confidences: 0.876 gives "0.88".
std::string two(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}
// Whole numbers, used for coordinates: 411.7 gives "412". The value is rounded, not cut.
std::string zero(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f", v);
  return buf;
}
std::string first80(const std::string& s) { return platform::utf8_prefix(s, 80); }

// Renders the stops as a bracketed, quoted list; two stops A and B give ["A", "B"], no stops give
// [].
std::string stops_text(const std::vector<std::string>& stops) {
  std::string out = "[";
  for (size_t i = 0; i < stops.size(); ++i) out += (i ? ", \"" : "\"") + diag::log_token(stops[i]) + "\"";
  return out + "]";
}

// Writes the locate answer to the log, one line per requested section. The patient's name, birth
// date and health card appear only as true or false for "was read", never as values; keep it that
// way when adding fields. Boxes and clicks are in image pixels, not screen points.
void log_locate_targets(const std::vector<SendSection>& sections, const LocateResult& a, uint32_t w, uint32_t h) {
  diag::diag_log("emr: locate layout " + diag::log_token(a.layout) + "; image " + std::to_string(w) + "x" +
                 std::to_string(h) + "; patient read: name " + yes(a.patient.name.has_value()) + ", birth date " +
                 yes(a.patient.dateOfBirth.has_value()) + ", health card " +
                 yes(a.patient.healthCard.has_value()) + " (confidence " + two(a.patient.confidence) + ")");
  for (const auto& s : sections) {
    const std::string label = sections::section_key_of_heading(s.key);
    // The first target with the section's key is the one logged; merge_verify_results looks its
    // target up the same way, so log and card speak of the same one.
    auto t = std::find_if(a.targets.begin(), a.targets.end(), [&](const Target& t) { return t.key == s.key; });
    if (t == a.targets.end()) {
      diag::diag_log("emr: [" + label + "] locate: no target");
      continue;
    }
    std::string box = t->box ? zero(t->box->x) + "," + zero(t->box->y) + " w" + zero(t->box->width) + " h" +
                                   zero(t->box->height)
                             : "-";
    std::string click = t->click ? zero(t->click->x) + "," + zero(t->click->y) : "-";
    diag::diag_log("emr: [" + label + "] locate: " + diag::log_token(t->action) + " (reason " +
                   (t->reason ? diag::log_token(*t->reason) : "-") + "), field " + log_text_or_dash(t->field_label) +
                   ", kind " + diag::log_token(t->kind) + ", box " + box + ", click " + click +
                   " (image px), existing text " + yes(t->has_existing_text) + ", confidence " + two(t->confidence));
  }
  // Counts targets whose key matches none of the requested sections. Only the number is logged,
  // not the keys the answer made up.
  size_t unknown = 0;
  for (const auto& t : a.targets)
    if (std::none_of(sections.begin(), sections.end(), [&](const SendSection& s) { return s.key == t.key; }))
      ++unknown;
  if (unknown) diag::diag_log("emr: locate: " + std::to_string(unknown) + " target(s) for unknown sections");
}

std::string b64(const std::vector<uint8_t>& bytes) {
  return platform::base64_encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

int64_t elapsed_ms(platform::MonoTime start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(platform::clock().now() - start).count();
}

// The one long multi-line box that holds the focus, scrolled back to its start
// for a third screenshot; none when it cannot be done or is not clear which box.
std::optional<std::string> scroll_box_to_start(core::Handle& app, const emr_os::FillWindow& window, uint32_t w,
                                               uint32_t h, const std::vector<emr_os::ScreenCheck>& items) {
  platform::Desktop& d = app.desktop();
  // The scroll keys need the EMR in front and its window where it was at the first screenshot,
  // because the boxes are compared using that window rectangle and image size. If either has
  // changed, the step is skipped rather than attempted.
  if (paste::frontmost_app_pid(d) != window.owner_pid) return std::nullopt;
  auto now = emr_os::current_window_bounds(d, window.number);
  if (!now || emr_os::window_moved(*now, window.rect)) return std::nullopt;
  auto focused = emr_os::focused_element(d);
  if (!focused) return std::nullopt;
  auto frame = emr_os::element_frame(d, focused);
  const emr_os::ScreenCheck* found = nullptr;
  for (const auto& item : items) {
    if (!emr_os::element_matches_group(d, focused, frame, window.rect, w, h, item.group, item.element)) continue;
    if (found) return std::nullopt;  // two candidates: the focused box is ambiguous
    found = &item;
  }
  if (!found) return std::nullopt;
  const std::string label = group_log_label(found->group.keys);
  if (auto r = paste::start_chord_on_main(app); !r) {
    diag::diag_log("emr: [" + label + "] check: could not scroll the box to its start (" +
                   platform::utf8_prefix(r.error(), 60) + ")");
    return std::nullopt;
  }
  // Gives the box time to redraw before the caller takes the next screenshot.
  platform::clock().sleep_for(200ms);
  diag::diag_log("emr: [" + label + "] check: box scrolled to its start for a second screenshot");
  // The same first key that verify_checks_json sends as the check's "key", so the scrolled image
  // can be matched to its check.
  return found->group.keys.front();
}

// Asks the service to judge the fields that reading back left open. An empty map means no verdict
// at all, whether there was nothing to check, the capture failed or the request failed;
// merge_verify_results then reports those rows as pasted but not checked. A failure here therefore
// never ends the run, since the text is already in the EMR.
VerdictMap screenshot_check(core::Handle& app, const SendRun& run, const emr_os::FillWindow& window,
                            const SendCard& card, uint32_t w, uint32_t h,
                            const std::vector<emr_os::ScreenCheck>& items) {
  if (items.empty()) return {};
  if (card.checking) card.checking();
  // This capture must come before scroll_box_to_start, so that it shows the box as the paste left
  // it, with the end of a long text more likely in view.
  auto second = emr_os::capture_window_jpeg(app.desktop(), run.window.number);
  if (!second) return {};
  std::vector<FillGroup> groups;
  for (const auto& i : items) groups.push_back(i.group);
  Json body = Json::object();
  body["checks"] = verify_checks_json(groups);
  body["image"] = b64(second->jpeg);
  body["mediaType"] = "image/jpeg";
  body["width"] = second->width;
  body["height"] = second->height;
  if (auto key = scroll_box_to_start(app, window, w, h, items)) {
    auto third = emr_os::capture_window_jpeg(app.desktop(), run.window.number);
    // The request carries one width and height for both images, so a third capture of another size
    // could not be described by it and is left out.
    if (third && third->width == second->width && third->height == second->height) {
      body["scrolledImage"] = b64(third->jpeg);
      body["scrolledKey"] = *key;
    } else {
      diag::diag_log("emr: second screenshot not used (failed or a different size)");
    }
  }
  if (run.visit_id) body["visitId"] = *run.visit_id;
  auto answer = emr_verify(app, body);
  // One retry, and only when the scrolled image was part of the request: the smaller body may pass
  // where the larger one failed. A request that already had a single image is not repeated.
  if (!answer && body.contains("scrolledImage")) {
    diag::diag_log("emr: screenshot check with two screenshots failed (" + first80(answer.error()) +
                   "); once more with one");
    body.erase("scrolledImage");
    body.erase("scrolledKey");
    answer = emr_verify(app, body);
  }
  if (!answer) {
    diag::diag_log("emr: screenshot check failed (" + first80(answer.error()) + ")");
    return {};
  }
  for (const auto& item : *answer)
    diag::diag_log("emr: [" + sections::section_key_of_heading(item.key) + "] screenshot check: landed " +
                   yes(item.landed) + " (partial " + yes(item.partial) + ", partly visible " +
                   yes(item.partly_visible) + ")");
  return verdict_map(*answer);
}

// The application's own floating windows stay out of the way while filling.
struct HiddenOwnWindows {
  core::Handle& app;
  std::vector<std::string> labels;
  explicit HiddenOwnWindows(core::Handle& a) : app(a) {
    for (const char* label : {"ptt-hud", "dictation-guide"}) {
      auto visible = app.shell().is_visible(label);
      if (visible && *visible && app.shell().hide(label)) labels.emplace_back(label);
    }
    if (!labels.empty()) diag::diag_log("emr: hid " + std::to_string(labels.size()) + " own window(s) while filling");
  }
  ~HiddenOwnWindows() {
    for (const auto& l : labels) (void)app.shell().show(l);
  }
};

}  // namespace

// An untitled window gives an empty string and a missing one gives none. The chart check relies on
// that difference: a window that vanished since the screenshot compares unequal to any title it
// had.
std::optional<std::string> window_title(platform::Desktop& d, uint64_t number) {
  for (const auto& w : d.onscreen_windows())
    if (w.number && uint64_t(*w.number) == number) return w.title.value_or("");
  return std::nullopt;
}

emr_os::FillWindow fill_window(const WindowFrame& f) {
  return {{f.x, f.y, f.width, f.height}, f.number, f.owner_pid};
}

// An empty success covers more than a finished fill: a closed card, a stop, a "no" to the patient
// question and a changed chart all return it, after any message they need. Only failures meant for
// the error card return text. Each card callback may be unset and is tested before use.
std::expected<void, std::string> locate_and_fill(core::Handle& app, const SendRun& run, const SendCard& card) {
  platform::Desktop& d = app.desktop();
  const emr_os::FillWindow window = fill_window(run.window);
  const bool strip = run.settings.stripSectionHeadings;
  // With no closed callback the card counts as open. It is asked again around each slow step,
  // since the clinician can close the card while a request is running.
  auto closed = [&] { return card.closed && card.closed(); };
  // Browsers build their accessibility trees only when asked.
  if (auto e = d.ax_application(run.window.owner_pid)) (void)d.ax_set_attribute(e, "AXManualAccessibility", true);

  auto shot = emr_os::capture_window_jpeg(d, run.window.number);
  if (!shot) return std::unexpected(shot.error());
  const uint32_t w = shot->width, h = shot->height;
  // Title and document are read right after the capture, before the locate request and the patient
  // question, both of which can take long. They are the reference for the comparison just before
  // the fill.
  const std::optional<std::string> title_at_shot = window_title(d, run.window.number);
  const std::optional<std::string> document_at_shot = window_document(d, run.window.owner_pid);

  // Only the located sections are sent and planned. The rest stay in run.sections, so the merge
  // still gives them a row, with status "copy" and a text to copy.
  const std::vector<SendSection> located = locate_request_sections(run.sections);
  if (located.size() < run.sections.size())
    diag::diag_log("emr: locate: " + std::to_string(run.sections.size() - located.size()) +
                   " section(s) beyond the first " + std::to_string(kMaxLocateSections) + " stay to copy");
  Json body = Json::object();
  body["emr"] = run.settings.emr.emr.empty() ? "other" : run.settings.emr.emr;
  // No expected patient is sent as an explicit null, whereas a missing visit id leaves its field
  // out altogether.
  body["expectedPatient"] = run.expected_patient ? serialize_patient(*run.expected_patient) : Json(nullptr);
  body["height"] = h;
  body["image"] = b64(shot->jpeg);
  body["mediaType"] = "image/jpeg";
  body["sections"] = locate_sections_json(located, strip);
  if (run.visit_id) body["visitId"] = *run.visit_id;
  body["width"] = w;
  // Frees the image bytes; the request body keeps its own base64 copy, and only w and h are needed
  // later.
  shot->jpeg = {};
  if (closed()) return {};
  auto answer = emr_locate(app, body);
  if (!answer) return std::unexpected(answer.error());
  if (closed()) return {};
  diag::diag_log("emr: locate " + diag::log_token(answer->decision) + " (" + std::to_string(answer->duration_ms) +
                 " ms, stops " + stops_text(answer->stops) + ")");
  log_locate_targets(located, *answer, w, h);

  // A note found by searching always gets the patient question.
  switch (locate_step(*answer, run.expected_patient.has_value() && !run.ask_patient)) {
    case LocateStep::Stop: {
      auto [title, detail] = locate_stop_message(answer->stops);
      if (card.stop) card.stop(title, detail, answer->patient, run.expected_patient);
      app::show_status(app, "Send to EMR stopped", true);
      return {};
    }
    case LocateStep::Confirm: {
      // A missing ask_patient callback counts as "no", so the run cannot go on unconfirmed in this
      // case.
      bool yes_answer = card.ask_patient && card.ask_patient(run.source_label, answer->patient);
      if (!yes_answer) return {};
      // Without a name on the screen there is nothing to remember, but the fill still goes ahead
      // after the yes.
      if (answer->patient.name && card.remember_patient)
        card.remember_patient(run.patient_key,
                              Patient{*answer->patient.name, answer->patient.dateOfBirth, answer->patient.healthCard});
      break;
    }
    case LocateStep::Proceed: break;
  }

  std::vector<FillGroup> groups = plan_groups(located, answer->targets, strip, w, h);
  diag::diag_log("emr: plan " + std::to_string(groups.size()) + " field(s) for " + std::to_string(run.sections.size()) +
                 " section(s) (headings stripped " + yes(strip) + ")");
  for (const auto& g : groups) {
    // Converted to screen coordinates for the log line only. The groups keep image pixels, and
    // fill_targets gets w and h along with them.
    Point p = to_screen(g.click, window.rect, w, h);
    diag::diag_log("emr: [" + group_log_label(g.keys) + "] plan: box label " + log_text_or_dash(g.field_label) +
                   ", click " + zero(p.x) + "," + zero(p.y) + " on screen, " + (g.multi_line ? "multi" : "single") +
                   " line, existing text " + yes(g.existing_text) + ", " + std::to_string(emr_os::char_count(g.text)) +
                   " chars");
  }
  if (card.fill_progress) card.fill_progress(groups.size());

  // From here to the fill, every refusal comes before the pasteboard is saved or changed.
  // Permission and lock problems return text for the error card; a changed chart uses the stop
  // card instead.
  if (!d.permission_granted(platform::Permission::Accessibility))
    return std::unexpected(std::string("Allow Accessibility for MIVO Desktop (Settings), then try again."));
  if (emr_os::screen_is_locked(d))
    return std::unexpected(std::string("The screen is locked. Unlock it and send again; nothing was pasted."));
  if (closed()) return {};
  // The clinician may have opened another chart since the screenshot.
  // A document that could not be read at the screenshot is not compared.
  const char* changed = nullptr;
  // Title first, then document. The title alone can miss a change in an application whose title
  // stays the same for each chart; the document alone may be unreadable. If both readings of the
  // title are none they count as equal.
  if (window_title(d, run.window.number) != title_at_shot)
    changed = "emr: the window's title changed since the screenshot; nothing pasted";
  else if (document_at_shot && window_document(d, run.window.owner_pid) != document_at_shot)
    changed = "emr: the chart's document changed since the screenshot; nothing pasted";
  if (changed) {
    diag::diag_log(changed);
    if (card.stop) card.stop(kChartChangedTitle, kChartChangedDetail, answer->patient, run.expected_patient);
    app::show_status(app, "Send to EMR stopped", true);
    return {};
  }

  std::vector<emr_os::FillResult> results;
  ReadBackMap read;
  {
    // The card and the own windows go away before the fill so they cannot cover the fields or take
    // the clicks. The guard lives until the end of this block, so the windows are still hidden
    // during read_back and return before the screenshot check.
    if (card.hide) card.hide();
    HiddenOwnWindows hidden(app);
    // Saved before the first paste, as filling puts the note text on the pasteboard.
    paste::SavedPasteboard saved = paste::save_pasteboard(d);
    results = emr_os::fill_targets(app, window, w, h, groups);
    // An application may fetch the pasteboard some time after the paste keys arrive. Restoring at
    // once could make the last field receive the user's old clipboard, so the configured delay
    // comes first.
    platform::clock().sleep_for(std::chrono::milliseconds(run.settings.restoreDelayMs));
    paste::restore_pasteboard(d, std::move(saved));
    read = emr_os::read_back(app, groups, results);
  }
  // Only fields the read-back did not settle go on to the screenshot check; with none left,
  // screenshot_check returns without a request.
  auto items = emr_os::pending_screen_checks(groups, results, read);
  VerdictMap verdicts = screenshot_check(app, run, window, card, w, h, items);
  diag::diag_log("emr: checked " + std::to_string(read.size()) + " by reading the box, " +
                 std::to_string(items.size()) + " on a screenshot, " + std::to_string(emr_os::count_misplaced(read)) +
                 " misplaced");
  // The checks were built from results, whose contents the next statement moves away, so they are
  // dropped first.
  items.clear();
  // Takes all of run.sections, not just the located ones, so each section of the note gets a row.
  auto merged = merge_verify_results(run.sections, answer->targets, groups,
                                     emr_os::results_to_outcomes(std::move(results)), read, verdicts, strip, w, h);
  // Stashed before the summary appears, so the texts are there once the card offers its rows.
  if (card.stash) card.stash(merged.copy_texts);
  for (const auto& r : merged.rows)
    diag::diag_log("emr: [" + sections::section_key_of_heading(r.key) + "] result: " + r.status);
  const size_t verified = count_verified_rows(merged.rows);
  diag::diag_log("emr: done, " + std::to_string(verified) + "/" + std::to_string(merged.rows.size()) + " verified in " +
                 std::to_string(elapsed_ms(run.start)) + " ms");
  if (card.summary) card.summary(merged.rows, verified, answer->patient);
  // Counts rows that were pasted, checked or not. With 3 verified, 1 pasted and 1 copy row,
  // verified is 3 and placed is 4 of 5.
  const size_t placed = size_t(std::count_if(merged.rows.begin(), merged.rows.end(),
                                             [](const EmrRow& r) { return r.status != "copy"; }));
  app::show_status(app, send_final_status(placed, merged.rows.size()), true);
  return {};
}

// Builds the callbacks for the real card. They hold app by reference, so it must outlive them,
// while the start time and window frame are copied and run itself need not stay alive.
SendCard review_card_steps(core::Handle& app, const SendRun& run) {
  SendCard c;
  const platform::MonoTime start = run.start;
  c.stop = [&app, start](const std::string& title, const std::string& detail, const ScreenPatient& screen,
                         const std::optional<Patient>& expected) {
    change_card(app, [&](EmrCard& card) {
      card.phase = "stop";
      card.title = title;
      card.detail = detail;
      card.screenPatient = screen;
      card.expectedPatient = expected;
      // The card is changed in place, so whatever an earlier phase may have left, such as rows or
      // the undo hint, has to be cleared here.
      card.rows.clear();
      card.undoHint.clear();
      card.elapsedMs = uint64_t(std::max<int64_t>(0, elapsed_ms(start)));
    });
  };
  const WindowFrame frame = run.window;
  c.ask_patient = [&app, frame](const std::optional<std::string>& label, const ScreenPatient& screen) {
    const std::string tail = "This visit has no patient yet. MIVO will fill this chart only.";
    EmrCard card = plain_card("confirm", "Is this the right patient?", label ? *label + ". " + tail : tail);
    card.screenPatient = screen;
    // Waits for the answer. Anything but yes also hides the card, because locate_and_fill then
    // returns without touching it.
    if (ask_on_card(app, frame.owner_pid, frame, std::move(card))) return true;
    hide_emr_review(app);
    return false;
  };
  c.remember_patient = [&app](const std::string& key, const Patient& p) {
    // Keyed by the run's patient key; a later yes for the same key replaces the earlier patient.
    app.state<EmrState>().confirmed_patients.with([&](auto& map) { map[key] = p; });
  };
  c.fill_progress = [&app](size_t groups) {
    change_card(app, [&](EmrCard& card) {
      card.phase = "working";
      card.title = fill_progress_title(groups);
      card.detail = "Hands off the mouse for a moment";
    });
  };
  c.hide = [&app] { hide_emr_review(app); };
  c.checking = [&app] { change_card(app, [](EmrCard& card) { card.title = "Checking the fields…"; }); };
  c.summary = [&app, start](const std::vector<EmrRow>& rows, size_t verified, const ScreenPatient& screen) {
    const std::string undo = hotkey::shortcut_display_text(app, "CmdOrCtrl+Z");
    change_card(app, [&](EmrCard& card) {
      card.phase = "review";
      card.title = summary_title(verified, rows.size());
      card.detail = "Nothing was saved or signed. Review it in the EMR, then sign there.";
      card.rows = rows;
      card.screenPatient = screen;
      card.expectedPatient.reset();
      card.undoHint = "To undo, click a field and press " + undo + ".";
      card.elapsedMs = uint64_t(std::max<int64_t>(0, elapsed_ms(start)));
    });
  };
  c.stash = [&app](std::map<std::string, std::string> texts) {
    // Replaces the stash as a whole and stamps it with the current time, so texts from an earlier
    // run do not mix with these.
    app.state<EmrState>().copy_stash.set(CopyStash{std::move(texts), platform::clock().now()});
  };
  c.closed = [&app] { return stop_if_closed(app); };
  return c;
}

}  // namespace mivo::emr
