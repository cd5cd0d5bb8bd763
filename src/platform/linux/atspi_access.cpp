#include "platform/linux/atspi_access.h"
#include "platform/linux/atspi_document.h"

#include <atspi/atspi.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/linux/atspi_focus.h"
#include "platform/text.h"
#include "platform/x11_rules.h"

namespace mivo::platform {
// The linux backend's element: the system-wide element, an application by pid,
// or a reference to an AT-SPI object.
class AxElementHandle {
 public:
  enum class Kind { SystemWide, Application, Object };
  AxElementHandle(Kind k, Pid pid, AtspiAccessible* obj) : kind(k), pid(pid), obj(obj) {}
  ~AxElementHandle();
  Kind kind;
  Pid pid;
  AtspiAccessible* obj;               // owned reference (Object only)
  mutable std::atomic<int> timeout_ms{0};  // 0: the default
};
}  // namespace mivo::platform

namespace mivo::platform::linux_backend {
namespace {

using Kind = AxElementHandle::Kind;
constexpr int kDefaultTimeoutMs = 2000;
constexpr int kSearchLimit = 3000;  // objects visited when looking for the focus without Collection

std::recursive_mutex g_mutex;
bool g_inited = false;
bool g_ok = false;
GMainContext* g_context = nullptr;

// In a GTK process the toolkit's accessibility bridge shares libatspi's bus
// connection and the GTK main loop dispatches it: there every libatspi call runs
// on that loop's thread. Elsewhere libatspi gets a main context of its own,
// dispatched by the calls themselves under the lock.
bool gtk_mode() {
  static const bool gtk = g_type_from_name("GtkWidget") != 0;
  return gtk;
}

// Under g_mutex: starts libatspi once and dispatches what its bus sent since.
bool ready() {
  if (!g_inited) {
    g_inited = true;
    int rc = atspi_init();
    g_ok = rc == 0 || rc == 1;
    if (g_ok && !gtk_mode()) {
      g_context = g_main_context_new();
      atspi_set_main_context(g_context);
    }
    // From the start, so the focus taken before the first read is known.
    if (g_ok) follow_focus_events();
  }
  if (g_ok && g_context)
    while (g_main_context_iteration(g_context, FALSE)) {
    }
  return g_ok;
}

// Runs f where libatspi may be used, under the lock; a main loop that does not
// answer in time gives timed_out.
template <class T>
T on_atspi(std::function<T()> f, T timed_out) {
  if (!gtk_mode() || g_main_context_is_owner(g_main_context_default())) {
    std::lock_guard l(g_mutex);
    return f();
  }
  struct State {
    std::mutex m;
    std::condition_variable cv;
    bool done = false, abandoned = false;
    std::optional<T> result;
    std::function<T()> f;
  };
  auto st = std::make_shared<State>();
  st->f = std::move(f);
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        auto& s = *static_cast<std::shared_ptr<State>*>(p);
        bool run;
        {
          std::lock_guard l(s->m);
          run = !s->abandoned;
        }
        std::optional<T> r;
        if (run) {
          std::lock_guard l(g_mutex);
          r = s->f();
        }
        {
          std::lock_guard l(s->m);
          s->result = std::move(r);
          s->done = true;
        }
        s->cv.notify_all();
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<State>(st), [](gpointer p) { delete static_cast<std::shared_ptr<State>*>(p); });
  std::unique_lock l(st->m);
  if (!st->cv.wait_for(l, std::chrono::seconds(8), [&] { return st->done; })) {
    st->abandoned = true;
    return timed_out;
  }
  return st->result ? std::move(*st->result) : timed_out;
}

// Our own widgets answer through the bridge on the very loop that would wait for
// them, so this process is not asked about itself there.
bool is_self(Pid pid) { return gtk_mode() && pid == static_cast<Pid>(getpid()); }

struct TimeoutScope {
  explicit TimeoutScope(const AxElement& e) {
    int ms = e ? e->timeout_ms.load() : 0;
    atspi_set_timeout(ms > 0 ? ms : kDefaultTimeoutMs, -1);
  }
};

AxElement wrap(AtspiAccessible* obj) {  // takes the reference
  if (!obj) return nullptr;
  return std::make_shared<const AxElementHandle>(Kind::Object, 0, obj);
}

template <class T>
struct Ref {  // a GObject reference released at scope end
  T* p = nullptr;
  explicit Ref(T* p) : p(p) {}
  ~Ref() {
    if (p) g_object_unref(p);
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  T* release() { return std::exchange(p, nullptr); }
  explicit operator bool() const { return p != nullptr; }
};

struct Err {
  GError* e = nullptr;
  ~Err() {
    if (e) g_error_free(e);
  }
  explicit operator bool() const { return e != nullptr; }
};

bool has_state(AtspiAccessible* obj, AtspiStateType s) {
  Ref<AtspiStateSet> set(atspi_accessible_get_state_set(obj));
  return set && atspi_state_set_contains(set.p, s);
}

AtspiRole role_of(AtspiAccessible* obj) {
  Err err;
  AtspiRole r = atspi_accessible_get_role(obj, &err.e);
  return err ? ATSPI_ROLE_INVALID : r;
}

std::string ax_role_name(AtspiAccessible* obj) {
  AtspiRole r = role_of(obj);
  switch (r) {
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
    case ATSPI_ROLE_TEXT:
      return has_state(obj, ATSPI_STATE_MULTI_LINE) ? "AXTextArea" : "AXTextField";
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_SECTION:
    case ATSPI_ROLE_DOCUMENT_WEB:
    case ATSPI_ROLE_DOCUMENT_TEXT:
    case ATSPI_ROLE_DOCUMENT_FRAME:
      if (has_state(obj, ATSPI_STATE_EDITABLE)) return "AXTextArea";
      return r == ATSPI_ROLE_PARAGRAPH || r == ATSPI_ROLE_SECTION ? "AXGroup" : "AXWebArea";
    case ATSPI_ROLE_COMBO_BOX: return has_state(obj, ATSPI_STATE_EDITABLE) ? "AXComboBox" : "AXPopUpButton";
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON: return "AXButton";
    case ATSPI_ROLE_CHECK_BOX: return "AXCheckBox";
    case ATSPI_ROLE_RADIO_BUTTON: return "AXRadioButton";
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
    case ATSPI_ROLE_TEAROFF_MENU_ITEM: return "AXMenuItem";
    case ATSPI_ROLE_MENU: {
      Err err;
      Ref<AtspiAccessible> parent(atspi_accessible_get_parent(obj, &err.e));
      return parent && role_of(parent.p) == ATSPI_ROLE_MENU_BAR ? "AXMenuBarItem" : "AXMenuButton";
    }
    case ATSPI_ROLE_MENU_BAR: return "AXMenuBar";
    case ATSPI_ROLE_LINK: return "AXLink";
    case ATSPI_ROLE_PAGE_TAB: return "AXTab";
    case ATSPI_ROLE_PAGE_TAB_LIST: return "AXTabGroup";
    case ATSPI_ROLE_TOOL_BAR: return "AXToolbar";
    case ATSPI_ROLE_SLIDER: return "AXSlider";
    case ATSPI_ROLE_SPIN_BUTTON: return "AXIncrementor";
    case ATSPI_ROLE_SCROLL_BAR: return "AXScrollBar";
    case ATSPI_ROLE_SCROLL_PANE: return "AXScrollArea";
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_CAPTION: return "AXStaticText";
    case ATSPI_ROLE_HEADING: return "AXHeading";
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_FILE_CHOOSER: return "AXWindow";
    case ATSPI_ROLE_APPLICATION: return "AXApplication";
    case ATSPI_ROLE_IMAGE:
    case ATSPI_ROLE_ICON: return "AXImage";
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_BOX: return "AXList";
    case ATSPI_ROLE_TABLE:
    case ATSPI_ROLE_TREE_TABLE: return "AXTable";
    case ATSPI_ROLE_TREE: return "AXOutline";
    case ATSPI_ROLE_TABLE_ROW: return "AXRow";
    case ATSPI_ROLE_TABLE_CELL:
    case ATSPI_ROLE_LIST_ITEM: return "AXCell";
    case ATSPI_ROLE_PROGRESS_BAR: return "AXProgressIndicator";
    case ATSPI_ROLE_SEPARATOR: return "AXSplitter";
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_GROUPING:
    case ATSPI_ROLE_FORM:
    case ATSPI_ROLE_LAYERED_PANE:
    case ATSPI_ROLE_ROOT_PANE: return "AXGroup";
    default: return "AXUnknown";
  }
}

AtspiAccessible* app_for_pid(Pid pid) {
  if (is_self(pid)) return nullptr;
  Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
  if (!desktop) return nullptr;
  Err err;
  int n = atspi_accessible_get_child_count(desktop.p, &err.e);
  if (err) return nullptr;
  for (int i = 0; i < n; ++i) {
    Err e2;
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop.p, i, &e2.e);
    if (!app) continue;
    Err e3;
    guint p = atspi_accessible_get_process_id(app, &e3.e);
    if (!e3 && static_cast<Pid>(p) == pid) return app;
    g_object_unref(app);
  }
  return nullptr;
}

// The application's top-level windows, the active one first.
std::vector<AtspiAccessible*> frames_of(AtspiAccessible* app) {
  std::vector<AtspiAccessible*> active, rest;
  Err err;
  int n = atspi_accessible_get_child_count(app, &err.e);
  for (int i = 0; i < n && !err; ++i) {
    Err e2;
    AtspiAccessible* f = atspi_accessible_get_child_at_index(app, i, &e2.e);
    if (!f) continue;
    (has_state(f, ATSPI_STATE_ACTIVE) ? active : rest).push_back(f);
  }
  active.insert(active.end(), rest.begin(), rest.end());
  return active;
}

AtspiAccessible* focused_below(AtspiAccessible* root, int& budget) {
  if (budget-- <= 0) return nullptr;
  if (has_state(root, ATSPI_STATE_FOCUSED)) return static_cast<AtspiAccessible*>(g_object_ref(root));
  Err err;
  int n = atspi_accessible_get_child_count(root, &err.e);
  for (int i = 0; i < n && !err && budget > 0; ++i) {
    Err e2;
    Ref<AtspiAccessible> c(atspi_accessible_get_child_at_index(root, i, &e2.e));
    if (!c) continue;
    if (auto* f = focused_below(c.p, budget)) return f;
  }
  return nullptr;
}

AtspiAccessible* focused_in(AtspiAccessible* frame) {
  if (has_state(frame, ATSPI_STATE_FOCUSED)) return static_cast<AtspiAccessible*>(g_object_ref(frame));
  if (Ref<AtspiCollection> coll(atspi_accessible_get_collection_iface(frame)); coll) {
    AtspiStateType focused = ATSPI_STATE_FOCUSED;
    GArray* states = g_array_new(FALSE, FALSE, sizeof(AtspiStateType));
    g_array_append_val(states, focused);
    Ref<AtspiStateSet> set(atspi_state_set_new(states));
    g_array_free(states, TRUE);
    Ref<AtspiMatchRule> rule(atspi_match_rule_new(set.p, ATSPI_Collection_MATCH_ALL, nullptr,
                                                  ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE,
                                                  nullptr, ATSPI_Collection_MATCH_NONE, FALSE));
    Err err;
    GArray* matches =
        atspi_collection_get_matches(coll.p, rule.p, ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, &err.e);
    if (matches) {
      AtspiAccessible* found = nullptr;
      for (guint i = 0; i < matches->len; ++i) {
        auto* a = g_array_index(matches, AtspiAccessible*, i);
        if (!found && a) found = static_cast<AtspiAccessible*>(g_object_ref(a));
        if (a) g_object_unref(a);
      }
      g_array_free(matches, TRUE);
      if (found) return found;
      if (!err) return nullptr;
    }
  }
  int budget = kSearchLimit;
  return focused_below(frame, budget);
}

AtspiAccessible* focused_of_pid(Pid pid) {
  // The focus events name it at once; the search is for what came before them.
  if (is_self(pid)) return nullptr;
  if (auto* followed = followed_focus(pid)) return followed;
  Ref<AtspiAccessible> app(app_for_pid(pid));
  if (!app) return nullptr;
  AtspiAccessible* found = nullptr;
  for (auto* f : frames_of(app.p)) {
    if (!found) found = focused_in(f);
    g_object_unref(f);
  }
  return found;
}

std::optional<std::string> text_of(AtspiAccessible* obj, AtspiText** iface_out = nullptr) {
  AtspiText* t = atspi_accessible_get_text_iface(obj);
  if (!t) return std::nullopt;
  Err err;
  gchar* s = atspi_text_get_text(t, 0, -1, &err.e);
  std::optional<std::string> out;
  if (s && !err) out = std::string(s);
  g_free(s);
  if (iface_out && out)
    *iface_out = t;
  else
    g_object_unref(t);
  return out;
}

std::optional<AtspiRect> extents_of(AtspiAccessible* obj) {
  Ref<AtspiComponent> c(atspi_accessible_get_component_iface(obj));
  if (!c) return std::nullopt;
  Err err;
  AtspiRect* r = atspi_component_get_extents(c.p, ATSPI_COORD_TYPE_SCREEN, &err.e);
  if (!r || err) {
    g_free(r);
    return std::nullopt;
  }
  AtspiRect out = *r;
  g_free(r);
  return out;
}

std::expected<AxValue, AxError> string_value(gchar* s, GError* e) {
  if (e) {
    g_error_free(e);
    g_free(s);
    return std::unexpected(AxError::CannotComplete);
  }
  if (!s) return std::unexpected(AxError::NoValue);
  std::string out(s);
  g_free(s);
  return AxValue(out);
}

std::expected<AxValue, AxError> object_attribute(AtspiAccessible* obj, const std::string& name) {
  if (name == "AXRole") return AxValue(ax_role_name(obj));
  if (name == "AXSubrole") {
    if (role_of(obj) == ATSPI_ROLE_PASSWORD_TEXT) return AxValue(std::string("AXSecureTextField"));
    return std::unexpected(AxError::NoValue);
  }
  if (name == "AXRoleDescription") {
    GError* e = nullptr;
    gchar* s = atspi_accessible_get_role_name(obj, &e);
    return string_value(s, e);
  }
  if (name == "AXTitle") {
    GError* e = nullptr;
    gchar* s = atspi_accessible_get_name(obj, &e);
    return string_value(s, e);
  }
  if (name == "AXDescription") {
    // AT-SPI has no absent description, only an empty one.
    GError* e = nullptr;
    gchar* s = atspi_accessible_get_description(obj, &e);
    if (!e && s && !*s) {
      g_free(s);
      return std::unexpected(AxError::NoValue);
    }
    return string_value(s, e);
  }
  if (name == "AXIdentifier") {
    GError* e = nullptr;
    gchar* s = atspi_accessible_get_accessible_id(obj, &e);
    if (!e && s && !*s) {
      g_free(s);
      return std::unexpected(AxError::NoValue);
    }
    return string_value(s, e);
  }
  if (name == "AXDOMClassList") {
    Err err;
    GHashTable* attrs = atspi_accessible_get_attributes(obj, &err.e);
    if (!attrs) return std::unexpected(AxError::NoValue);
    auto* cls = static_cast<const char*>(g_hash_table_lookup(attrs, "class"));
    std::optional<std::string> v = cls ? std::optional<std::string>(cls) : std::nullopt;
    g_hash_table_unref(attrs);
    if (!v) return std::unexpected(AxError::NoValue);
    return AxValue(*v);
  }
  if (name == "AXValue") {
    if (auto t = text_of(obj)) return AxValue(*t);
    if (Ref<AtspiValue> v(atspi_accessible_get_value_iface(obj)); v) {
      Err err;
      double d = atspi_value_get_current_value(v.p, &err.e);
      if (!err) return AxValue(d);
    }
    return std::unexpected(AxError::NoValue);
  }
  if (name == "AXNumberOfCharacters") {
    auto t = text_of(obj);
    if (!t) return std::unexpected(AxError::NoValue);
    return AxValue(static_cast<int64_t>(utf16_length(*t)));
  }
  if (name == "AXSelectedTextRange" || name == "AXSelectedText") {
    AtspiText* ti = nullptr;
    auto t = text_of(obj, &ti);
    if (!t) return std::unexpected(AxError::NoValue);
    Ref<AtspiText> text(ti);
    Err err;
    int n = atspi_text_get_n_selections(text.p, &err.e);
    int64_t start = 0, end = 0;
    if (!err && n > 0) {
      Err e2;
      AtspiRange* r = atspi_text_get_selection(text.p, 0, &e2.e);
      if (!r || e2) {
        g_free(r);
        return std::unexpected(AxError::CannotComplete);
      }
      start = std::min(r->start_offset, r->end_offset);
      end = std::max(r->start_offset, r->end_offset);
      g_free(r);
    } else {
      Err e2;
      int caret = atspi_text_get_caret_offset(text.p, &e2.e);
      if (e2 || caret < 0) return std::unexpected(AxError::NoValue);
      start = end = caret;
    }
    auto u_start = x11_rules::utf16_units_before(*t, start);
    auto u_end = x11_rules::utf16_units_before(*t, end);
    if (!u_start || !u_end) return std::unexpected(AxError::Failure);
    if (name == "AXSelectedText") {
      auto units = utf8_to_utf16(*t);
      auto cut = utf16_to_utf8(std::u16string_view(units).substr(*u_start, *u_end - *u_start));
      if (!cut) return std::unexpected(AxError::Failure);
      return AxValue(*cut);
    }
    return AxValue(AxRange{*u_start, *u_end - *u_start});
  }
  if (name == "AXPosition" || name == "AXSize") {
    auto r = extents_of(obj);
    if (!r) return std::unexpected(AxError::NoValue);
    if (name == "AXPosition") return AxValue(AxPoint{double(r->x), double(r->y)});
    return AxValue(AxSize{double(r->width), double(r->height)});
  }
  if (name == "AXFocused") return AxValue(has_state(obj, ATSPI_STATE_FOCUSED));
  if (name == "AXEnabled") return AxValue(has_state(obj, ATSPI_STATE_ENABLED) || has_state(obj, ATSPI_STATE_SENSITIVE));
  if (name == "AXParent") {
    Err err;
    AtspiAccessible* p = atspi_accessible_get_parent(obj, &err.e);
    if (err || !p) {
      if (p) g_object_unref(p);
      return std::unexpected(err ? AxError::CannotComplete : AxError::NoValue);
    }
    return AxValue(wrap(p));
  }
  if (name == "AXChildren") {
    Err err;
    int n = atspi_accessible_get_child_count(obj, &err.e);
    if (err) return std::unexpected(AxError::CannotComplete);
    std::vector<AxElement> out;
    for (int i = 0; i < n; ++i) {
      Err e2;
      if (auto* c = atspi_accessible_get_child_at_index(obj, i, &e2.e)) out.push_back(wrap(c));
    }
    return AxValue(out);
  }
  if (name == "AXURL") {
    if (auto address = atspi_document_address(obj)) return AxValue(*address);
    return std::unexpected(AxError::NoValue);
  }
  if (name == "AXFocusedUIElement") return std::unexpected(AxError::NoValue);
  return std::unexpected(AxError::AttributeUnsupported);
}

}  // namespace

AtspiAccess::AtspiAccess(Hooks hooks) : hooks_(std::move(hooks)) {}
AtspiAccess::~AtspiAccess() = default;

bool AtspiAccess::impl_reachable() {
  if (!ready()) return false;
  atspi_set_timeout(kDefaultTimeoutMs, -1);
  Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
  if (!desktop) return false;
  Err err;
  atspi_accessible_get_child_count(desktop.p, &err.e);
  return !err;
}

AxElement AtspiAccess::system_wide() { return std::make_shared<const AxElementHandle>(Kind::SystemWide, 0, nullptr); }

AxElement AtspiAccess::application(Pid pid) {
  return std::make_shared<const AxElementHandle>(Kind::Application, pid, nullptr);
}

void AtspiAccess::set_timeout(const AxElement& e, double seconds) {
  if (!e) return;
  double ms = seconds * 1000.0;
  e->timeout_ms = !(ms > 0) ? 0 : ms > 600000 ? 600000 : static_cast<int>(std::lround(ms));
}

std::expected<AxValue, AxError> AtspiAccess::impl_attribute(const AxElement& e, const std::string& name) {
  if (!e) return std::unexpected(AxError::Failure);
  std::optional<Pid> front;
  if (e->kind == Kind::SystemWide && name == "AXFocusedUIElement" && hooks_.front_pid) front = hooks_.front_pid();
  if (!ready()) return std::unexpected(AxError::ApiDisabled);
  TimeoutScope timeout(e);
  switch (e->kind) {
    case Kind::SystemWide:
      if (name == "AXRole") return AxValue(std::string("AXSystemWide"));
      if (name == "AXFocusedUIElement") {
        if (!front) return std::unexpected(AxError::NoValue);
        if (auto* f = focused_of_pid(*front)) return AxValue(wrap(f));
        return std::unexpected(AxError::NoValue);
      }
      return std::unexpected(AxError::AttributeUnsupported);
    case Kind::Application: {
      if (name == "AXRole") return AxValue(std::string("AXApplication"));
      if (name == "AXFocusedUIElement") {
        if (auto* f = focused_of_pid(e->pid)) return AxValue(wrap(f));
        return std::unexpected(AxError::NoValue);
      }
      Ref<AtspiAccessible> app(app_for_pid(e->pid));
      if (!app) return std::unexpected(AxError::CannotComplete);
      if (name == "AXTitle") return object_attribute(app.p, "AXTitle");
      if (name == "AXWindows" || name == "AXChildren") {
        std::vector<AxElement> out;
        for (auto* f : frames_of(app.p)) out.push_back(wrap(f));
        return AxValue(out);
      }
      if (name == "AXFocusedWindow") {
        auto frames = frames_of(app.p);
        AxElement first;
        for (auto* f : frames)
          if (!first && has_state(f, ATSPI_STATE_ACTIVE))
            first = wrap(f);
          else
            g_object_unref(f);
        if (!first) return std::unexpected(AxError::NoValue);
        return AxValue(first);
      }
      return std::unexpected(AxError::AttributeUnsupported);
    }
    case Kind::Object:
      return object_attribute(e->obj, name);
  }
  return std::unexpected(AxError::Failure);
}

std::expected<AxValue, AxError> AtspiAccess::impl_parameterized(const AxElement& e, const std::string& name,
                                                           const AxValue& parameter) {
  if (!e) return std::unexpected(AxError::Failure);
  if (!ready()) return std::unexpected(AxError::ApiDisabled);
  TimeoutScope timeout(e);
  if (e->kind != Kind::Object || name != "AXStringForRange") return std::unexpected(AxError::AttributeUnsupported);
  auto* r = std::get_if<AxRange>(&parameter);
  if (!r) return std::unexpected(AxError::Failure);
  auto t = text_of(e->obj);
  if (!t) return std::unexpected(AxError::AttributeUnsupported);
  auto units = utf8_to_utf16(*t);
  if (r->location < 0 || r->length < 0 || static_cast<uint64_t>(r->location) > units.size() ||
      static_cast<uint64_t>(r->length) > units.size() - static_cast<uint64_t>(r->location))
    return std::unexpected(AxError::Failure);
  auto cut = utf16_to_utf8(std::u16string_view(units).substr(r->location, r->length));
  if (!cut) return std::unexpected(AxError::Failure);
  return AxValue(*cut);
}

std::expected<void, AxError> AtspiAccess::impl_set_attribute(const AxElement& e, const std::string& name,
                                                        const AxValue& value) {
  if (!e) return std::unexpected(AxError::Failure);
  if (!ready()) return std::unexpected(AxError::ApiDisabled);
  TimeoutScope timeout(e);
  if (e->kind != Kind::Object) return std::unexpected(AxError::AttributeUnsupported);
  AtspiAccessible* obj = e->obj;
  if (name == "AXSelectedTextRange") {
    auto* r = std::get_if<AxRange>(&value);
    if (!r || r->location < 0 || r->length < 0) return std::unexpected(AxError::Failure);
    AtspiText* ti = nullptr;
    auto t = text_of(obj, &ti);
    if (!t) return std::unexpected(AxError::AttributeUnsupported);
    Ref<AtspiText> text(ti);
    auto start = x11_rules::chars_before(*t, r->location);
    auto end = x11_rules::chars_before(*t, r->location + r->length);
    if (!start || !end) return std::unexpected(AxError::Failure);
    Err err;
    gboolean ok;
    if (*start == *end) {
      ok = atspi_text_set_caret_offset(text.p, static_cast<gint>(*start), &err.e);
    } else {
      Err e2;
      int n = atspi_text_get_n_selections(text.p, &e2.e);
      ok = n > 0 ? atspi_text_set_selection(text.p, 0, static_cast<gint>(*start), static_cast<gint>(*end), &err.e)
                 : atspi_text_add_selection(text.p, static_cast<gint>(*start), static_cast<gint>(*end), &err.e);
    }
    if (err) return std::unexpected(AxError::CannotComplete);
    if (!ok) return std::unexpected(AxError::Failure);
    return {};
  }
  if (name == "AXValue") {
    auto* s = std::get_if<std::string>(&value);
    if (!s) return std::unexpected(AxError::Failure);
    Ref<AtspiEditableText> ed(atspi_accessible_get_editable_text_iface(obj));
    if (!ed) return std::unexpected(AxError::AttributeUnsupported);
    Err err;
    gboolean ok = atspi_editable_text_set_text_contents(ed.p, s->c_str(), &err.e);
    if (err) return std::unexpected(AxError::CannotComplete);
    if (!ok) return std::unexpected(AxError::Failure);
    return {};
  }
  if (name == "AXFocused") {
    auto* b = std::get_if<bool>(&value);
    if (!b || !*b) return std::unexpected(AxError::Failure);
    Ref<AtspiComponent> c(atspi_accessible_get_component_iface(obj));
    if (!c) return std::unexpected(AxError::AttributeUnsupported);
    Err err;
    gboolean ok = atspi_component_grab_focus(c.p, &err.e);
    if (err) return std::unexpected(AxError::CannotComplete);
    if (!ok) return std::unexpected(AxError::Failure);
    return {};
  }
  return std::unexpected(AxError::AttributeUnsupported);
}

std::expected<AxElement, AxError> AtspiAccess::impl_element_at(double x, double y) {
  std::optional<Pid> pid = hooks_.pid_at_point ? hooks_.pid_at_point(x, y) : std::nullopt;
  if (!ready()) return std::unexpected(AxError::ApiDisabled);
  atspi_set_timeout(kDefaultTimeoutMs, -1);
  if (!pid) return std::unexpected(AxError::NoValue);
  Ref<AtspiAccessible> app(app_for_pid(*pid));
  if (!app) return std::unexpected(AxError::NoValue);
  gint ix = static_cast<gint>(std::lround(x)), iy = static_cast<gint>(std::lround(y));
  AtspiAccessible* found = nullptr;
  for (auto* f : frames_of(app.p)) {
    if (!found) {
      auto r = extents_of(f);
      if (r && ix >= r->x && iy >= r->y && ix < r->x + r->width && iy < r->y + r->height) {
        found = static_cast<AtspiAccessible*>(g_object_ref(f));
        // Down to the deepest object under the point.
        for (int depth = 0; depth < 64; ++depth) {
          Ref<AtspiComponent> c(atspi_accessible_get_component_iface(found));
          if (!c) break;
          Err err;
          AtspiAccessible* child = atspi_component_get_accessible_at_point(c.p, ix, iy, ATSPI_COORD_TYPE_SCREEN, &err.e);
          if (!child || err || child == found) {
            if (child) g_object_unref(child);
            break;
          }
          g_object_unref(found);
          found = child;
        }
      }
    }
    g_object_unref(f);
  }
  if (!found) return std::unexpected(AxError::NoValue);
  return wrap(found);
}

std::optional<Pid> AtspiAccess::impl_pid(const AxElement& e) {
  if (!e) return std::nullopt;
  if (e->kind == Kind::Application) return e->pid;
  if (e->kind == Kind::SystemWide) return std::nullopt;
  if (!ready()) return std::nullopt;
  TimeoutScope timeout(e);
  Err err;
  guint p = atspi_accessible_get_process_id(e->obj, &err.e);
  if (err) return std::nullopt;
  return static_cast<Pid>(p);
}


bool AtspiAccess::reachable() {
  return on_atspi<bool>([this] { return impl_reachable(); }, false);
}
std::expected<AxValue, AxError> AtspiAccess::attribute(const AxElement& e, const std::string& name) {
  return on_atspi<std::expected<AxValue, AxError>>([this, e, name] { return impl_attribute(e, name); },
                                                   std::unexpected(AxError::CannotComplete));
}
std::expected<AxValue, AxError> AtspiAccess::parameterized(const AxElement& e, const std::string& name,
                                                           const AxValue& parameter) {
  return on_atspi<std::expected<AxValue, AxError>>(
      [this, e, name, parameter] { return impl_parameterized(e, name, parameter); },
      std::unexpected(AxError::CannotComplete));
}
std::expected<void, AxError> AtspiAccess::set_attribute(const AxElement& e, const std::string& name,
                                                        const AxValue& value) {
  return on_atspi<std::expected<void, AxError>>([this, e, name, value] { return impl_set_attribute(e, name, value); },
                                                std::unexpected(AxError::CannotComplete));
}
std::expected<AxElement, AxError> AtspiAccess::element_at(double x, double y) {
  return on_atspi<std::expected<AxElement, AxError>>([this, x, y] { return impl_element_at(x, y); },
                                                     std::unexpected(AxError::CannotComplete));
}
std::optional<Pid> AtspiAccess::pid(const AxElement& e) {
  if (e && e->kind == Kind::Application) return e->pid;
  return on_atspi<std::optional<Pid>>([this, e] { return impl_pid(e); }, std::nullopt);
}

bool AtspiAccess::same(const AxElement& a, const AxElement& b) {
  if (!a || !b || a->kind != b->kind) return false;
  if (a->kind == Kind::SystemWide) return true;
  if (a->kind == Kind::Application) return a->pid == b->pid;
  if (a->obj == b->obj) return true;
  std::lock_guard l(g_mutex);
  auto* oa = ATSPI_OBJECT(a->obj);
  auto* ob = ATSPI_OBJECT(b->obj);
  if (!oa->path || !ob->path || !oa->app || !ob->app || !oa->app->bus_name || !ob->app->bus_name) return false;
  return std::strcmp(oa->path, ob->path) == 0 && std::strcmp(oa->app->bus_name, ob->app->bus_name) == 0;
}

}  // namespace mivo::platform::linux_backend

mivo::platform::AxElementHandle::~AxElementHandle() {
  if (!obj) return;
  // The last reference leaves libatspi's cache: on its own loop in a GTK process.
  if (mivo::platform::linux_backend::gtk_mode() && !g_main_context_is_owner(g_main_context_default())) {
    g_main_context_invoke(
        nullptr,
        [](gpointer p) -> gboolean {
          g_object_unref(p);
          return G_SOURCE_REMOVE;
        },
        obj);
    return;
  }
  std::lock_guard l(mivo::platform::linux_backend::g_mutex);
  g_object_unref(obj);
}
