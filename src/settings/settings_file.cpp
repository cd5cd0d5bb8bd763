/*
 * Reads settings.json into a Settings value and writes it back, keeping as much as it can of a
 * damaged file. read_settings_file loads the bytes, and read_settings_bytes decodes them and tries
 * a strict read first. If that fails, it keeps a copy of the file, parses leniently and lets
 * salvage_settings keep each key that still reads. Problems end up as notes beside usable
 * settings, not as errors. Writing goes through a temporary file that is renamed over the real
 * one, so a failed write leaves the previous settings in place.
 */
#include "settings/settings_file.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "platform/clock.h"
#include "platform/text.h"

namespace mivo::settings {

using platform::Json;
using platform::OrderedJson;

namespace {

// ---- reading one record: an object by key, or an array by position

using Err = std::unexpected<std::string>;

// Thrown by the field readers and caught in settings_from_json, so callers get an error value
// instead of an exception. Code that calls a read_ function by another way must catch it itself.
struct FieldError {
  std::string why;
};

[[noreturn]] void bad(const char* key, const char* expected) {
  throw FieldError{std::string("\"") + key + "\": expected " + expected};
}

[[noreturn]] void missing(const char* key) { throw FieldError{std::string("missing \"") + key + "\""}; }

// Reads the fields of one record in table order from an object (by key) or an
// array (by position). Each reader takes the next field, names it by its key
// in errors, and answers the fallback when the field is missing.
class Fields {
 public:
  // Only a reference to the value is held, so the JSON must outlive this object.
  Fields(const Json& v, std::string_view what) : v_(v), what_(what) {
    if (!v.is_object() && !v.is_array()) throw FieldError{std::string(what) + ": expected an object or an array"};
  }
  // The field's value, or nullptr when missing.
  const Json* next(const char* key) {
    // The index advances on every call, also for objects and missing fields. In the array form it
    // is the field's position, so the order of the calls in each read_ function is part of the
    // format: moving one changes what old arrays mean.
    size_t i = index_++;
    if (v_.is_array()) return i < v_.size() ? &v_[i] : nullptr;
    auto it = v_.find(key);
    return it == v_.end() ? nullptr : &*it;
  }
  void finish() const {
    // Surplus array elements are an error, but unknown keys of an object are ignored. finish must
    // come after the last field, or unread elements would look surplus.
    if (v_.is_array() && v_.size() > index_) throw FieldError{what_ + ": too many elements"};
  }

  std::string text(const char* key, std::string fallback) { return text_of(next(key), key, std::move(fallback)); }
  std::string required_text(const char* key) {
    // The missing case is handled before text_of, which would otherwise answer its empty fallback
    // as if the field had been present.
    const Json* v = next(key);
    if (!v) missing(key);
    return text_of(v, key, {});
  }
  std::optional<std::string> opt_text(const char* key) {
    const Json* v = next(key);
    // Missing and null both mean no value here. In text(), by contrast, null is an error.
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) bad(key, "a string or null");
    return v->get<std::string>();
  }
  bool flag(const char* key, bool fallback) { return flag_of(next(key), key, fallback); }
  bool required_flag(const char* key) {
    const Json* v = next(key);
    if (!v) missing(key);
    return flag_of(v, key, false);
  }
  uint64_t whole(const char* key, uint64_t fallback, uint64_t max = UINT64_MAX) {
    const Json* v = next(key);
    if (!v) return fallback;
    // A value above max gives the same message as a negative or fractional one. For version, max
    // is UINT32_MAX, which keeps the later cast to uint32_t from cutting bits off.
    auto u = platform::json_uint64(*v);
    if (!u || *u > max) bad(key, "a non-negative integer");
    return *u;
  }
  double required_number(const char* key) {
    const Json* v = next(key);
    if (!v) missing(key);
    if (!v->is_number()) bad(key, "a number");
    return v->get<double>();
  }

  // An enumeration: its value as a string, or a one-key object {"value": null}.
  template <class E>
  E choice(const char* key, E fallback, std::optional<E> (*parse)(std::string_view)) {
    const Json* v = next(key);
    if (!v) return fallback;
    std::string name;
    if (v->is_string()) {
      // Both "hold" and {"hold": null} give the name hold, which parse then checks.
      name = v->get<std::string>();
    } else if (v->is_object() && v->size() == 1 && v->begin().value().is_null()) {
      name = v->begin().key();
    } else {
      bad(key, "a string");
    }
    auto e = parse(name);
    if (!e) throw FieldError{std::string("\"") + key + "\": unknown value \"" + name + "\""};
    return *e;
  }

  template <class T>
  std::vector<T> list(const char* key, T (*read_one)(const Json&)) {
    const Json* v = next(key);
    std::vector<T> out;
    if (!v) return out;
    if (!v->is_array()) bad(key, "a list");
    // One bad element throws and so fails the whole list. That is why salvaging resets a damaged
    // list entirely instead of dropping a single entry.
    for (const Json& e : *v) out.push_back(read_one(e));
    return out;
  }

 private:
  static std::string text_of(const Json* v, const char* key, std::string fallback) {
    if (!v) return fallback;
    if (!v->is_string()) bad(key, "a string");
    return v->get<std::string>();
  }
  static bool flag_of(const Json* v, const char* key, bool fallback) {
    if (!v) return fallback;
    if (!v->is_boolean()) bad(key, "a boolean");
    return v->get<bool>();
  }

  const Json& v_;
  std::string what_;
  size_t index_ = 0;
};

Hotkeys read_hotkeys(const Json& v) {
  Fields f(v, "hotkeys");
  Hotkeys h;
  // The current member value is passed as the fallback, so the defaults come from the struct and
  // are not repeated here. The other readers do the same.
  h.open = f.text("open", h.open);
  h.paste = f.text("paste", h.paste);
  f.finish();
  return h;
}

HudPosition read_hud_position(const Json& v) {
  Fields f(v, "hudPositions");
  HudPosition p;
  // A position has no sensible default, so all three fields are required.
  p.monitor = f.required_text("monitor");
  p.x = f.required_number("x");
  p.bottom = f.required_number("bottom");
  f.finish();
  return p;
}

DictationSettings read_dictation(const Json& v) {
  Fields f(v, "dictation");
  DictationSettings d;
  d.hotkey = f.text("hotkey", d.hotkey);
  d.mode = f.choice("mode", d.mode, parse_dictation_mode);
  d.lastTemplateId = f.opt_text("lastTemplateId");
  d.kind = f.choice("kind", d.kind, parse_dictation_kind);
  d.lastClinicalTemplateId = f.opt_text("lastClinicalTemplateId");
  d.hudPositions = f.list("hudPositions", read_hud_position);
  d.onboarded = f.flag("onboarded", d.onboarded);
  d.hudHotkey = f.text("hudHotkey", d.hudHotkey);
  d.language = f.text("language", d.language);
  d.bar = f.choice("bar", d.bar, parse_bar_mode);
  d.visitTemplate = f.opt_text("visitTemplate");
  d.barMinimized = f.flag("barMinimized", d.barMinimized);
  f.finish();
  return d;
}

EmrApproval read_approval(const Json& v) {
  Fields f(v, "approved");
  EmrApproval a;
  a.account = f.required_text("account");
  a.app = f.required_text("app");
  a.name = f.required_text("name");
  a.host = f.opt_text("host");
  // Every field but host must be present; an approval that lacks one is an error, not an approval
  // with a guessed value.
  a.browser = f.required_flag("browser");
  f.finish();
  return a;
}

EmrSettings read_emr(const Json& v) {
  Fields f(v, "emr");
  EmrSettings e;
  e.enabled = f.flag("enabled", e.enabled);
  e.hotkey = f.text("hotkey", e.hotkey);
  e.emr = f.text("emr", e.emr);
  e.approved = f.list("approved", read_approval);
  f.finish();
  return e;
}

Settings read_settings(const Json& v) {
  Fields f(v, "settings");
  Settings s;
  // A file without a version reads as version 0, not as the struct's default 1, so the two cases
  // can be told apart.
  s.version = static_cast<uint32_t>(f.whole("version", 0, UINT32_MAX));
  s.environment = f.choice("environment", s.environment, parse_environment);
  // A missing record keeps its defaults, but one that is present and malformed fails the whole
  // read.
  if (const Json* h = f.next("hotkeys")) s.hotkeys = read_hotkeys(*h);
  s.sectionMode = f.flag("sectionMode", s.sectionMode);
  s.stripSectionHeadings = f.flag("stripSectionHeadings", s.stripSectionHeadings);
  // Only the type is checked here. The allowed ranges are applied by normalize_settings.
  s.noteTtlMinutes = f.whole("noteTtlMinutes", s.noteTtlMinutes);
  s.restoreDelayMs = f.whole("restoreDelayMs", s.restoreDelayMs);
  s.onboarded = f.flag("onboarded", s.onboarded);
  s.trayHintShown = f.flag("trayHintShown", s.trayHintShown);
  if (const Json* d = f.next("dictation")) s.dictation = read_dictation(*d);
  if (const Json* e = f.next("emr")) s.emr = read_emr(*e);
  f.finish();
  return s;
}


// ---- text helpers

bool is_trim_char(gunichar c) { return c == 0xFEFF || g_unichar_isspace(c); }

// Strips Unicode whitespace and byte order marks from both ends, one character at a time. The GLib
// calls need valid UTF-8, so the text must have been decoded or repaired first.
std::string trim_settings_text(const std::string& text) {
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  while (begin < end) {
    gunichar c = g_utf8_get_char(begin);
    if (!is_trim_char(c)) break;
    begin = g_utf8_next_char(begin);
  }
  while (end > begin) {
    const char* prev = g_utf8_find_prev_char(begin, end);
    if (!prev) prev = begin;
    if (!is_trim_char(g_utf8_get_char(prev))) break;
    end = prev;
  }
  return std::string(begin, end);
}

std::string utf8_lossy(std::string_view bytes) {
  if (platform::is_valid_utf8(bytes)) return std::string(bytes);
  // Invalid bytes become U+FFFD, so damage inside one string does not stop the rest from being
  // parsed. GLib allocates the result, which is why it is copied and then freed.
  gchar* fixed = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string out(fixed);
  g_free(fixed);
  return out;
}

// "YYYYMMDD-HHMMSS" in UTC.
std::string copy_stamp(int64_t unix_millis) {
  std::string iso = platform::iso8601_utc(unix_millis);  // "2026-12-31T08:21:52.123Z"
  std::string date, time;
  size_t t = iso.find('T');
  for (char c : iso.substr(0, t))
    if (c != '-') date += c;
  // Eight characters after the T are the time without its fraction: "08:21:52" becomes "082152",
  // and the whole stamp "20261231-082152".
  for (char c : iso.substr(t + 1, 8))
    if (c != ':') time += c;
  return date + "-" + time;
}

struct ReadFailure {
  bool missing = false;
  std::string error;
};

// At most `limit` + 1 bytes, so that a larger file is known without reading it whole.
std::expected<std::string, ReadFailure> read_bytes(const std::filesystem::path& path, size_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    // Only ENOENT counts as missing. Any other failure, such as a denied permission, is an error
    // that read_settings_file tries again.
    return std::unexpected(ReadFailure{e == ENOENT, std::strerror(e)});
  }
  std::string out;
  char buf[65536];
  while (out.size() <= limit) {
    // The request never goes past limit + 1 bytes. With a limit of 100000, the first read asks for
    // 65536 bytes and, if it gets them, the next for 34465; a total of 100001 then tells the
    // caller the file is too large.
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit + 1 - out.size()));
    if (n < 0) {
      // A read interrupted by a signal has lost nothing and is repeated.
      if (errno == EINTR) continue;
      // errno is saved first because close may overwrite it.
      int e = errno;
      ::close(fd);
      return std::unexpected(ReadFailure{false, std::strerror(e)});
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

bool same_bytes(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec1, ec2;
  auto size_a = std::filesystem::file_size(a, ec1), size_b = std::filesystem::file_size(b, ec2);
  // Different sizes settle the question without reading the contents. Any error also answers
  // false, which at worst leads to one more copy.
  if (ec1 || ec2 || size_a != size_b) return false;
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  if (!fa || !fb) return false;
  char ba[65536], bb[65536];
  while (true) {
    fa.read(ba, sizeof ba);
    fb.read(bb, sizeof bb);
    std::streamsize na = fa.gcount(), nb = fb.gcount();
    if (na != nb || std::memcmp(ba, bb, static_cast<size_t>(na)) != 0) return false;
    // A short or empty block ends the loop. Both streams must have reached their end, so a read
    // error at the same place in both does not pass as equal.
    if (na == 0 || !fa || !fb) return fa.eof() && fb.eof();
  }
}

// The stamp and counter of a copy's file name ("{name}.bad-YYYYMMDD-HHMMSS[-N]"),
// or nothing for any other name.
std::optional<std::pair<std::string, uint64_t>> copy_order(std::string_view file, std::string_view settings_name) {
  std::string prefix = std::string(settings_name) + ".bad-";
  if (!file.starts_with(prefix)) return std::nullopt;
  std::string_view rest = file.substr(prefix.size());
  auto digits = [](std::string_view d) {
    return !d.empty() && std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // The length test comes first, so the fixed positions after it are within range. For
  // "20261231-082152" the dash is at index 8, with eight digits before it and six after.
  if (rest.size() < 15 || rest[8] != '-' || !digits(rest.substr(0, 8)) || !digits(rest.substr(9, 6)))
    return std::nullopt;
  std::string stamp(rest.substr(0, 15));
  rest.remove_prefix(15);
  // The first copy of a second carries no counter and counts as 1, which puts it before "-2".
  if (rest.empty()) return std::pair{stamp, uint64_t{1}};
  // At most a dash and nine digits are accepted, so stoull cannot overflow.
  if (rest[0] != '-' || !digits(rest.substr(1)) || rest.size() > 10) return std::nullopt;
  return std::pair{stamp, std::stoull(std::string(rest.substr(1)))};
}

}  // namespace

std::expected<Settings, std::string> settings_from_json(const Json& v) {
  try {
    return read_settings(v);
  } catch (const FieldError& e) {
    return std::unexpected(e.why);
  }
}

std::expected<Settings, std::string> settings_from_text(std::string_view text) {
  auto v = platform::parse_strict(text);
  if (!v) return std::unexpected(v.error());
  return settings_from_json(*v);
}

// The keys are added in the same order in which the read_ functions take their fields. Keep the
// two in step when adding a setting, or it will be written and never read, or the reverse.
OrderedJson settings_to_json(const Settings& s) {
  OrderedJson hotkeys = OrderedJson::object();
  hotkeys["open"] = s.hotkeys.open;
  hotkeys["paste"] = s.hotkeys.paste;

  OrderedJson positions = OrderedJson::array();
  for (const auto& p : s.dictation.hudPositions) {
    OrderedJson e = OrderedJson::object();
    e["monitor"] = p.monitor;
    e["x"] = p.x;
    e["bottom"] = p.bottom;
    positions.push_back(std::move(e));
  }
  const DictationSettings& d = s.dictation;
  OrderedJson dictation = OrderedJson::object();
  dictation["hotkey"] = d.hotkey;
  dictation["mode"] = dictation_mode_name(d.mode);
  // An absent value is written as null, which opt_text reads back as absent.
  dictation["lastTemplateId"] = platform::ordered_or_null(d.lastTemplateId);
  dictation["kind"] = dictation_kind_name(d.kind);
  dictation["lastClinicalTemplateId"] = platform::ordered_or_null(d.lastClinicalTemplateId);
  dictation["hudPositions"] = std::move(positions);
  dictation["onboarded"] = d.onboarded;
  dictation["hudHotkey"] = d.hudHotkey;
  dictation["language"] = d.language;
  dictation["bar"] = bar_mode_name(d.bar);
  dictation["visitTemplate"] = platform::ordered_or_null(d.visitTemplate);
  dictation["barMinimized"] = d.barMinimized;

  OrderedJson approved = OrderedJson::array();
  for (const auto& a : s.emr.approved) {
    OrderedJson e = OrderedJson::object();
    e["account"] = a.account;
    e["app"] = a.app;
    e["name"] = a.name;
    e["host"] = platform::ordered_or_null(a.host);
    e["browser"] = a.browser;
    approved.push_back(std::move(e));
  }
  OrderedJson emr = OrderedJson::object();
  emr["enabled"] = s.emr.enabled;
  emr["hotkey"] = s.emr.hotkey;
  emr["emr"] = s.emr.emr;
  emr["approved"] = std::move(approved);

  OrderedJson out = OrderedJson::object();
  out["version"] = s.version;
  out["environment"] = environment_name(s.environment);
  out["hotkeys"] = std::move(hotkeys);
  out["sectionMode"] = s.sectionMode;
  out["stripSectionHeadings"] = s.stripSectionHeadings;
  out["noteTtlMinutes"] = s.noteTtlMinutes;
  out["restoreDelayMs"] = s.restoreDelayMs;
  out["onboarded"] = s.onboarded;
  out["trayHintShown"] = s.trayHintShown;
  out["dictation"] = std::move(dictation);
  out["emr"] = std::move(emr);
  return out;
}

std::string settings_to_text(const Settings& s) { return platform::to_pretty_text(settings_to_json(s), 2); }

std::string decode_settings_utf16(std::string_view bytes, ByteOrder order) {
  std::string out;
  out.reserve(bytes.size());
  // An odd last byte forms no full unit and is dropped.
  size_t units = bytes.size() / 2;
  auto unit = [&](size_t i) -> uint16_t {
    auto b0 = static_cast<uint8_t>(bytes[2 * i]), b1 = static_cast<uint8_t>(bytes[2 * i + 1]);
    return order == ByteOrder::Little ? static_cast<uint16_t>(b0 | (b1 << 8)) : static_cast<uint16_t>((b0 << 8) | b1);
  };
  char buf[6];
  for (size_t i = 0; i < units; ++i) {
    uint32_t u = unit(i);
    uint32_t cp = u;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 < units && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
        // Joins a surrogate pair into one character: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600. The extra step of i skips the second half.
        cp = 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
        ++i;
      } else {
        // A high half without its partner becomes U+FFFD, and the unit after it is still decoded
        // on its own.
        cp = 0xFFFD;
      }
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      cp = 0xFFFD;
    }
    out.append(buf, static_cast<size_t>(g_unichar_to_utf8(cp, buf)));
  }
  return out;
}

// Removes comments and trailing commas in one pass and copies everything else unchanged. It tracks
// whether it is inside a string, so a comma or "//" within a value survives.
std::string repair_settings_json(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto is_ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  size_t i = 0, n = text.size();
  bool in_string = false;
  while (i < n) {
    char c = text[i];
    if (in_string) {
      out += c;
      // An escape is copied as a pair, so the quote in \" does not end the string.
      if (c == '\\' && i + 1 < n) {
        out += text[i + 1];
        i += 2;
        continue;
      }
      if (c == '"') in_string = false;
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = true;
      out += c;
      ++i;
    } else if (c == ',') {
      size_t j = i + 1;
      while (j < n && is_ws(text[j])) ++j;
      // The comma is dropped if the next character after whitespace closes an object or list:
      // {"a":1,} becomes {"a":1}.
      if (!(j < n && (text[j] == '}' || text[j] == ']'))) out += c;
      ++i;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      size_t end = text.find("*/", i + 2);
      // A block comment without an end swallows the rest of the text.
      i = end == std::string_view::npos ? n : end + 2;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '/') {
      size_t end = text.find('\n', i + 2);
      // The line break itself stays, so the text before and after the comment remains separated.
      i = end == std::string_view::npos ? n : end;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

namespace {

// Salvages obj's keys into the object at `where` inside root.
void salvage_into(Json& root, const std::function<Json&()>& where, const Json& obj, const std::string& prefix,
                  std::vector<std::string>& reset) {
  // Reading the whole root after each step keeps one rule: whenever a key has been dealt with,
  // root is readable. It relies on the empty object being valid settings.
  auto reads = [&] { return settings_from_json(root).has_value(); };
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const std::string& key = it.key();
    where()[key] = it.value();
    if (reads()) continue;
    // A failing object is emptied and refilled key by key, so one bad field does not cost its
    // neighbours. With {"dictation":{"mode":"x","language":"eng"}}, only "dictation.mode" is reset
    // and the language is kept.
    if (it.value().is_object()) {
      where()[key] = Json::object();
      if (reads()) {
        std::string child_prefix = prefix + key + ".";
        // The child is looked up again from root on each use, so no reference into the tree is
        // held across changes. The lambda borrows where and key, which live until the recursion
        // returns.
        salvage_into(root, [&]() -> Json& { return where()[key]; }, it.value(), child_prefix, reset);
        continue;
      }
    }
    where().erase(key);
    // Reached when the value is no object, or when even an empty object does not fit there. The
    // erased key then reads as its default.
    reset.push_back(prefix + key);
  }
}

}  // namespace

Salvage salvage_settings(const Json& object) {
  Salvage s;
  s.object = Json::object();
  // Anything but an object yields an empty result with no reset keys, which reads as defaults.
  if (!object.is_object()) return s;
  salvage_into(s.object, [&]() -> Json& { return s.object; }, object, "", s.reset);
  return s;
}

std::vector<std::filesystem::path> bad_settings_copies(const std::filesystem::path& path) {
  std::vector<std::pair<std::pair<std::string, uint64_t>, std::filesystem::path>> found;
  std::string name = path.filename().string();
  std::error_code ec;
  // A bare file name has an empty parent, which cannot be listed, so the current folder is used.
  // The results are still built on the original parent and keep the form of path.
  std::filesystem::path folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
  // If the folder cannot be opened, the error code leaves nothing to iterate and the list is
  // empty.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::error_code type_ec;
    if (!entry.is_regular_file(type_ec)) continue;
    if (auto order = copy_order(entry.path().filename().string(), name))
      found.emplace_back(std::move(*order), path.parent_path() / entry.path().filename());
  }
  // Newest first. Stamps have a fixed width, so text order is time order; the counter is compared
  // as a number, which puts 10 after 9.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::filesystem::path> out;
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

std::expected<std::filesystem::path, std::string> keep_bad_settings_copy(const std::filesystem::path& path) {
  // A damaged file read again at every launch is kept once, not once per launch.
  for (const auto& copy : bad_settings_copies(path))
    if (same_bytes(path, copy)) return copy;
  std::string base = path.string() + ".bad-" + copy_stamp(platform::clock().unix_millis());
  for (int counter = 1; counter < 100000; ++counter) {
    // Copies made within the same second get a counter: the plain stamp first, then "-2", "-3" and
    // so on.
    std::filesystem::path candidate = counter == 1 ? base : base + "-" + std::to_string(counter);
    std::error_code ec;
    if (std::filesystem::exists(candidate, ec)) continue;
    if (std::filesystem::copy_file(path, candidate, std::filesystem::copy_options::none, ec)) return candidate;
    // The name was taken between the exists test and the copy. Nothing is overwritten, and the
    // next counter is tried.
    if (ec == std::errc::file_exists) continue;
    return std::unexpected(ec.message());
  }
  return std::unexpected(std::string("no free name for a copy"));
}

std::vector<std::string> prune_bad_settings_copies(const std::filesystem::path& path,
                                                   const std::filesystem::path& keep) {
  std::vector<std::string> removed;
  // `keep` stays wherever it falls in the order, so it takes one of the places.
  size_t others = 0;
  std::error_code ec;
  for (const auto& copy : bad_settings_copies(path)) {
    if (copy.filename() == keep.filename()) continue;
    // With a limit of 3, the two newest others stay, the third and older are removed, and keep
    // makes the total 3.
    if (++others < kBadCopiesKept) continue;
    // Only copies really deleted are reported. One that could not be removed is found again at the
    // next pruning.
    if (std::filesystem::remove(copy, ec)) removed.push_back(copy.filename().string());
  }
  return removed;
}

SettingsLoad read_settings_bytes(std::string bytes, const KeepBadCopy& keep_copy) {
  SettingsLoad load;
  std::optional<std::string> encoding;
  std::string text;
  auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  // The marks are tested before the UTF-8 check, because this one is itself valid UTF-8 and would
  // otherwise go unnoticed as plain text.
  if (bytes.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) {
    text = utf8_lossy(std::string_view(bytes).substr(3));
    encoding = "a UTF-8 byte order mark";
  } else if (bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
    text = decode_settings_utf16(std::string_view(bytes).substr(2), ByteOrder::Little);
    encoding = "UTF-16 text";
  } else if (bytes.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) {
    text = decode_settings_utf16(std::string_view(bytes).substr(2), ByteOrder::Big);
    encoding = "UTF-16 text";
  } else if (bytes.size() >= 2 && byte(0) != 0 && byte(1) == 0) {
    text = decode_settings_utf16(bytes, ByteOrder::Little);
    encoding = "UTF-16 text";
  } else if (platform::is_valid_utf8(bytes)) {
    // bytes is moved from here, so neither it nor byte() may be used further down.
    text = std::move(bytes);
  } else {
    text = utf8_lossy(bytes);
    encoding = "invalid UTF-8 bytes";
  }

  std::string trimmed = trim_settings_text(text);
  // An empty file holds nothing worth keeping, so no copy is made.
  if (trimmed.empty()) {
    load.notes.push_back("settings: the file was empty; defaults used");
    return load;
  }

  // The normal path: a file that reads strictly is taken as it is and no copy is kept.
  if (auto strict = settings_from_text(trimmed)) {
    if (encoding)
      load.notes.push_back("settings: read a file with " + *encoding + "; it is saved as plain UTF-8 next time");
    load.settings = *strict;
    return load;
  }

  auto parsed = platform::parse_lenient(trimmed);
  // The repair runs only if the lenient parser rejects the text, so text it already accepts is not
  // altered.
  if (!parsed) parsed = platform::parse_lenient(repair_settings_json(trimmed));
  std::string suffix;
  // The copy is made before the caller gets the settings, because a later save replaces the
  // damaged file. If copying fails, loading goes on and the note just lacks the name.
  if (auto copy = keep_copy()) suffix = "; the file was kept as " + *copy;

  if (parsed && parsed->is_object()) {
    Salvage salvaged = salvage_settings(*parsed);
    load.settings = settings_from_json(salvaged.object).value_or(default_settings());
    if (!salvaged.reset.empty()) {
      std::string paths;
      for (size_t i = 0; i < salvaged.reset.size(); ++i) paths += (i ? ", " : "") + salvaged.reset[i];
      load.notes.push_back("settings: " + std::to_string(salvaged.reset.size()) +
                           " reset to default (value not usable): " + paths + suffix);
    } else {
      // Every key was usable, so the strict read failed over something the lenient parse or the
      // repair has dealt with.
      load.notes.push_back("settings: read the file after fixing its JSON syntax" + suffix);
    }
    return load;
  }
  load.notes.push_back("settings: the file is not valid JSON; defaults for this run" + suffix);
  return load;
}

SettingsLoad read_settings_file(const std::filesystem::path& path) {
  // Names of pruned copies are collected here and turned into notes at the end, because assigning
  // the result of read_settings_bytes to load replaces the notes gathered so far.
  std::vector<std::string> removed;
  KeepBadCopy keep_copy = [&]() -> std::optional<std::string> {
    auto copy = keep_bad_settings_copy(path);
    if (!copy) return std::nullopt;
    removed = prune_bad_settings_copies(path, *copy);
    return copy->filename().string();
  };

  SettingsLoad load;
  std::error_code ec;
  // The link itself is examined, not its target, so a symbolic link pointing nowhere still counts
  // as an existing file.
  bool exists = std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found && !ec;
  for (int attempt = 1;; ++attempt) {
    auto r = read_bytes(path, kMaxSettingsBytes);
    if (r && r->size() > kMaxSettingsBytes) {
      // Parsing tens of megabytes would hold up the start with nothing on screen.
      std::string note = "settings: the file is over 1 MiB; defaults for this run";
      if (auto copy = keep_copy()) note += "; the file was kept as " + *copy;
      load.notes.push_back(std::move(note));
      break;
    }
    if (r) {
      load = read_settings_bytes(std::move(*r), keep_copy);
      break;
    }
    // A missing file is normal on a first run: defaults, no retry and no note.
    if (r.error().missing) break;
    // Three attempts with 150 ms between them, so a file that stays unreadable delays the start by
    // about 300 ms before the defaults are used.
    if (attempt == 3) {
      load.notes.push_back("settings: could not read the file (" + r.error().error + "); defaults for this run");
      if (auto copy = keep_copy()) load.notes.push_back("settings: kept a copy as " + *copy);
      break;
    }
    platform::clock().sleep_for(std::chrono::milliseconds(150));
  }
  for (const auto& name : removed) load.notes.push_back("settings: removed an older copy, " + name);
  load.file_exists = exists;
  return load;
}

// Overlapping calls for one path would share the same temporary file, so callers must take turns;
// apply.cpp calls this under its write lock.
std::expected<void, std::string> write_settings_file(const Settings& s, const std::filesystem::path& path) {
  std::error_code ec;
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
  }
  std::string text = settings_to_text(s);
  std::filesystem::path tmp = path;
  // The temporary file lies in the same folder, because rename can replace a file in one step only
  // within a file system.
  tmp += ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  // An earlier temporary file may have been made with wider permission bits.
  (void)::fchmod(fd, 0600);
  std::string_view rest = text;
  while (!rest.empty()) {
    // write may take only part of the text. The loop sends the remainder until nothing is left.
    ssize_t w = ::write(fd, rest.data(), rest.size());
    if (w < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return std::unexpected(std::string(std::strerror(e)));
    }
    rest.remove_prefix(static_cast<size_t>(w));
  }
  // The data must be on disk before the rename makes it the settings file.
  if (::fsync(fd) != 0) {
    int e = errno;
    ::close(fd);
    return std::unexpected(std::string(std::strerror(e)));
  }
  ::close(fd);
  // Up to here only the temporary file was touched, so every earlier error leaves the old settings
  // readable. The rename swaps in the new file whole, and if it fails the temporary one is
  // removed.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    int e = errno;
    std::filesystem::remove(tmp, ec);
    return std::unexpected(std::string(std::strerror(e)));
  }
  return {};
}

}  // namespace mivo::settings
