/*
 * Answers commands sent by pages: a table pairs each command name with a body that reads its
 * arguments, checks the calling window where a rule exists, and hands the work on to another
 * module. handle_invoke looks the name up, builds an Args reader over the call and runs the body
 * inside a try block. Args remembers its first failure, so a body can read all its arguments in a
 * row and test error() once before it acts. Results, argument errors and caught exceptions meet in
 * one Result, which goes to the responder in a single place.
 */
#include "app/dispatch.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "app/card_commands.h"
#include "app/main_window.h"
#include "app/note_commands.h"
#include "app/page_bridge.h"
#include "app/state_commands.h"
#include "app/test_hooks.h"
#include "assist/assist.h"
#include "diag/diag.h"
#include "dictation/dictation.h"
#include "note/receive_note.h"
#include "platform/text.h"
#include "settings/settings_file.h"

namespace mivo::app {

using platform::Json;
using platform::OrderedJson;

// The key and the command each appear twice. With key url and command open_in_browser the text is:
// invalid args `url` for command `open_in_browser`: command open_in_browser missing required key
// url.
std::string missing_argument_error(std::string_view command, std::string_view key) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: command " +
         std::string(command) + " missing required key " + std::string(key);
}

// Used when the key is present but its value has the wrong type or shape; expected is a phrase
// such as "a string" that completes the sentence.
std::string invalid_argument_error(std::string_view command, std::string_view key, std::string_view expected) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: invalid type, expected " +
         std::string(expected);
}

void ui_log(std::string_view message) { diag::diag_log("ui: " + platform::utf8_prefix(message, 200)); }

bool request_accessibility(core::Handle& app) {
  auto& d = app.desktop();
  // A permission already granted returns here, so no request is made. Otherwise the result of the
  // request itself is the answer.
  if (d.permission_granted(platform::Permission::Accessibility)) return true;
  return d.request_permission(platform::Permission::Accessibility);
}

namespace {

// Reads the arguments of one call in order; the first failure sticks and later
// reads do nothing.
class Args {
 public:
  // Keeps references into the call instead of copies, so the call must outlive this reader.
  // handle_invoke meets this by using both within one function.
  explicit Args(const platform::CommandCall& call) : command_(call.command), args_(call.args) {}

  // Bodies must test this before using what they read: after a failure the readers return
  // placeholders such as an empty string, false or nullopt, which look like real values.
  const std::optional<std::string>& error() const { return error_; }

  std::string text(std::string_view key) {
    const Json* v = required(key);
    if (!v) return {};
    // The comma expression records the error first and then yields the placeholder. A required key
    // holding null also lands here, because required() finds it and null is not a string.
    if (!v->is_string()) return fail(key, "a string"), std::string();
    return v->get<std::string>();
  }
  bool flag(std::string_view key) {
    const Json* v = required(key);
    if (!v) return false;
    if (!v->is_boolean()) return fail(key, "a boolean"), false;
    return v->get<bool>();
  }
  // A missing key and an explicit null both give nullopt without an error; a value of another type
  // is still an error.
  std::optional<std::string> opt_text(std::string_view key) {
    const Json* v = optional(key);
    if (!v) return std::nullopt;
    if (!v->is_string()) return fail(key, "a string"), std::nullopt;
    return v->get<std::string>();
  }
  // Any JSON value, null included; only a missing key fails.
  Json raw(std::string_view key) {
    // After an earlier failure this gives null, the same value a real null argument gives, so
    // error() is what tells them apart.
    if (error_) return nullptr;
    const Json* v = find(key);
    if (!v) return error_ = missing_argument_error(command_, key), Json(nullptr);
    return *v;
  }
  std::optional<uint16_t> opt_u16(std::string_view key) {
    const Json* v = optional(key);
    if (!v) return std::nullopt;
    // Accepts 0 to 65535: 503 passes, while 65536 fails here instead of being cut to 0 by the cast
    // below.
    auto n = platform::json_uint64(*v);
    if (!n || *n > 65535) return fail(key, "an unsigned 16-bit integer"), std::nullopt;
    return static_cast<uint16_t>(*n);
  }
  std::optional<settings::Settings> settings_value(std::string_view key) {
    const Json* v = required(key);
    if (!v) return std::nullopt;
    // The parser's own message is placed inside the argument error, so the page learns which part
    // of the settings was refused.
    auto s = settings::settings_from_ipc(*v);
    if (!s) return fail(key, "settings (" + s.error() + ")"), std::nullopt;
    return *s;
  }
  std::optional<settings::Environment> environment(std::string_view key) {
    const Json* v = required(key);
    if (!v) return std::nullopt;
    // Stays empty both for a value that is not a string and for a string parse_environment does
    // not know, so the two cases share one error.
    std::optional<settings::Environment> e;
    if (v->is_string()) e = settings::parse_environment(v->get<std::string>());
    if (!e) return fail(key, "\"production\" or \"staging\""), std::nullopt;
    return e;
  }
  // An object of text values.
  Json text_map(std::string_view key) {
    const Json* v = required(key);
    if (!v) return nullptr;
    // An empty object passes, since there is no value to object to. One value that is not text
    // rejects the whole map; nothing is dropped or converted.
    bool ok = v->is_object();
    if (ok)
      for (const auto& [_, value] : v->items()) ok = ok && value.is_string();
    if (!ok) return fail(key, "an object of strings"), Json(nullptr);
    return *v;
  }
  // {visitId, patient} (or the two as an array), or null / missing.
  Json assist_context(std::string_view key) {
    const Json* v = optional(key);
    if (!v) return nullptr;
    // Checks the shape without rewriting it: the value is passed on as it came, so the receiver
    // has to handle both the object and the array form.
    if (!context_shape_ok(*v)) return fail(key, "a visit context {visitId, patient}"), Json(nullptr);
    return *v;
  }

 private:
  // A null pointer stands for an absent field, which lets the callers treat missing, null and text
  // alike.
  static bool text_or_null(const Json* v) { return !v || v->is_null() || v->is_string(); }
  // An absent or null patient is fine. In an object the three listed fields must be text or null
  // and other keys are ignored; an array may hold up to three such entries, so ["A", null] passes
  // and ["A", 5] does not.
  static bool patient_ok(const Json* v) {
    if (!v || v->is_null()) return true;
    static constexpr const char* kFields[] = {"name", "dateOfBirth", "healthCard"};
    if (v->is_object()) {
      for (const char* f : kFields) {
        auto it = v->find(f);
        if (it != v->end() && !text_or_null(&*it)) return false;
      }
      return true;
    }
    if (v->is_array()) {
      if (v->size() > 3) return false;
      for (const auto& e : *v)
        if (!text_or_null(&e)) return false;
      return true;
    }
    return false;
  }
  // Both forms may be incomplete: {} and [] pass, and so does ["v1"] with no patient. {"visitId":
  // 7} fails because the id is not text, and an array of three entries fails on its length.
  static bool context_shape_ok(const Json& v) {
    if (v.is_object()) {
      auto id = v.find("visitId");
      auto patient = v.find("patient");
      return text_or_null(id == v.end() ? nullptr : &*id) && patient_ok(patient == v.end() ? nullptr : &*patient);
    }
    if (v.is_array()) {
      if (v.size() > 2) return false;
      return text_or_null(v.size() > 0 ? &v[0] : nullptr) && patient_ok(v.size() > 1 ? &v[1] : nullptr);
    }
    return false;
  }

  // Arguments that are not an object behave as if every key were missing. The returned pointer
  // leads into the call's own JSON and is valid as long as that is.
  const Json* find(std::string_view key) const {
    if (!args_.is_object()) return nullptr;
    auto it = args_.find(key);
    return it == args_.end() ? nullptr : &*it;
  }
  const Json* required(std::string_view key) {
    // Stopping here on an earlier error keeps the reported failure the first one in reading order,
    // whatever else is wrong with the call.
    if (error_) return nullptr;
    const Json* v = find(key);
    if (!v) error_ = missing_argument_error(command_, key);
    return v;
  }
  const Json* optional(std::string_view key) {
    if (error_) return nullptr;
    const Json* v = find(key);
    // Folds null into missing, which is the difference from required().
    return v && !v->is_null() ? v : nullptr;
  }
  void fail(std::string_view key, std::string_view expected) {
    // Keeps an earlier error, so a later failure cannot replace it.
    if (!error_) error_ = invalid_argument_error(command_, key, expected);
  }

  const std::string& command_;
  const Json& args_;
  std::optional<std::string> error_;
};

using Result = platform::CommandResult;
using Body = std::function<Result(core::Handle&, const std::string& window, Args&)>;

// The name is a view, so it must refer to text that lives as long as the table; the string
// literals below do.
struct Command {
  std::string_view name;
  Body body;
};

// The shared answer of commands that have nothing to report, also given when a call is ignored
// because of its window.
const OrderedJson kNull = nullptr;


// Each body reads its arguments in the table's order, then checks the window.
const std::vector<Command>& commands() {
  // Built on the first call; the language makes that initialisation thread-safe, and the table is
  // const afterwards, so worker threads can read it without a lock.
  static const std::vector<Command> table = {
      {"ui_log",
       [](core::Handle&, const std::string&, Args& a) -> Result {
         auto message = a.text("message");
         if (a.error()) return std::unexpected(*a.error());
         ui_log(message);
         return kNull;
       }},
      {"get_state", [](core::Handle& app, const std::string&, Args&) -> Result { return get_state(app); }},
      {"open_mivo",
       [](core::Handle& app, const std::string&, Args& a) -> Result {
         bool new_visit = a.flag("newVisit");
         if (a.error()) return std::unexpected(*a.error());
         open_mivo(app, new_visit);
         return kNull;
       }},
      {"ptt_event",
       [](core::Handle& app, const std::string& window, Args& a) -> Result {
         Json event = a.raw("event");
         if (a.error()) return std::unexpected(*a.error());
         // The arguments are checked before the window, so a malformed call is an error from every
         // window, while a well-formed one from the wrong window is answered with null and has no
         // effect.
         if (command_acts_for("ptt_event", window)) dictation::ptt_event(app, window, event);
         return kNull;
       }},
      {"emr_event",
       [](core::Handle& app, const std::string& window, Args& a) -> Result {
         Json event = a.raw("event");
         if (a.error()) return std::unexpected(*a.error());
         if (command_acts_for("emr_event", window)) emr_event(app, window, event);
         return kNull;
       }},
      {"hud_action",
       [](core::Handle& app, const std::string& window, Args& a) -> Result {
         auto action = a.text("action");
         auto value = a.opt_text("value");
         if (a.error()) return std::unexpected(*a.error());
         if (command_acts_for("hud_action", window)) dictation::hud_action(app, action, value);
         return kNull;
       }},
      {"emr_action",
       [](core::Handle& app, const std::string& window, Args& a) -> Result {
         auto action = a.text("action");
         auto value = a.opt_text("value");
         if (a.error()) return std::unexpected(*a.error());
         if (command_acts_for("emr_action", window)) emr_action(app, action, value);
         return kNull;
       }},
      {"page_loaded",
       [](core::Handle& app, const std::string& window, Args& a) -> Result {
         auto status = a.opt_u16("status");
         if (a.error()) return std::unexpected(*a.error());
         if (command_acts_for("page_loaded", window)) page_loaded(app, window, status);
         return kNull;
       }},
      {"receive_note",
       [](core::Handle& app, const std::string& window, Args& a) -> Result {
         auto text = a.text("text");
         auto html = a.opt_text("html");
         // This flag is required, unlike html: leaving it out rejects the call even when the text
         // is present.
         bool via_clipboard = a.flag("viaClipboard");
         if (a.error()) return std::unexpected(*a.error());
         // Here the wrong window gets an error instead of null, so the page can tell that the note
         // was not taken.
         if (!command_acts_for("receive_note", window)) return std::unexpected(std::string("not allowed"));
         auto r = note::receive_note(app, window, text, html, via_clipboard);
         if (!r) return std::unexpected(r.error());
         return std::move(*r);
       }},
      {"open_sign_in",
       [](core::Handle& app, const std::string&, Args& a) -> Result {
         auto url = a.text("url");
         if (a.error()) return std::unexpected(*a.error());
         return open_sign_in(app, url);
       }},
      {"assist_event",
       [](core::Handle& app, const std::string& window, Args& a) -> Result {
         Json event = a.raw("event");
         if (a.error()) return std::unexpected(*a.error());
         if (command_acts_for("assist_event", window)) assist_event(app, window, event);
         return kNull;
       }},
      {"save_settings",
       [](core::Handle& app, const std::string&, Args& a) -> Result {
         auto s = a.settings_value("settings");
         if (a.error()) return std::unexpected(*a.error());
         // Dereferencing s is valid because settings_value returns nullopt only when an error is
         // set, and that case has already returned.
         auto r = save_settings(app, std::move(*s));
         if (!r) return std::unexpected(r.error());
         return std::move(*r);
       }},
      {"get_ptt_state", [](core::Handle& app, const std::string&, Args&) -> Result { return get_ptt_state(app); }},
      {"get_emr_state", [](core::Handle& app, const std::string&, Args&) -> Result { return get_emr_state(app); }},
      {"assist_action",
       [](core::Handle& app, const std::string& window, Args& a) -> Result {
         auto action = a.text("action");
         auto value = a.opt_text("value");
         if (a.error()) return std::unexpected(*a.error());
         // Returns early because this command's normal answer is the result of assist_action, not
         // the shared null.
         if (!command_acts_for("assist_action", window)) return kNull;
         return assist::assist_action(app, window, action, value);
       }},
      {"set_environment",
       [](core::Handle& app, const std::string&, Args& a) -> Result {
         auto e = a.environment("environment");
         if (a.error()) return std::unexpected(*a.error());
         auto r = set_environment(app, *e);
         if (!r) return std::unexpected(r.error());
         return kNull;
       }},
      {"open_in_browser",
       [](core::Handle& app, const std::string&, Args& a) -> Result {
         auto url = a.text("url");
         if (a.error()) return std::unexpected(*a.error());
         return open_in_browser(app, url);
       }},
      {"get_assist_state", [](core::Handle& app, const std::string&, Args&) -> Result { return get_assist_state(app); }},
      {"request_accessibility",
       [](core::Handle& app, const std::string&, Args&) -> Result { return OrderedJson(request_accessibility(app)); }},
      {"receive_assist_values",
       [](core::Handle& app, const std::string& window, Args& a) -> Result {
         auto flow = a.text("flow");
         Json values = a.text_map("values");
         Json context = a.assist_context("context");
         if (a.error()) return std::unexpected(*a.error());
         // All three arguments are read before this test, so an argument error takes precedence
         // over "not allowed".
         if (!command_acts_for("receive_assist_values", window)) return std::unexpected(std::string("not allowed"));
         return receive_assist_values(app, flow, values, context);
       }},
      {"open_accessibility_settings",
       [](core::Handle& app, const std::string&, Args&) -> Result {
         dictation::open_accessibility_settings(app);
         return kNull;
       }},
  };
  return table;
}

const Command* find_command(std::string_view name) {
  // Only these lengths hold commands; within one, a byte-for-byte compare.
  switch (name.size()) {
    // A command whose name has a new length must have that length added here as well as to the
    // table. A name of 8 bytes, for example, is refused before the table is searched.
    case 6: case 9: case 10: case 11: case 12: case 13: case 15: case 16: case 21: case 27: break;
    default: return nullptr;
  }
  // The sizes are compared first, which keeps memcmp within both names. The returned pointer
  // refers to the static table and so stays valid.
  for (const auto& c : commands())
    if (c.name.size() == name.size() && std::memcmp(c.name.data(), name.data(), name.size()) == 0) return &c;
  return nullptr;
}

}  // namespace

bool is_page_command(std::string_view name) { return find_command(name) != nullptr; }

// An exact match on the window label: hud_action from "settings" may act, from "main" it may not.
// A command needs an entry below to be restricted at all, and its body must call this function for
// the entry to take effect.
bool command_acts_for(std::string_view command, std::string_view window) {
  struct Rule {
    std::string_view command;
    std::vector<std::string_view> windows;
  };
  static const Rule kRules[] = {
      {"ptt_event", {"main"}},
      {"emr_event", {"main"}},
      {"hud_action", {"dictation-guide", "settings", "ptt-hud"}},
      {"emr_action", {"emr-review"}},
      {"page_loaded", {"main"}},
      {"receive_note", {"main"}},
      {"assist_event", {"main"}},
      {"assist_action", {"emr-assist"}},
      {"receive_assist_values", {"main"}},
  };
  // The first rule for a command decides, so all its windows belong in one entry; a second entry
  // for the same command would not be reached.
  for (const auto& rule : kRules)
    if (rule.command == command) return std::find(rule.windows.begin(), rule.windows.end(), window) != rule.windows.end();
  return true;
}

bool handle_invoke(core::Handle& app, const platform::CommandCall& call, const platform::Responder& respond) {
  const Command* c = find_command(call.command);
  // Returns without touching the responder, so the caller still has to answer.
  if (!c) return false;
  Args args(call);
  Result r;
  try {
    // The body gets the window label from the call's origin, not from the page's arguments.
    r = c->body(app, call.origin.window_label, args);
  } catch (const std::exception& e) {
    // A body must never leave the page waiting.
    diag::diag_log(std::string("ui: command failed: ") + call.command);
    // The exception text becomes the error answer, while the log line above names just the
    // command.
    r = std::unexpected(std::string(e.what()));
  }
#ifdef MIVO_TEST_BUILD
  test_hooks::command_answered(call, r);
#endif
  // Stands outside the try block, so an exception thrown while answering is not turned into a
  // second answer. The result is moved away here, which is why the test hook runs before it.
  respond(std::move(r));
  return true;
}

void install_command_handler(core::Handle& app) {
  // The handler captures app by reference, so app must outlive the installed handler.
  app.shell().set_command_handler([&app](platform::CommandCall call, platform::Responder respond) {
    if (!handle_invoke(app, call, respond)) respond(std::unexpected("Command " + call.command + " not found"));
  });
}

}  // namespace mivo::app
