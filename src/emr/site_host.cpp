/*
 * Walks an application's Accessibility tree to learn which document its front window shows.
 * window_document picks the window through front_window_element, trusts the window's own document
 * name first and searches the tree below it only when that is missing or empty; browser_site_host
 * then cuts the result down to a host. A failed or oddly typed attribute counts as absent, so
 * callers see none instead of an error.
 */
#include "emr/site_host.h"

#include <deque>
#include <utility>

#include "platform/url.h"

namespace mivo::emr {

namespace {

// A browser's tree is large; the document sits a few levels below its window.
constexpr int kMaxDepth = 12;
// Caps the elements examined, so a huge page cannot hold up the caller; each one costs several
// calls into the other application.
constexpr int kMaxElements = 400;
constexpr double kTimeout = 0.5;

std::optional<std::string> text_attribute(platform::Desktop& d, const platform::AxElement& e, const char* name) {
  auto v = d.ax_attribute(e, name);
  if (!v) return std::nullopt;
  if (auto* s = std::get_if<std::string>(&*v)) return *s;
  return std::nullopt;
}

std::optional<platform::AxElement> element_attribute(platform::Desktop& d, const platform::AxElement& e,
                                                     const char* name) {
  auto v = d.ax_attribute(e, name);
  if (!v) return std::nullopt;
  // An attribute can hold an element that is itself null, which is treated as absent.
  if (auto* el = std::get_if<platform::AxElement>(&*v); el && *el) return *el;
  return std::nullopt;
}

std::vector<platform::AxElement> children(platform::Desktop& d, const platform::AxElement& e) {
  auto v = d.ax_attribute(e, "AXChildren");
  if (!v) return {};
  if (auto* list = std::get_if<std::vector<platform::AxElement>>(&*v)) return *list;
  return {};
}

std::optional<std::string> host_of(const std::string& address) {
  auto url = platform::parse_url(address);
  if (!url || (url->scheme != "http" && url->scheme != "https") || !url->host || url->host->empty())
    return std::nullopt;
  return url->host;
}

}  // namespace

std::optional<platform::AxElement> front_window_element(platform::Desktop& d, const platform::AxElement& app) {
  if (auto focused = element_attribute(d, app, "AXFocusedWindow")) return focused;
  auto v = d.ax_attribute(app, "AXWindows");
  if (v)
    if (auto* list = std::get_if<std::vector<platform::AxElement>>(&*v); list && !list->empty() && list->front())
      return list->front();
  return std::nullopt;
}

std::optional<std::string> window_document(platform::Desktop& d, platform::Pid pid) {
  const platform::AxElement app = d.ax_application(pid);
  if (!app) return std::nullopt;
  // Set before the first attribute is read, so an application that does not answer cannot block
  // for the default time.
  d.ax_set_messaging_timeout(app, kTimeout);
  auto window = front_window_element(d, app);
  if (!window) return std::nullopt;
  if (auto name = text_attribute(d, *window, "AXDocument"); name && !name->empty()) return name;
  // Breadth first: the outer document comes before the frames inside it.
  std::deque<std::pair<platform::AxElement, int>> queue{{*window, 0}};
  int seen = 0;
  while (!queue.empty() && seen < kMaxElements) {
    auto [e, depth] = std::move(queue.front());
    queue.pop_front();
    ++seen;
    // A web area without a readable address does not end the search; its children are still
    // queued.
    if (text_attribute(d, e, "AXRole") == "AXWebArea")
      if (auto address = text_attribute(d, e, "AXURL")) return address;
    // The window has depth 0, so elements down to depth 12 are examined but those at 12 add no
    // children.
    if (depth < kMaxDepth)
      for (auto& c : children(d, e)) queue.emplace_back(std::move(c), depth + 1);
  }
  return std::nullopt;
}

std::optional<std::string> browser_site_host(platform::Desktop& d, platform::Pid pid) {
  auto address = window_document(d, pid);
  if (!address) return std::nullopt;
  return host_of(*address);
}

}  // namespace mivo::emr
