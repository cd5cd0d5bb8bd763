/*
 * Reads the service's locate and verify answers into records and writes the JSON that goes into
 * requests. The readers share Members, which looks up the fields and remembers whether any read
 * failed, so a reader can collect everything and let done decide at the end whether a record comes
 * out. A malformed nested record makes the whole answer none, which emr_locate and emr_verify
 * report as an unexpected answer. On the writing side, birth dates are put into ISO form or
 * dropped when they are ambiguous.
 */
#include "emr/records.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <initializer_list>

#include "app/page_bridge.h"
#include "platform/text.h"

namespace mivo::emr {

using platform::Json;

// The unsigned test has to come first because is_number_integer is true for unsigned values as
// well. A fraction such as 5.0 is refused.
std::expected<uint64_t, std::string> u64_from_json(const Json& v) {
  if (v.is_number_unsigned()) return v.get<uint64_t>();
  if (v.is_number_integer()) return std::unexpected(std::string("invalid value: a negative integer"));
  return std::unexpected(std::string("invalid type: expected a non-negative integer"));
}

std::expected<double, std::string> f64_from_json(const Json& v) {
  if (v.is_number()) return v.get<double>();
  return std::unexpected(std::string("invalid type: expected a number"));
}

namespace {

// One record's members, from an object by name or from an array in table order.
class Members {
 public:
  // Stores pointers into v, so v must outlive this object. Unknown names in an object are ignored,
  // while an array longer than the table fails. A shorter array leaves its tail as missing: [10,
  // 20, 300] read as a box has no height, so number(3) fails. For any other type the list stays
  // empty and each read finds nothing.
  Members(const Json& v, std::initializer_list<const char*> order) : ok_(v.is_object() || v.is_array()) {
    if (v.is_object()) {
      for (const char* name : order) {
        auto it = v.find(name);
        values_.push_back(it == v.end() ? nullptr : &*it);
      }
    } else if (v.is_array()) {
      if (v.size() > order.size()) ok_ = false;
      for (size_t i = 0; i < order.size(); ++i) values_.push_back(i < v.size() ? &v[i] : nullptr);
    }
  }
  // A failure is never cleared, so this is meaningful only after the last read.
  bool ok() const { return ok_; }

  // Required members.
  std::string text(size_t i) {
    const Json* v = at(i);
    if (!v || !v->is_string()) return fail<std::string>();
    return v->get<std::string>();
  }
  bool flag(size_t i) {
    const Json* v = at(i);
    if (!v || !v->is_boolean()) return fail<bool>();
    return v->get<bool>();
  }
  double number(size_t i) {
    const Json* v = at(i);
    if (!v) return fail<double>();
    auto d = f64_from_json(*v);
    if (!d) return fail<double>();
    return *d;
  }
  // On failure the caller gets a shared empty array, so its loop runs zero times and the failure
  // surfaces later in done.
  const Json& array(size_t i) {
    static const Json empty = Json::array();
    const Json* v = at(i);
    if (!v || !v->is_array()) return fail_ref(empty);
    return *v;
  }
  // Also returns null when an earlier member has failed, so the caller skips reading a nested
  // record for an answer that is already lost.
  const Json* present(size_t i) {  // required, any type but null
    const Json* v = at(i);
    if (!v || v->is_null()) ok_ = false;
    return ok_ ? v : nullptr;
  }

  // Optional members: absent or null read as none.
  std::optional<std::string> opt_text(size_t i) {
    const Json* v = at(i);
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) return fail<std::optional<std::string>>();
    return v->get<std::string>();
  }
  bool opt_flag(size_t i) {
    const Json* v = at(i);
    if (!v || v->is_null()) return false;
    if (!v->is_boolean()) return fail<bool>();
    return v->get<bool>();
  }
  uint64_t opt_u64(size_t i) {
    const Json* v = at(i);
    if (!v || v->is_null()) return 0;
    auto n = u64_from_json(*v);
    if (!n) return fail<uint64_t>();
    return *n;
  }
  const Json* opt_value(size_t i) {
    const Json* v = at(i);
    return v && !v->is_null() ? v : nullptr;
  }
  void fail() { ok_ = false; }

 private:
  const Json* at(size_t i) const { return i < values_.size() ? values_[i] : nullptr; }
  // The value returned is only a filler that lets the reader carry on; done discards the record it
  // ends up in.
  template <class T>
  T fail() {
    ok_ = false;
    return T{};
  }
  const Json& fail_ref(const Json& v) {
    ok_ = false;
    return v;
  }
  bool ok_;
  std::vector<const Json*> values_;
};

template <class T>
std::optional<T> done(Members& m, T value) {
  if (!m.ok()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<ScreenPatient> read_screen_patient(const Json& v) {
  Members m(v, {"name", "dateOfBirth", "healthCard", "confidence"});
  ScreenPatient p;
  p.name = m.opt_text(0);
  p.dateOfBirth = m.opt_text(1);
  p.healthCard = m.opt_text(2);
  p.confidence = m.number(3);
  return done(m, p);
}

std::optional<EmrBox> read_box(const Json& v) {
  Members m(v, {"x", "y", "width", "height"});
  EmrBox b{m.number(0), m.number(1), m.number(2), m.number(3)};
  return done(m, b);
}

std::optional<Point> read_point(const Json& v) {
  Members m(v, {"x", "y"});
  Point p{m.number(0), m.number(1)};
  return done(m, p);
}

std::optional<Target> read_target(const Json& v) {
  Members m(v, {"key", "action", "reason", "fieldLabel", "kind", "box", "click", "hasExistingText", "confidence"});
  Target t;
  t.key = m.text(0);
  t.action = m.text(1);
  t.reason = m.opt_text(2);
  t.field_label = m.opt_text(3);
  t.kind = m.text(4);
  // An absent box is allowed and later makes paste_target_refusal answer NOT_FOUND if no earlier
  // check refuses the target. A box that is present but malformed fails the whole target instead.
  if (const Json* b = m.opt_value(5)) {
    t.box = read_box(*b);
    if (!t.box) m.fail();
  }
  if (const Json* c = m.opt_value(6)) {
    t.click = read_point(*c);
    if (!t.click) m.fail();
  }
  t.has_existing_text = m.flag(7);
  t.confidence = m.number(8);
  return done(m, t);
}

std::optional<LocateResult> read_locate_result(const Json& v) {
  Members m(v, {"decision", "stops", "patient", "layout", "targets", "durationMs"});
  LocateResult r;
  r.decision = m.text(0);
  for (const Json& s : m.array(1)) {
    if (!s.is_string()) return std::nullopt;
    r.stops.push_back(s.get<std::string>());
  }
  if (const Json* p = m.present(2)) {
    auto patient = read_screen_patient(*p);
    if (!patient) return std::nullopt;
    r.patient = *patient;
  }
  r.layout = m.text(3);
  // One unreadable target rejects the whole answer rather than leaving a partial list that would
  // look complete.
  for (const Json& t : m.array(4)) {
    auto target = read_target(t);
    if (!target) return std::nullopt;
    r.targets.push_back(std::move(*target));
  }
  r.duration_ms = m.opt_u64(5);
  return done(m, std::move(r));
}

std::optional<std::vector<VerifyItem>> read_verify_result(const Json& v) {
  Members m(v, {"results"});
  std::vector<VerifyItem> out;
  for (const Json& item : m.array(0)) {
    // Each item has its own Members, so its failure must be checked here; the outer one does not
    // see it.
    Members im(item, {"key", "landed", "partial", "partlyVisible"});
    VerifyItem it{im.text(0), im.flag(1), im.opt_flag(2), im.opt_flag(3)};
    if (!im.ok()) return std::nullopt;
    out.push_back(std::move(it));
  }
  return done(m, std::move(out));
}

std::optional<LocateResult> read_locate_result_text(std::string_view text) {
  auto parsed = platform::parse_strict(text);
  if (!parsed) return std::nullopt;
  return read_locate_result(*parsed);
}

// ---- writers

namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Compares the first three letters only, so "Mar", "MARCH" and "Sept" all work. No match gives 0,
// which checked_date refuses as a month.
int month_of_name(std::string_view s) {
  static const std::array<const char*, 12> names = {"jan", "feb", "mar", "apr", "may", "jun",
                                                    "jul", "aug", "sep", "oct", "nov", "dec"};
  std::string lower = platform::ascii_lower(s);
  if (lower.size() < 3) return 0;
  for (size_t i = 0; i < names.size(); ++i)
    if (lower.compare(0, 3, names[i]) == 0) return int(i) + 1;
  return 0;
}

std::optional<std::string> checked_date(int y, int m, int d) {
  static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month range is tested before days[m - 1] is read, which keeps the index within the table.
  // February allows 29 here and the leap test below settles it: 2000 passes, 1900 does not.
  if (y < 1800 || y > 2999 || m < 1 || m > 12 || d < 1 || d > days[m - 1]) return std::nullopt;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (m == 2 && d == 29 && !leap) return std::nullopt;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return std::string(buf);
}

}  // namespace

std::optional<std::string> iso_birth_date(std::string_view text) {
  // The cut below needs four leading digits and a position of at least 8. That spares the space in
  // "1980 Mar 12" (position 4) and the T in "1980-OCT-12" (position 7).
  std::string t = platform::trim_unicode(text);
  // A time of day after the date is dropped ("1980-03-12T00:00:00Z").
  if (auto cut = t.find_first_of("T "); cut != std::string::npos && cut >= 8 && all_digits(t.substr(0, 4)))
    t = t.substr(0, cut);
  std::vector<std::string> parts;
  std::string cur;
  for (char c : t) {
    // Empty pieces are dropped, so a run of separators counts as one: "Mar 12, 1980" gives exactly
    // three parts.
    if (c == '-' || c == '/' || c == '.' || c == ' ' || c == ',') {
      if (!cur.empty()) parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) parts.push_back(cur);
  if (parts.size() != 3) return std::nullopt;
  // std::stoi throws on text without digits and on overflow, so each caller first checks that the
  // part is all digits and at most four long.
  auto num = [](const std::string& s) { return std::stoi(s); };
  const auto &a = parts[0], &b = parts[1], &c = parts[2];
  // Year first: 1980-03-12, 1980/3/12, 1980-Mar-12.
  if (a.size() == 4 && all_digits(a) && all_digits(c) && c.size() <= 2) {
    int m = all_digits(b) && b.size() <= 2 ? num(b) : month_of_name(b);
    return checked_date(num(a), m, num(c));
  }
  if (c.size() != 4 || !all_digits(c)) return std::nullopt;
  // A named month: 12 Mar 1980, Mar 12 1980.
  if (!all_digits(b) && all_digits(a) && a.size() <= 2) return checked_date(num(c), month_of_name(b), num(a));
  if (!all_digits(a) && all_digits(b) && b.size() <= 2) return checked_date(num(c), month_of_name(a), num(b));
  // Numbers only: written only when the day and the month cannot be mixed up.
  if (all_digits(a) && all_digits(b) && a.size() <= 2 && b.size() <= 2) {
    // 13/04/1980 and 04/13/1980 both become 1980-04-13, and 05/05/1980 reads the same either way.
    // 03/04/1980 could be March or April, so it gives none.
    int x = num(a), y = num(b);
    if (x == y) return checked_date(num(c), x, y);
    if (x > 12) return checked_date(num(c), y, x);
    if (y > 12) return checked_date(num(c), x, y);
  }
  return std::nullopt;
}

// A birth date that iso_birth_date can't settle is sent as null, not as the original text.
Json serialize_patient(const Patient& p) {
  Json o = Json::object();
  o["name"] = p.name;
  std::optional<std::string> dob = p.dateOfBirth ? iso_birth_date(*p.dateOfBirth) : std::nullopt;
  o["dateOfBirth"] = dob ? Json(*dob) : Json(nullptr);
  // The service takes health card numbers of up to 32 characters; a longer
  // text is not one, and a cut one would be wrong.
  bool card = p.healthCard && platform::scalar_count(*p.healthCard) <= 32;
  o["healthCard"] = card ? Json(*p.healthCard) : Json(nullptr);
  return o;
}

std::string service_label(std::string_view text) { return platform::utf8_prefix(text, kMaxLabelChars); }

// Measures the text a section pastes when it has a box to itself. Trimming first keeps a trailing
// line break from counting; one line of exactly 120 characters is still single-line, 121 is not.
bool section_is_multi_line(const SendSection& s, bool strip) {
  std::string t = platform::trim_unicode(strip ? s.body : s.full);
  return t.find('\n') != std::string::npos || platform::scalar_count(t) > 120;
}

std::vector<Json> locate_sections_json(const std::vector<SendSection>& sections, bool strip) {
  std::vector<Json> out;
  for (const auto& s : sections) {
    Json o = Json::object();
    o["key"] = s.key;
    // A section without a heading is labelled with its key, so the label is empty only if both
    // are.
    o["label"] = service_label(s.heading.empty() ? s.key : s.heading);
    o["multiLine"] = section_is_multi_line(s, strip);
    out.push_back(std::move(o));
  }
  return out;
}

Json box_json(const EmrBox& b) {
  Json o = Json::object();
  o["x"] = platform::finite_or_null(b.x);
  o["y"] = platform::finite_or_null(b.y);
  o["width"] = platform::finite_or_null(b.width);
  o["height"] = platform::finite_or_null(b.height);
  return o;
}

// A failed request passes its own error on, while a reply that arrives but can't be read becomes
// kUnexpectedAnswer. emr_verify keeps to the same split.
std::expected<LocateResult, std::string> emr_locate(core::Handle& app, const Json& body) {
  auto r = app::emr_request(app, "locate", body, kLocateTimeout);
  if (!r) return std::unexpected(r.error());
  auto read = read_locate_result(*r);
  if (!read) return std::unexpected(std::string(kUnexpectedAnswer));
  return std::move(*read);
}

std::expected<std::vector<VerifyItem>, std::string> emr_verify(core::Handle& app, const Json& body) {
  auto r = app::emr_request(app, "verify", body, kVerifyTimeout);
  if (!r) return std::unexpected(r.error());
  auto read = read_verify_result(*r);
  if (!read) return std::unexpected(std::string(kUnexpectedAnswer));
  return std::move(*read);
}

}  // namespace mivo::emr
