/*
 * Turns what was pasted and what was seen afterwards into the rows of the review card.
 * verify_checks_json describes each group for the screenshot check, verdict_map reduces the
 * answers to one verdict per key, and merge_verify_results joins these with the read-back and fill
 * outcomes. A group is identified by its first key throughout, so the request, the read-back map
 * and the verdict map must all use that key.
 */
#include "emr/verify.h"

#include <algorithm>

#include "emr_os/compare_text.h"

namespace mivo::emr {

using emr_os::chars_to_string;
using emr_os::is_white_space;
using emr_os::trim_chars;
using platform::Json;

// The flags can be set together, so the order decides. Not landed, partial and partly visible
// gives PartlyVisible: text out of view is no proof that it was cut off.
Verdict verdict_of(const VerifyItem& item) {
  if (item.landed) return Verdict::Landed;
  if (item.partly_visible) return Verdict::PartlyVisible;
  if (item.partial) return Verdict::CutOff;
  return Verdict::NotSeen;
}

VerdictMap verdict_map(const std::vector<VerifyItem>& items) {
  VerdictMap m;
  // If a key comes twice, the last item wins.
  for (const auto& i : items) m[i.key] = verdict_of(i);
  return m;
}

// Needs at least 60 characters, or n - 60 wraps around; the caller only passes longer texts. The
// sample is the last 60 characters, started at a word boundary when one is near.
std::string ending_sample(std::u32string_view c) {
  const size_t n = c.size();
  std::u32string_view window = c.substr(n - 60);
  bool before_is_space = n > 60 && is_white_space(c[n - 61]);
  size_t first_space = std::u32string_view::npos;
  // Looks for a space in the first 16 characters. With n = 100 the window starts at 40; if
  // character 39 is no space and the first space is at 45, the sample starts at the word after it.
  // With no space found, the sample keeps its cut first word.
  for (size_t i = 0; i < 16 && i < window.size(); ++i)
    if (is_white_space(window[i])) {
      first_space = i;
      break;
    }
  if (before_is_space || first_space == std::u32string_view::npos) return chars_to_string(trim_chars(window));
  return chars_to_string(trim_chars(window.substr(first_space)));
}

std::vector<Json> verify_checks_json(const std::vector<FillGroup>& groups) {
  std::vector<Json> out;
  for (const auto& g : groups) {
    std::u32string text = trim_chars(emr_os::to_chars(g.text));
    const size_t n = text.size();
    Json o = Json::object();
    o["key"] = g.keys.front();
    o["label"] = service_label(g.field_label && !g.field_label->empty() ? *g.field_label : g.keys.front());
    o["box"] = box_json(g.box);
    o["snippet"] = chars_to_string(std::u32string_view(text).substr(0, 60));
    if (n > 60) o["ending"] = ending_sample(text);
    // Up to 120 characters, the first 60 and the last 60 already span the text, so middle samples
    // would add nothing.
    if (n > 120) {
      Json middle = Json::array();
      for (size_t q = 1; q <= 3; ++q)
        if (auto s = emr_os::middle_sample(text, q)) middle.push_back(*s);
      if (!middle.empty()) o["middle"] = middle;
    }
    o["length"] = n == 0 ? 1 : n;
    out.push_back(std::move(o));
  }
  return out;
}

// An unknown reason, or none, falls through to the last text.
std::string target_failure_text(const std::optional<std::string>& reason) {
  if (reason == "OUTSIDE_IMAGE") return "Field not fully visible";
  if (reason == "LOW_CONFIDENCE") return "Field not certain";
  if (reason == "NOT_TEXT_FIELD") return "No text box for it";
  return "No matching field";
}

MergedRows merge_verify_results(const std::vector<SendSection>& sections, const std::vector<Target>& targets,
                                const std::vector<FillGroup>& groups, const std::vector<FillOutcome>& outcomes,
                                const ReadBackMap& read_back, const VerdictMap& verdicts, bool strip,
                                uint32_t image_width, uint32_t image_height) {
  MergedRows out;
  for (const auto& s : sections) {
    auto t = std::find_if(targets.begin(), targets.end(), [&](const Target& t) { return t.key == s.key; });
    auto g = std::find_if(groups.begin(), groups.end(), [&](const FillGroup& g) {
      return std::find(g.keys.begin(), g.keys.end(), s.key) != g.keys.end();
    });
    const FillOutcome* outcome = nullptr;
    if (g != groups.end())
      for (const auto& o : outcomes)
        if (o.keys == g->keys) {
          outcome = &o;
          break;
        }
    // Starts as "copy", and stays so unless a fill outcome without a failure is found.
    EmrRow row{s.key, s.heading, "copy", std::nullopt, ""};
    if (g != groups.end() && g->field_label) row.field = g->field_label;
    else if (t != targets.end()) row.field = t->field_label;
    if (!outcome) {
      std::optional<std::string> reason;
      if (t != targets.end()) {
        // The first paste target of the section, when the plan refused it.
        auto p = std::find_if(targets.begin(), targets.end(),
                              [&](const Target& x) { return x.key == s.key && x.action == "paste"; });
        // A paste target without an outcome is explained by why the plan refused it; if that gives
        // no reason, the first target's own reason is used.
        reason = p != targets.end() ? paste_target_refusal(*p, image_width, image_height) : t->reason;
        if (!reason) reason = t->reason;
      }
      row.detail = target_failure_text(reason);
    } else if (outcome->failure) {
      row.detail = *outcome->failure;
    } else {
      const std::string& first = g->keys.front();
      auto set = [&](const char* status, std::string detail) {
        row.status = status;
        row.detail = std::move(detail);
      };
      // Reading the box directly takes precedence; the screenshot verdict counts only when there
      // is no read-back entry. All sections of a group share the result stored under its first
      // key.
      if (auto rb = read_back.find(first); rb != read_back.end()) {
        switch (rb->second.kind) {
          case ReadBack::Kind::All: set("verified", "Pasted and checked"); break;
          case ReadBack::Kind::Part: set("pasted", "Pasted, but cut off: check the box"); break;
          case ReadBack::Kind::OtherBox:
            set("pasted", "Went into the " + rb->second.other_box + " box instead: move it");
            break;
          case ReadBack::Kind::Missing: set("pasted", "Pasted, but not in the field: check it"); break;
        }
      } else if (auto v = verdicts.find(first); v != verdicts.end()) {
        switch (v->second) {
          case Verdict::Landed: set("verified", "Pasted and checked"); break;
          case Verdict::CutOff: set("pasted", "Pasted, but cut off: check the box"); break;
          case Verdict::PartlyVisible: set("pasted", "Pasted; only part is visible: scroll and check the box"); break;
          case Verdict::NotSeen: set("pasted", "Pasted, but not seen in the field: check it"); break;
        }
      } else {
        set("pasted", "Pasted, not checked");
      }
    }
    // Pasted but unverified sections keep a copy text too, so the clinician can still place them
    // by hand.
    if (row.status != "verified") out.copy_texts[s.key] = strip ? s.body : s.full;
    out.rows.push_back(std::move(row));
  }
  return out;
}

size_t count_verified_rows(const std::vector<EmrRow>& rows) {
  return size_t(std::count_if(rows.begin(), rows.end(), [](const EmrRow& r) { return r.status == "verified"; }));
}

std::string summary_title(size_t verified, size_t rows) {
  if (verified == rows) return "Note placed in the chart";
  return std::to_string(verified) + " of " + std::to_string(rows) + " sections placed";
}

}  // namespace mivo::emr
