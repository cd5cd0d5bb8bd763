/*
 * Builds the ordered JSON object that carries the bar's state, one key at a time. Keys go out in
 * the order they are first assigned, so moving a line in serialize_hud_state or visit_json changes
 * the payload. The outer object takes in smaller ones: template_json for a template, id_label_list
 * for microphones and note languages, visit_json for the visit part. The functions read only their
 * arguments and take no lock, so the caller must pass a state that no other thread is changing,
 * such as a copy from clone_hud_state.
 */
#include "dictation/hud_state.h"

namespace mivo::dictation {

using platform::OrderedJson;

// The switch has no default, so a compiler that warns about unhandled enumerators can point at a
// new one. The return after it answers a value outside the enumeration, which goes out as in
// person.
const char* visit_audio_name(VisitAudio a) {
  switch (a) {
    case VisitAudio::InPerson: return "inPerson";
    case VisitAudio::Virtual: return "virtual";
    case VisitAudio::Phone: return "phone";
  }
  return "inPerson";
}

const char* audio_support_name(AudioSupport s) {
  switch (s) {
    case AudioSupport::Ready: return "ready";
    case AudioSupport::Permission: return "permission";
    case AudioSupport::OldMacos: return "old-macos";
    case AudioSupport::Unsupported: return "unsupported";
  }
  return "unsupported";
}

const char* audio_notice_name(AudioNotice n) {
  switch (n) {
    case AudioNotice::Permission: return "permission";
    case AudioNotice::OldMacos: return "old-macos";
    case AudioNotice::Unsupported: return "unsupported";
    case AudioNotice::Failed: return "failed";
  }
  return "failed";
}

namespace {

OrderedJson template_json(const TemplateRef& t) {
  OrderedJson o = OrderedJson::object();
  o["id"] = t.id;
  o["name"] = t.name;
  o["kind"] = t.kind;
  return o;
}

// Microphones and note languages: [{id, label}].
template <class T>
OrderedJson id_label_list(const std::vector<T>& list) {
  // The id keeps its C++ type: a microphone's becomes a JSON string, a note language's a number.
  // An empty list gives [], not null.
  OrderedJson a = OrderedJson::array();
  for (const auto& m : list) {
    OrderedJson o = OrderedJson::object();
    o["id"] = m.id;
    o["label"] = m.label;
    a.push_back(std::move(o));
  }
  return a;
}

OrderedJson visit_json(const HudVisit& v) {
  OrderedJson o = OrderedJson::object();
  o["loaded"] = v.loaded;
  o["signedIn"] = v.signedIn;
  OrderedJson templates = OrderedJson::array();
  for (const auto& t : v.templates) {
    OrderedJson e = OrderedJson::object();
    e["value"] = t.value;
    e["name"] = t.name;
    e["group"] = t.group;
    templates.push_back(std::move(e));
  }
  o["templates"] = std::move(templates);
  o["template"] = platform::ordered_or_null(v.template_value);
  o["microphones"] = id_label_list(v.microphones);
  o["microphone"] = platform::ordered_or_null(v.microphone);
  o["noteLanguages"] = id_label_list(v.noteLanguages);
  o["noteLanguage"] = platform::ordered_or_null(v.noteLanguage);
  o["consent"] = v.consent;
  o["consented"] = v.consented;
  o["elapsedMs"] = v.elapsedMs;
  o["runningSince"] = platform::ordered_or_null(v.runningSince);
  o["paused"] = v.paused;
  o["locked"] = v.locked;
  o["verifyCount"] = v.verifyCount;
  o["audio"] = visit_audio_name(v.audio);
  // Both arms are wrapped because a const char* and a bare nullptr would combine into a null char
  // pointer rather than a JSON null.
  o["audioSupport"] = v.audioSupport ? OrderedJson(audio_support_name(*v.audioSupport)) : OrderedJson(nullptr);
  o["audioNotice"] = v.audioNotice ? OrderedJson(audio_notice_name(*v.audioNotice)) : OrderedJson(nullptr);
  o["locale"] = platform::ordered_or_null(v.locale);
  return o;
}

}  // namespace

OrderedJson templates_json(const std::vector<TemplateRef>& list) {
  OrderedJson a = OrderedJson::array();
  for (const auto& t : list) a.push_back(template_json(t));
  return a;
}

OrderedJson serialize_hud_state(const HudState& s) {
  OrderedJson o = OrderedJson::object();
  o["maintenance"] = s.maintenance;
  o["visible"] = s.visible;
  o["phase"] = s.phase;
  o["tone"] = s.tone;
  o["title"] = s.title;
  o["detail"] = s.detail;
  // The key cannot be the member's name, since template is a reserved word in C++.
  o["template"] = s.template_ref ? template_json(*s.template_ref) : OrderedJson(nullptr);
  o["byVoice"] = s.byVoice;
  o["startedAt"] = platform::ordered_or_null(s.startedAt);
  o["elapsedMs"] = s.elapsedMs;
  o["paused"] = s.paused;
  o["minimized"] = s.minimized;
  o["latched"] = s.latched;
  o["canOpen"] = s.canOpen;
  o["keyLabel"] = s.keyLabel;
  o["hold"] = s.hold;
  o["templates"] = templates_json(s.templates);
  o["kind"] = s.kind;
  o["actions"] = s.actions;
  o["bar"] = s.bar;
  o["bars"] = s.bars;
  o["wide"] = s.wide;
  o["visit"] = visit_json(s.visit);
  o["microphones"] = id_label_list(s.microphones);
  o["microphone"] = platform::ordered_or_null(s.microphone);
  o["micDefault"] = platform::ordered_or_null(s.micDefault);
  o["style"] = s.style;
  // Runs stay in list order; with no diff the key still holds an empty array.
  OrderedJson diff = OrderedJson::array();
  for (const auto& d : s.diff) {
    OrderedJson e = OrderedJson::object();
    e["text"] = d.text;
    e["kind"] = d.kind;
    diff.push_back(std::move(e));
  }
  o["diff"] = std::move(diff);
  return o;
}

}  // namespace mivo::dictation
