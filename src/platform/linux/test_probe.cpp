#ifdef MIVO_TEST_BUILD
#include "platform/linux/test_probe.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/json.h"

namespace mivo::platform::linux_backend {
namespace {

constexpr const char* kProbeHandler = "mivoTestProbe";

// Reports [selector, [x, y, width, height] or null when not drawn, text] per
// selector, page coordinates, once per change.
constexpr const char* kProbeScript = R"js((() => {
  const selectors = __SELECTORS__;
  let last = '';
  const report = () => {
    const out = selectors.map((s) => {
      const el = document.querySelector(s);
      if (!el) return [s, null, ''];
      const r = el.getBoundingClientRect();
      const drawn = r.width > 0 && r.height > 0 && !el.closest('[hidden]');
      const box = drawn ? [Math.round(r.x), Math.round(r.y), Math.round(r.width), Math.round(r.height)] : null;
      return [s, box, (el.textContent || '').trim().slice(0, 120)];
    });
    const text = JSON.stringify(out);
    if (text === last) return;
    last = text;
    window.webkit.messageHandlers.mivoTestProbe.postMessage(text);
  };
  const start = () => {
    new MutationObserver(report).observe(document.documentElement,
      { subtree: true, childList: true, attributes: true, characterData: true });
    window.addEventListener('resize', report);  // a resized window moves what is drawn
    if (typeof ResizeObserver === 'function') new ResizeObserver(report).observe(document.documentElement);
    report();
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start);
  else start();
})();)js";

}  // namespace

void add_test_probe(WebKitUserContentManager* ucm, const std::string& label) {
  const char* spec = std::getenv("MIVO_TEST_PROBE");
  if (!spec) return;
  std::string_view s(spec);
  const size_t bar = s.find('|');
  if (bar == std::string_view::npos || s.substr(0, bar) != label) return;
  Json selectors = Json::array();
  std::string_view rest = s.substr(bar + 1);
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    if (auto one = rest.substr(0, comma); !one.empty()) selectors.push_back(std::string(one));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  std::string script = kProbeScript;
  script.replace(script.find("__SELECTORS__"), 13, selectors.dump());
  webkit_user_content_manager_register_script_message_handler(ucm, kProbeHandler);
  auto* name = new std::string(label);
  g_signal_connect_data(ucm, (std::string("script-message-received::") + kProbeHandler).c_str(),
                        G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
                          JSCValue* value = webkit_javascript_result_get_js_value(result);
                          char* text = jsc_value_to_string(value);
                          std::fprintf(stderr, "[mivo-test] probe %s: %s\n",
                                       static_cast<std::string*>(data)->c_str(), text ? text : "");
                          std::fflush(stderr);
                          g_free(text);
                        }),
                        name, [](gpointer p, GClosure*) { delete static_cast<std::string*>(p); }, GConnectFlags{});
  WebKitUserScript* user = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, user);
  webkit_user_script_unref(user);
}

}  // namespace mivo::platform::linux_backend
#endif
