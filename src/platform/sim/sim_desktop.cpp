/*
 * Keeps a whole desktop in memory: apps, windows, permissions, pasteboard, accessibility elements,
 * input and one key tap. The product's calls and the test's scripting calls work on the same
 * fields under mutex_, and helpers ending in _locked expect the caller to hold it. Posted input is
 * first recorded, then acts on the text field that has the focus in the frontmost app. Scheduled
 * changes are applied only when a call that depends on them comes in. Tap events take another
 * path: tap_key queues them and SimKeyTap::run hands them to the handler on the thread that called
 * run.
 */
#include "platform/sim/sim_desktop.h"

#include <cmath>

#include "platform/text.h"

namespace mivo::platform {
// The sim's element handle: an id into the desktop's element table.
class AxElementHandle {
 public:
  explicit AxElementHandle(uint64_t id) : id(id) {}
  uint64_t id;
};
}  // namespace mivo::platform

namespace mivo::platform::sim {

namespace {
// Each call makes a new handle, so two handles to one element differ as pointers and have to be
// compared by id.
AxElement make_handle(uint64_t id) { return std::make_shared<const AxElementHandle>(id); }
}  // namespace

SimDesktop::SimDesktop(Pid own_pid) : own_pid_(own_pid) {
  // Everything is allowed at first; a test takes a permission away with set_permission.
  permissions_[Permission::Accessibility] = true;
  permissions_[Permission::InputMonitoring] = true;
  permissions_[Permission::ScreenRecording] = true;
  permissions_[Permission::Microphone] = true;
  system_wide_ = next_element_++;
  elements_[system_wide_] = SimElementData{};
  apps_[own_pid] = RunningApp{own_pid, "MIVO Desktop", "care.mivo.desktop", "mivo-desktop"};
  // The closure asks this desktop each time, so audio readiness follows later permission changes.
  // It takes mutex_ through permission_granted, so readiness must not be asked for with that lock
  // held.
  audio_ = std::make_unique<SimAudioCapture>([this] { return permission_granted(Permission::ScreenRecording); });
}

AudioCapture& SimDesktop::audio_capture() { return *audio_; }
SimAudioCapture& SimDesktop::audio() { return *audio_; }

// A null handle gives 0, which lets the callers look it up like any other id.
uint64_t SimDesktop::element_id(const AxElement& e) const { return e ? e->id : 0; }

Pid SimDesktop::own_pid() const { return own_pid_; }
std::optional<Pid> SimDesktop::frontmost_app_pid() {
  std::lock_guard l(mutex_);
  // Brings in front changes that have come due, so the answer fits the clock's present time.
  apply_timelines_locked();
  return front_;
}
std::vector<RunningApp> SimDesktop::running_apps_with_bundle_id(const std::string& bundle_id) {
  std::lock_guard l(mutex_);
  std::vector<RunningApp> out;
  for (const auto& [pid, app] : apps_)
    if (app.bundle_identifier == bundle_id) out.push_back(app);
  return out;
}

std::optional<RunningApp> SimDesktop::running_app(Pid pid) {
  std::lock_guard l(mutex_);
  auto it = apps_.find(pid);
  if (it == apps_.end()) return std::nullopt;
  return it->second;
}
bool SimDesktop::activate_app(Pid pid) {
  std::lock_guard l(mutex_);
  // Noted before the check, so a test also sees requests for apps that are not there.
  activations_.push_back(pid);
  if (!apps_.count(pid)) return false;
  front_ = pid;
  return true;
}
std::vector<RawWindow> SimDesktop::onscreen_windows() {
  std::lock_guard l(mutex_);
  return windows_;
}
std::optional<Image> SimDesktop::window_image(uint64_t number) {
  std::lock_guard l(mutex_);
  // Without the Screen Recording permission there is no image, even for a window that has one.
  if (!permissions_[Permission::ScreenRecording]) return std::nullopt;
  auto it = images_.find(number);
  if (it == images_.end()) return std::nullopt;
  return it->second;
}
bool SimDesktop::screen_locked() {
  std::lock_guard l(mutex_);
  return locked_;
}
Desktop::ScreenLock SimDesktop::screen_lock_state() {
  std::lock_guard l(mutex_);
  // The unknown state hides the flag here, while screen_locked goes on answering from the flag
  // alone.
  if (lock_unknown_) return ScreenLock::Unknown;
  return locked_ ? ScreenLock::Locked : ScreenLock::Unlocked;
}
bool SimDesktop::permission_granted(Permission p) {
  std::lock_guard l(mutex_);
  return permissions_[p];
}
bool SimDesktop::request_permission(Permission p) {
  std::lock_guard l(mutex_);
  // Only a request that finds the permission missing counts as a prompt. Asking grants nothing, so
  // the answer stays false until the test changes it.
  if (!permissions_[p]) ++prompts_[p];
  return permissions_[p];
}

std::optional<std::string> SimDesktop::permission_settings_url(Permission p) const {
  {
    // The lock covers just the switch; the addresses below are built from constants.
    std::lock_guard l(mutex_);
    if (!permission_panes_) return std::nullopt;
  }
  const std::string pane = "x-apple.systempreferences:com.apple.preference.security?";
  switch (p) {
    case Permission::Accessibility: return pane + "Privacy_Accessibility";
    case Permission::InputMonitoring: return pane + "Privacy_ListenEvent";
    case Permission::Microphone: return pane + "Privacy_Microphone";
    case Permission::ScreenRecording: return pane + "Privacy_ScreenCapture";
  }
  return std::nullopt;
}

KeyNames SimDesktop::key_names() const {
  std::lock_guard l(mutex_);
  return key_names_;
}
void SimDesktop::set_key_names(KeyNames names) {
  std::lock_guard l(mutex_);
  key_names_ = names;
}
void SimDesktop::set_permission_panes(bool present) {
  std::lock_guard l(mutex_);
  permission_panes_ = present;
}

std::vector<PasteboardItem> SimDesktop::pasteboard_items() {
  std::lock_guard l(mutex_);
  apply_timelines_locked();
  return pasteboard_;
}
int64_t SimDesktop::pasteboard_change_count() {
  std::lock_guard l(mutex_);
  apply_timelines_locked();
  return change_count_;
}
void SimDesktop::pasteboard_clear() {
  std::lock_guard l(mutex_);
  apply_timelines_locked();
  pasteboard_.clear();
  // Clearing and copies from outside raise the count, while the two write calls do not. A clear at
  // 5 followed by a write leaves 6, so a later 7 means that something else changed the pasteboard.
  ++change_count_;
}
bool SimDesktop::pasteboard_write(const std::vector<PasteboardItem>& items) {
  std::lock_guard l(mutex_);
  apply_timelines_locked();
  // A failing write uses up one of the scripted failures and leaves the pasteboard as it was:
  // after a script of 2, the third write works.
  if (fail_writes_ > 0) {
    --fail_writes_;
    return false;
  }
  // Items are added to what is there, so a caller who wants to replace the content clears first.
  for (auto& i : items) pasteboard_.push_back(i);
  return true;
}
bool SimDesktop::pasteboard_set_string(const std::string& type, const std::string& value) {
  std::lock_guard l(mutex_);
  apply_timelines_locked();
  // The string goes into the first item, which is made if there is none. A type already in it gets
  // the new value, not a second entry.
  if (pasteboard_.empty()) pasteboard_.push_back({});
  auto& item = pasteboard_.front();
  for (auto& p : item)
    if (p.type == type) {
      p.data = value;
      return true;
    }
  item.push_back({type, value});
  return true;
}
std::expected<void, std::string> SimDesktop::pasteboard_open() {
  std::lock_guard l(mutex_);
  // Noted before the scripted error is looked at, so the test learns the calling thread of a
  // failed open too.
  pasteboard_opener_ = std::this_thread::get_id();
  if (pasteboard_open_error_) return std::unexpected(*pasteboard_open_error_);
  return {};
}

AxElement SimDesktop::ax_system_wide() { return make_handle(system_wide_); }
// Makes the app's element on the first request and finds it again by pid later, so attributes such
// as the focus stay with it. The pid need not belong to a known app.
AxElement SimDesktop::ax_application(Pid pid) {
  std::lock_guard l(mutex_);
  auto it = app_elements_.find(pid);
  if (it != app_elements_.end()) return make_handle(it->second);
  uint64_t id = next_element_++;
  elements_[id] = SimElementData{pid, {}};
  app_elements_[pid] = id;
  return make_handle(id);
}
void SimDesktop::ax_set_messaging_timeout(const AxElement&, double) {}

namespace {
// The UTF-16 range of a text; a range past its end or through a surrogate pair fails.
std::expected<AxValue, AxError> cut_range(const std::string& text, const AxRange& r) {
  // Ranges count UTF-16 units, not bytes. A text of "a", one emoji and "b" has 4 units: location 1
  // with length 2 cuts out the emoji, length 1 there splits its pair and fails, and location 3
  // with length 2 runs past the end.
  std::u16string units = utf8_to_utf16(text);
  // The negative tests come first, because the cast would turn a negative sum into a huge number.
  if (r.location < 0 || r.length < 0 || static_cast<size_t>(r.location + r.length) > units.size())
    return std::unexpected(AxError::Failure);
  auto cut = utf16_to_utf8(std::u16string_view(units).substr(r.location, r.length));
  if (!cut) return std::unexpected(AxError::Failure);
  return AxValue(*cut);
}
}  // namespace

void SimDesktop::delay_attribute(const std::string& name, std::chrono::milliseconds delay) {
  std::lock_guard l(mutex_);
  attribute_delays_[name] = delay;
}

std::expected<AxValue, AxError> SimDesktop::ax_attribute(const AxElement& e, const std::string& name) {
  std::chrono::milliseconds delay{0};
  {
    std::lock_guard l(mutex_);
    if (auto d = attribute_delays_.find(name); d != attribute_delays_.end()) delay = d->second;
  }
  // Sleeps without the lock, so other threads can change the desktop meanwhile; the lookup comes
  // afterwards and answers with the state at the end of the delay.
  if (delay.count() > 0) clock().sleep_for(delay);
  std::lock_guard l(mutex_);
  if (!permissions_[Permission::Accessibility]) return std::unexpected(AxError::ApiDisabled);
  auto it = elements_.find(element_id(e));
  if (it == elements_.end()) return std::unexpected(AxError::Failure);
  auto a = it->second.attributes.find(name);
  // A stored selected text wins; only without one is it cut from the value. "hello" with location
  // 1 and length 3 gives "ell".
  if (a == it->second.attributes.end() && name == "AXSelectedText") {
    // A text field answers its selected text from its value and selection.
    auto v = it->second.attributes.find("AXValue");
    auto r = it->second.attributes.find("AXSelectedTextRange");
    auto* s = v != it->second.attributes.end() ? std::get_if<std::string>(&v->second) : nullptr;
    auto* range = r != it->second.attributes.end() ? std::get_if<AxRange>(&r->second) : nullptr;
    if (!s || !range) return std::unexpected(AxError::NoValue);
    return cut_range(*s, *range);
  }
  if (a == it->second.attributes.end()) return std::unexpected(AxError::NoValue);
  return a->second;
}

std::expected<AxValue, AxError> SimDesktop::ax_parameterized_attribute(const AxElement& e, const std::string& name,
                                                                      const AxValue& parameter) {
  // Serves text by range for fields that carry the marker attribute. The range comes from the
  // parameter and not from the selection, so the caller can read around the caret without moving
  // it.
  std::lock_guard l(mutex_);
  if (!permissions_[Permission::Accessibility]) return std::unexpected(AxError::ApiDisabled);
  auto it = elements_.find(element_id(e));
  if (it == elements_.end()) return std::unexpected(AxError::Failure);
  // A field answers "AXStringForRange" only when the test gave it the marker attribute.
  if (name != "AXStringForRange" || !it->second.attributes.count("sim:AXStringForRange"))
    return std::unexpected(AxError::AttributeUnsupported);
  auto v = it->second.attributes.find("AXValue");
  auto* r = std::get_if<AxRange>(&parameter);
  // A missing value or a parameter that is not a range counts as a failure, unlike the unsupported
  // answer above, which says that the element never offers this.
  if (v == it->second.attributes.end() || !r) return std::unexpected(AxError::Failure);
  auto* s = std::get_if<std::string>(&v->second);
  if (!s) return std::unexpected(AxError::Failure);
  return cut_range(*s, *r);
}

std::expected<void, AxError> SimDesktop::ax_set_attribute(const AxElement& e, const std::string& name,
                                                         const AxValue& value) {
  std::lock_guard l(mutex_);
  if (!permissions_[Permission::Accessibility]) return std::unexpected(AxError::ApiDisabled);
  auto it = elements_.find(element_id(e));
  if (it == elements_.end()) return std::unexpected(AxError::Failure);
  // Stores the value under its name and does nothing more. Setting AXSelectedText leaves AXValue
  // alone, and from then on the stored text is read in place of the derived one.
  it->second.attributes[name] = value;
  return {};
}

std::expected<AxElement, AxError> SimDesktop::ax_element_at(double x, double y) {
  std::lock_guard l(mutex_);
  // Searched from the back, so the region added last lies on top. Edges belong to the region: x 10
  // with width 20 covers 10 to 30, both included.
  for (auto r = hit_regions_.rbegin(); r != hit_regions_.rend(); ++r)
    if (x >= r->x && y >= r->y && x <= r->x + r->width && y <= r->y + r->height) return make_handle(r->element);
  // Outside all regions a single fallback element answers for every point.
  if (!element_at_) return std::unexpected(AxError::NoValue);
  return make_handle(*element_at_);
}
std::optional<Pid> SimDesktop::ax_pid(const AxElement& e) {
  std::lock_guard l(mutex_);
  auto it = elements_.find(element_id(e));
  if (it == elements_.end()) return std::nullopt;
  return it->second.pid;
}
bool SimDesktop::ax_same(const AxElement& a, const AxElement& b) {
  // Compares ids, as handles are made anew on each call; two null handles are not the same
  // element.
  return a && b && element_id(a) == element_id(b);
}

constexpr uint16_t kForwardDelete = 0x75;

class SimInputSession final : public InputSession {
 public:
  // Holds a plain reference, so the desktop has to outlive the session.
  explicit SimInputSession(SimDesktop& d) : d_(d) {}
  ~SimInputSession() override {
    // Keys still down at the end are posted as released, in the order they were pressed. record
    // takes mutex_, so a session must not be destroyed while it is held.
    for (auto k : held_) d_.record({PostedEvent::Kind::Key, k, false, 0, 0, {}});
  }
  std::expected<void, std::string> key(uint16_t keycode, bool down) override {
    {
      std::lock_guard l(d_.mutex_);
      // A scripted error ends the call before anything is recorded or counted as held.
      if (d_.input_key_error_) return std::unexpected(*d_.input_key_error_);
    }
    // Posted between the two locked blocks, because record takes the same mutex.
    d_.record({PostedEvent::Kind::Key, keycode, down, 0, 0, {}});
    {
      std::lock_guard l(d_.mutex_);
      // Command has to go down before the letter: Command down, V down, V up, Command up pastes
      // once, at V down. The state lives in the desktop because the edits below depend on it.
      if (keycode == keycode::kCommand) d_.command_down_ = down;
      if (keycode == keycode::kV && down && d_.command_down_) d_.paste_into_focused_locked();
      if (keycode == keycode::kZ && down && d_.command_down_) d_.undo_in_focused_locked();
      if (keycode == kForwardDelete && down && !d_.command_down_) d_.delete_in_focused_locked();
    }
    if (down)
      held_.push_back(keycode);
    else
      std::erase(held_, keycode);
    return {};
  }
  std::expected<void, std::string> mouse_move(double x, double y) override {
    d_.record({PostedEvent::Kind::MouseMove, 0, false, x, y, {}});
    std::lock_guard l(d_.mutex_);
    d_.pointer_ = {x, y};
    return {};
  }
  std::expected<void, std::string> mouse_button(double x, double y, bool down) override {
    d_.record({PostedEvent::Kind::MouseButton, 0, down, x, y, {}});
    if (down) {
      std::lock_guard l(d_.mutex_);
      // The press moves the focus, not the release, and only when the test has switched this on.
      if (d_.click_focuses_) d_.focus_at_locked(x, y);
    }
    return {};
  }
  std::expected<void, std::string> type_text(const std::string& text) override {
    d_.record({PostedEvent::Kind::Text, 0, false, 0, 0, text});
    std::lock_guard l(d_.mutex_);
    // Without a focused field that accepts input, the text is recorded but changes nothing.
    if (auto field = d_.focused_field_locked()) d_.insert_into_focused_locked(*field, text);
    return {};
  }
  std::expected<void, std::string> scroll(double x, double y, int64_t dy) override {
    d_.record({PostedEvent::Kind::Scroll, 0, false, x, y, {}, dy});
    return {};
  }

 private:
  SimDesktop& d_;
  std::vector<uint16_t> held_;
};

std::expected<std::unique_ptr<InputSession>, std::string> SimDesktop::open_input_session() {
  std::lock_guard l(mutex_);
  // The scripted error comes before the permission check, so its text is returned even when both
  // apply.
  if (input_open_error_) return std::unexpected(*input_open_error_);
  if (!permissions_[Permission::Accessibility]) return std::unexpected(std::string("Accessibility is not allowed"));
  return std::unique_ptr<InputSession>(new SimInputSession(*this));
}

std::optional<uint16_t> SimDesktop::keycode_for_char(char32_t ch) {
  std::lock_guard l(mutex_);
  // An entry set by the test wins over the defaults below, also when it holds none; that is how a
  // layout without a key for this character is scripted.
  if (auto it = layout_.find(ch); it != layout_.end()) return it->second;
  switch (ch) {
    case U'v': return keycode::kV;
    case U'c': return keycode::kC;
    case U'z': return keycode::kZ;
    case U'a': return keycode::kA;
    default: return std::nullopt;
  }
}
uint64_t SimDesktop::held_modifier_flags() {
  std::lock_guard l(mutex_);
  // The timed flags add to the steady ones and end exactly at their time: with an end of 100 they
  // still count at 99 but not at 100.
  if (held_until_ && platform::clock().now() < held_until_->second) return held_until_->first | held_flags_;
  return held_flags_;
}
bool SimDesktop::key_held(uint16_t keycode) {
  std::lock_guard l(mutex_);
  auto it = held_keys_.find(keycode);
  return it != held_keys_.end() && it->second;
}
AxPoint SimDesktop::pointer_position() {
  std::lock_guard l(mutex_);
  return pointer_;
}

void SimDesktop::add_app(RunningApp app) {
  std::lock_guard l(mutex_);
  apps_[app.pid] = std::move(app);
}
void SimDesktop::set_frontmost(std::optional<Pid> pid) {
  std::lock_guard l(mutex_);
  front_ = pid;
}
void SimDesktop::set_windows(std::vector<RawWindow> windows) {
  std::lock_guard l(mutex_);
  windows_ = std::move(windows);
}
void SimDesktop::set_window_image(uint64_t number, Image image) {
  std::lock_guard l(mutex_);
  images_[number] = std::move(image);
}
void SimDesktop::set_permission(Permission p, bool granted) {
  std::lock_guard l(mutex_);
  permissions_[p] = granted;
}
int SimDesktop::permission_prompts(Permission p) const {
  std::lock_guard l(mutex_);
  auto it = prompts_.find(p);
  return it == prompts_.end() ? 0 : it->second;
}
void SimDesktop::set_screen_lock_unknown(bool unknown) {
  std::lock_guard l(mutex_);
  lock_unknown_ = unknown;
}
void SimDesktop::set_screen_locked(bool locked) {
  std::lock_guard l(mutex_);
  locked_ = locked;
}
void SimDesktop::external_copy(std::vector<PasteboardItem> items) {
  std::lock_guard l(mutex_);
  // Stands for another app's copy: the old content is replaced as a whole and the count goes up
  // once.
  pasteboard_ = std::move(items);
  ++change_count_;
}
void SimDesktop::set_pasteboard_open_error(std::optional<std::string> error) {
  std::lock_guard l(mutex_);
  pasteboard_open_error_ = std::move(error);
}
std::optional<std::thread::id> SimDesktop::pasteboard_opener() const {
  std::lock_guard l(mutex_);
  return pasteboard_opener_;
}
void SimDesktop::fail_pasteboard_writes(int n) {
  std::lock_guard l(mutex_);
  fail_writes_ = n;
}
AxElement SimDesktop::add_element(Pid pid, std::map<std::string, AxValue> attributes) {
  std::lock_guard l(mutex_);
  uint64_t id = next_element_++;
  elements_[id] = SimElementData{pid, std::move(attributes)};
  return make_handle(id);
}
void SimDesktop::set_attribute(const AxElement& e, const std::string& name, AxValue value) {
  std::lock_guard l(mutex_);
  // An id that is not in the table gets a new entry here, whereas ax_set_attribute answers such an
  // id with a failure.
  elements_[element_id(e)].attributes[name] = std::move(value);
}
void SimDesktop::remove_attribute(const AxElement& e, const std::string& name) {
  std::lock_guard l(mutex_);
  elements_[element_id(e)].attributes.erase(name);
}
void SimDesktop::add_hit_region(double x, double y, double width, double height, AxElement e) {
  std::lock_guard l(mutex_);
  hit_regions_.push_back({x, y, width, height, element_id(e)});
}
void SimDesktop::set_element_at(double, double, AxElement e) {
  std::lock_guard l(mutex_);
  // The coordinates are ignored, as this element answers wherever no hit region does; a null
  // handle takes it away again.
  element_at_ = e ? std::optional<uint64_t>(element_id(e)) : std::nullopt;
}
void SimDesktop::hold_key(uint16_t keycode, bool held) {
  std::lock_guard l(mutex_);
  held_keys_[keycode] = held;
}
void SimDesktop::set_held_flags(uint64_t flags) {
  std::lock_guard l(mutex_);
  held_flags_ = flags;
}
void SimDesktop::set_input_error(std::optional<std::string> open_error, std::optional<std::string> key_error) {
  std::lock_guard l(mutex_);
  input_open_error_ = std::move(open_error);
  input_key_error_ = std::move(key_error);
}
void SimDesktop::set_layout_keycode(char32_t ch, std::optional<uint16_t> code) {
  std::lock_guard l(mutex_);
  layout_[ch] = code;
}

void SimDesktop::hold_modifiers_until(uint64_t flags, MonoTime until) {
  std::lock_guard l(mutex_);
  held_until_ = {flags, until};
}
void SimDesktop::change_front_at(MonoTime at, std::optional<Pid> pid) {
  std::lock_guard l(mutex_);
  // Only stored here; the change shows at the first call that applies the timelines at or after
  // its time.
  front_changes_.emplace_back(at, pid);
}
void SimDesktop::external_copy_at(MonoTime at, std::vector<PasteboardItem> items) {
  std::lock_guard l(mutex_);
  copies_.emplace_back(at, std::move(items));
}

// Applies each change whose time has come, in the order of adding and not of time. If entries for
// 5 and then 3 are both due, the one for 3 is applied last and stays, so changes should be added
// in time order.
void SimDesktop::apply_timelines_locked() {
  MonoTime now = platform::clock().now();
  for (auto it = front_changes_.begin(); it != front_changes_.end();) {
    if (it->first <= now) {
      front_ = it->second;
      // erase returns the entry after the removed one, so the loop steps forward itself only when
      // it keeps an entry.
      it = front_changes_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = copies_.begin(); it != copies_.end();) {
    if (it->first <= now) {
      pasteboard_ = std::move(it->second);
      // Each copy counts, even if a later one replaces it in the same pass: two due copies raise
      // the count by 2.
      ++change_count_;
      it = copies_.erase(it);
    } else {
      ++it;
    }
  }
}

AxElement SimDesktop::add_text_field(Pid pid, std::string value, AxRange selection, PasteMode mode,
                                     bool answers_string_for_range) {
  std::map<std::string, AxValue> attrs{{"AXRole", std::string("AXTextArea")},
                                       {"AXValue", std::move(value)},
                                       {"AXSelectedTextRange", selection}};
  // Only the presence of this marker is tested, not its value.
  if (answers_string_for_range) attrs["sim:AXStringForRange"] = true;
  // This call and the next take mutex_ themselves, so they have to come before the lock below.
  AxElement field = add_element(pid, std::move(attrs));
  AxElement app = ax_application(pid);
  std::lock_guard l(mutex_);
  // The newest field of an app takes over its focus. Typing reaches it only while that app is
  // frontmost.
  elements_[element_id(app)].attributes["AXFocusedUIElement"] = field;
  paste_modes_[element_id(field)] = mode;
  return field;
}

void SimDesktop::focus_at_locked(double x, double y) {
  for (auto r = hit_regions_.rbegin(); r != hit_regions_.rend(); ++r)
    if (x >= r->x && y >= r->y && x <= r->x + r->width && y <= r->y + r->height) {
      AxElement e = make_handle(r->element);
      // The focus is written both system-wide and, if the app has an element, on the app.
      // focused_field_locked reads the app's copy, so typing would miss the clicked field without
      // it. A click outside all regions leaves the focus alone.
      elements_[system_wide_].attributes["AXFocusedUIElement"] = e;
      Pid pid = elements_[r->element].pid;
      auto app = app_elements_.find(pid);
      if (app != app_elements_.end()) elements_[app->second].attributes["AXFocusedUIElement"] = e;
      return;
    }
}
void SimDesktop::set_click_focuses(bool focuses) {
  std::lock_guard l(mutex_);
  click_focuses_ = focuses;
}
void SimDesktop::track_pasteboard_reads(bool track) {
  std::lock_guard l(mutex_);
  // Tracking starts again from zero; none means that it is off, which differs from no reads so
  // far.
  reads_served_ = track ? std::optional<uint64_t>(0) : std::nullopt;
}
std::optional<uint64_t> SimDesktop::pasteboard_reads_served() {
  std::lock_guard l(mutex_);
  return reads_served_;
}
// Follows the chain from the frontmost app to its element, to that element's focus and on to the
// paste mode. A missing link means that no field takes input.
std::optional<uint64_t> SimDesktop::focused_field_locked() {
  apply_timelines_locked();
  if (!front_) return std::nullopt;
  auto app = app_elements_.find(*front_);
  if (app == app_elements_.end()) return std::nullopt;
  auto& app_attrs = elements_[app->second].attributes;
  auto focus = app_attrs.find("AXFocusedUIElement");
  if (focus == app_attrs.end()) return std::nullopt;
  auto* el = std::get_if<AxElement>(&focus->second);
  if (!el || !*el) return std::nullopt;
  uint64_t id = element_id(*el);
  auto mode = paste_modes_.find(id);
  // An Ignore field is left out here, so typing, deleting and undoing pass it by just like
  // pasting.
  if (mode == paste_modes_.end() || mode->second == PasteMode::Ignore) return std::nullopt;
  return id;
}

void SimDesktop::delete_in_focused_locked() {
  auto id = focused_field_locked();
  if (!id) return;
  auto& attrs = elements_[*id].attributes;
  auto* value = std::get_if<std::string>(&attrs["AXValue"]);
  auto* range = std::get_if<AxRange>(&attrs["AXSelectedTextRange"]);
  if (!value || !range) return;
  std::u16string units = utf8_to_utf16(*value);
  // Clamps the selection to the text: in "hello", location 3 with length 9 becomes start 3 and
  // length 2, and a location past the end becomes a caret at the end.
  size_t start = std::min<size_t>(static_cast<size_t>(range->location), units.size());
  size_t len = std::min<size_t>(static_cast<size_t>(range->length), units.size() - start);
  if (len == 0 && start < units.size()) len = 1;  // a caret deletes the character after it
  // Saved before the edit with its selection, so one undo brings back both.
  undo_[*id].push_back({*value, *range});
  // Should the units that remain not convert back to UTF-8, the old text is kept.
  units.erase(start, len);
  *value = utf16_to_utf8(units).value_or(*value);
  *range = AxRange{static_cast<int64_t>(start), 0};
}

void SimDesktop::undo_in_focused_locked() {
  auto id = focused_field_locked();
  if (!id || undo_[*id].empty()) return;
  // Copied out of the list, because pop_back destroys the entry. Nothing is saved in its place, so
  // there is no redo.
  auto [value, range] = undo_[*id].back();
  undo_[*id].pop_back();
  elements_[*id].attributes["AXValue"] = value;
  elements_[*id].attributes["AXSelectedTextRange"] = range;
}

void SimDesktop::paste_into_focused_locked() {
  auto field = focused_field_locked();
  if (!field) return;
  uint64_t id = *field;
  // The entry is there for certain, since focused_field_locked returns only ids that have a paste
  // mode.
  auto mode = paste_modes_.find(id);
  // Counts one read per paste that reaches a field, however many items are on the pasteboard.
  if (reads_served_) ++*reads_served_;
  std::string text;
  for (auto& item : pasteboard_)
    for (auto& p : item)
      if (text.empty() && p.type == kPasteboardText && p.data) text = *p.data;
  if (mode->second == PasteMode::InsertCrlf) {
    std::string crlf;
    for (char c : text) {
      // "a\nb" becomes "a\r\nb", so the field ends up with one more unit than the pasteboard held
      // and the caret moves that much further.
      if (c == '\n') crlf += "\r\n";
      else crlf.push_back(c);
    }
    text = crlf;
  }
  insert_into_focused_locked(id, std::move(text));
}

// Replaces the selection and puts the caret behind the new text: "hello" with location 1 and
// length 3 and the text "XY" becomes "hXYo" with the caret at 3. Typing and pasting both end here,
// so both can be undone alike.
void SimDesktop::insert_into_focused_locked(uint64_t id, std::string text) {
  auto& attrs = elements_[id].attributes;
  auto* value = std::get_if<std::string>(&attrs["AXValue"]);
  auto* range = std::get_if<AxRange>(&attrs["AXSelectedTextRange"]);
  if (!value || !range) return;
  undo_[id].push_back({*value, *range});
  std::u16string units = utf8_to_utf16(*value);
  size_t start = std::min<size_t>(static_cast<size_t>(range->location), units.size());
  size_t len = std::min<size_t>(static_cast<size_t>(range->length), units.size() - start);
  std::u16string ins = utf8_to_utf16(text);
  units.replace(start, len, ins);
  *value = utf16_to_utf8(units).value_or(*value);
  *range = AxRange{static_cast<int64_t>(start + ins.size()), 0};
}

// Takes mutex_ itself, so callers must not hold it.
void SimDesktop::record(PostedEvent e) {
  std::lock_guard l(mutex_);
  posted_.push_back(std::move(e));
}
std::vector<PostedEvent> SimDesktop::posted() const {
  std::lock_guard l(mutex_);
  return posted_;
}
void SimDesktop::clear_posted() {
  std::lock_guard l(mutex_);
  posted_.clear();
}
std::vector<Pid> SimDesktop::activations() const {
  std::lock_guard l(mutex_);
  return activations_;
}
std::vector<PasteboardItem> SimDesktop::pasteboard() const {
  std::lock_guard l(mutex_);
  return pasteboard_;
}
std::string SimDesktop::pasteboard_text() const {
  std::lock_guard l(mutex_);
  for (auto& item : pasteboard_)
    for (auto& p : item)
      if (p.type == kPasteboardText && p.data) return *p.data;
  // An empty result can mean no text entry or an empty one; unlike a paste, this search stops at
  // the first entry with data even if it is empty.
  return {};
}
std::optional<AxValue> SimDesktop::attribute(const AxElement& e, const std::string& name) const {
  // The test's own view: no permission check, no delay and no selected text worked out from the
  // value.
  std::lock_guard l(mutex_);
  auto it = elements_.find(element_id(e));
  if (it == elements_.end()) return std::nullopt;
  auto a = it->second.attributes.find(name);
  if (a == it->second.attributes.end()) return std::nullopt;
  return a->second;
}

}  // namespace mivo::platform::sim

namespace mivo::platform::sim {

// One live tap at a time; its queue and switches live in the desktop's slot.
class SimKeyTap final : public KeyTap {
 public:
  SimKeyTap(SimDesktop& d, KeyTapHandler h) : d_(d), handler_(std::move(h)) {}
  ~SimKeyTap() override {
    std::lock_guard l(d_.mutex_);
    // Clears the whole slot, so run must have returned before the tap is destroyed.
    d_.tap_ = {};
    d_.tap_cv_.notify_all();
  }
  void run() override {
    std::unique_lock l(d_.mutex_);
    for (;;) {
      d_.tap_cv_.wait(l, [&] { return d_.tap_.stop || d_.tap_.broken || !d_.tap_.queue.empty(); });
      // Checked before the queue, so a stop or a break drops the events still waiting.
      if (d_.tap_.stop || d_.tap_.broken) break;
      KeyTapEvent e = d_.tap_.queue.front();
      d_.tap_.queue.pop_front();
      // The queue may be empty while the last event is still being handled; this flag keeps
      // await_key_tap_idle from returning too early.
      d_.tap_.busy = true;
      // The handler may call enable, stop or key_down on the tap, and they all take this mutex.
      l.unlock();
      handler_(*this, e);
      l.lock();
      d_.tap_.busy = false;
      d_.tap_cv_.notify_all();
    }
    // Not live any more, so create_key_tap may make a new tap, and waiters for the end of this one
    // wake up.
    d_.tap_.live = false;
    d_.tap_.queue.clear();
    d_.tap_cv_.notify_all();
  }
  void stop() override {
    std::lock_guard l(d_.mutex_);
    // Only asks and does not wait for run to end, so the handler can call it too. Given before run
    // starts, it makes run return at once.
    d_.tap_.stop = true;
    d_.tap_cv_.notify_all();
  }
  void enable() override {
    std::lock_guard l(d_.mutex_);
    d_.tap_.switched_off = false;
    ++d_.tap_enables_;
  }
  // Answers with the state at this moment, which can be ahead of the queued event that the handler
  // is looking at.
  bool key_down(uint16_t keycode) override { return d_.key_held(keycode); }

 private:
  SimDesktop& d_;
  KeyTapHandler handler_;
};

namespace {
// The device bit tells the left key from the right one, while the general bit is shared by both
// sides. Keys without a side have 0 as their device bit.
struct ModifierBits {
  uint16_t keycode;
  uint64_t device, general;
};
constexpr ModifierBits kModifierKeys[] = {
    {keycode::kShift, device_flag::kLeftShift, modifier::kShift},
    {keycode::kRightShift, device_flag::kRightShift, modifier::kShift},
    {keycode::kControl, device_flag::kLeftControl, modifier::kControl},
    {keycode::kRightControl, device_flag::kRightControl, modifier::kControl},
    {keycode::kOption, device_flag::kLeftOption, modifier::kOption},
    {keycode::kRightOption, device_flag::kRightOption, modifier::kOption},
    {keycode::kCommand, device_flag::kLeftCommand, modifier::kCommand},
    {keycode::kRightCommand, device_flag::kRightCommand, modifier::kCommand},
    {keycode::kFunction, 0, modifier::kFunction},
    {keycode::kCapsLock, 0, modifier::kCapsLock},
};
}  // namespace

uint64_t SimDesktop::tap_flags_locked() const {
  uint64_t flags = 0;
  // Built from all held keys, not from the last change. With both Shift keys down, letting go of
  // the left one removes its device bit, but the general Shift bit stays because of the right one.
  for (auto& m : kModifierKeys)
    if (auto it = held_keys_.find(m.keycode); it != held_keys_.end() && it->second) flags |= m.device | m.general;
  return flags;
}

std::expected<std::unique_ptr<KeyTap>, std::string> SimDesktop::create_key_tap(KeyTapHandler handler) {
  std::lock_guard l(mutex_);
  const bool ax = permissions_[Permission::Accessibility], im = permissions_[Permission::InputMonitoring];
  // Input Monitoring is enough by itself. Accessibility alone is enough too, unless the test has
  // made Input Monitoring a must.
  if (!im && (!ax || tap_needs_im_)) return std::unexpected(std::string("the key tap is not allowed"));
  if (tap_.live) return std::unexpected(std::string("a key tap is already running"));
  // Removes the stop, broken and switched-off marks of the tap before, which would end or silence
  // the new one.
  tap_ = {};
  // Live from here and not from run, so keys pressed in between are queued and handled once run
  // starts.
  tap_.live = true;
  ++taps_made_;
  tap_cv_.notify_all();
  return std::unique_ptr<KeyTap>(new SimKeyTap(*this, std::move(handler)));
}

void SimDesktop::set_tap_needs_input_monitoring(bool needs) {
  std::lock_guard l(mutex_);
  tap_needs_im_ = needs;
}

void SimDesktop::tap_key(uint16_t keycode, bool down) {
  std::lock_guard l(mutex_);
  // Changed before the tap is looked at, so key_held is right even when no event goes out. It also
  // puts a modifier's own bit into the flags when it goes down and takes it out when it comes up.
  held_keys_[keycode] = down;
  if (!tap_.live || tap_.switched_off) return;
  bool is_modifier = false;
  for (auto& m : kModifierKeys) is_modifier |= m.keycode == keycode;
  KeyTapEvent e;
  e.keycode = keycode;
  e.flags = tap_flags_locked();
  // A modifier sends the same type in both directions, so the handler has to tell down from up by
  // the flags.
  e.type = is_modifier ? KeyTapEventType::FlagsChanged : down ? KeyTapEventType::KeyDown : KeyTapEventType::KeyUp;
  tap_.queue.push_back(e);
  tap_cv_.notify_all();
}

void SimDesktop::disable_key_tap() {
  std::lock_guard l(mutex_);
  // Stops new key events without telling the handler; those already queued are still handled.
  tap_.switched_off = true;
}

void SimDesktop::deliver_tap_disabled(KeyTapEventType why) {
  std::lock_guard l(mutex_);
  if (!tap_.live) return;
  // Queued even while the tap is switched off, as this is how the handler learns of it and can
  // call enable.
  tap_.queue.push_back(KeyTapEvent{why, 0, tap_flags_locked()});
  tap_cv_.notify_all();
}

void SimDesktop::break_key_tap() {
  std::lock_guard l(mutex_);
  // Ends run as a stop does, but without the tap's owner having asked for it.
  tap_.broken = true;
  tap_cv_.notify_all();
}

bool SimDesktop::await_key_tap_idle(std::chrono::milliseconds limit) {
  std::unique_lock l(mutex_);
  // No live tap counts as idle, so the wait also ends when the tap stops or breaks.
  return tap_cv_.wait_for(l, limit, [&] { return !tap_.live || (tap_.queue.empty() && !tap_.busy); });
}

bool SimDesktop::await_key_tap_live(bool live, std::chrono::milliseconds limit) {
  std::unique_lock l(mutex_);
  return tap_cv_.wait_for(l, limit, [&] { return tap_.live == live; });
}

int SimDesktop::key_taps_made() const {
  // Kept outside the tap's slot, so the count goes on across taps when the slot is reset.
  std::lock_guard l(mutex_);
  return taps_made_;
}

int SimDesktop::key_tap_enables() const {
  std::lock_guard l(mutex_);
  return tap_enables_;
}

}  // namespace mivo::platform::sim
