/*
 * Turns the declared capabilities into a table of allow and deny grants per command, and answers
 * from it whether a page call may run. Building checks window and URL patterns, replaces host
 * placeholders, and resolves permission names against a catalogue generated from the command list.
 * A check looks at denials first, then collects the allow grants whose context and window or
 * webview label fit the call. The shell reaches the check through a closure that refers to the
 * table, and the results point into it, so the table must stay alive and unchanged once in use.
 */
#include "config/capabilities.h"

#include <algorithm>

#include "config/build_settings.h"
#include "platform/json.h"
#include "platform/url.h"

namespace mivo::config {

namespace {

// "*" matches any run of characters; everything else is literal.
bool wildcard_match(std::string_view pat, std::string_view s) {
  // Remembers only the latest "*": star is its place in the pattern, mark the text position up to
  // which it has consumed. With "*.b" and "a.b.b" the first ".b" matches too early, so the star
  // grows until the last ".b" ends the text.
  size_t p = 0, i = 0, star = std::string_view::npos, mark = 0;
  while (i < s.size()) {
    if (p < pat.size() && pat[p] == '*') {
      star = p++;
      mark = i;
    } else if (p < pat.size() && pat[p] == s[i]) {
      ++p, ++i;
    } else if (star != std::string_view::npos) {
      // Mismatch after a star: let that star take one more character and retry the pattern right
      // behind it.
      p = star + 1;
      i = ++mark;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == '*') ++p;
  // Text is used up; only trailing stars may remain, since they match an empty run.
  return p == pat.size();
}

// True for empty text, so callers that need a value test for emptiness themselves. Uppercase
// letters fail, which is why scheme and host are lowered first.
bool all_of_chars(std::string_view s, std::string_view allowed_extra) {
  return std::all_of(s.begin(), s.end(), [&](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || allowed_extra.find(c) != std::string_view::npos;
  });
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

uint16_t default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  return 0;
}

}  // namespace

// The constructor-string form "protocol://[user[:pass]@]host[:port]/path[?search][#hash]"
// with literal text and "*" wildcards. Named groups and regular expressions are not
// used by any declared pattern and are refused rather than misread.
std::expected<UrlPattern, std::string> parse_url_pattern(std::string_view text) {
  auto fail = [&](std::string_view why) {
    return std::unexpected("invalid URL pattern \"" + std::string(text) + "\": " + std::string(why));
  };
  if (text.find_first_of("(){}\\+") != std::string_view::npos) return fail("unsupported pattern syntax");
  UrlPattern p;
  p.text = text;
  auto sep = text.find("://");
  // A separator at position 0 would leave an empty scheme, which all_of_chars would accept.
  if (sep == std::string_view::npos || sep == 0) return fail("no scheme");
  p.protocol = lower(text.substr(0, sep));
  if (!all_of_chars(p.protocol, "+-.*")) return fail("bad scheme");
  std::string_view rest = text.substr(sep + 3);
  // The authority is cut off first so that "@" or ":" in a path, search or hash is not taken for a
  // user or port separator.
  size_t auth_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, auth_end);
  std::string_view tail = auth_end == std::string_view::npos ? std::string_view() : rest.substr(auth_end);
  // Without an "@" any credentials match. Once one is written, a missing password means an empty
  // one: "bob@h" gives user "bob" and password "".
  p.username = "*";
  p.password = "*";
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    std::string_view user = authority.substr(0, at);
    auto colon = user.find(':');
    p.username = std::string(user.substr(0, colon));
    p.password = colon == std::string_view::npos ? std::string() : std::string(user.substr(colon + 1));
    authority = authority.substr(at + 1);
  }
  // The first colon separates the port, so a bracketed IPv6 host leaves "[" as the host and is
  // refused as a bad host.
  auto colon = authority.find(':');
  p.hostname = lower(authority.substr(0, colon));
  // Empty text stands for the scheme's default port and is not a wildcard; a pattern must write
  // ":*" to accept any port.
  p.port = colon == std::string_view::npos ? std::string() : std::string(authority.substr(colon + 1));
  if (p.hostname.empty()) return fail("no host");
  if (!all_of_chars(p.hostname, "-.*")) return fail("bad host");
  // all_of_chars lets lowercase letters through, so the second test removes them and leaves digits
  // and "*".
  if (!all_of_chars(p.port, "*") || p.port.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos)
    return fail("bad port");
  if (!p.port.empty() && p.port.find('*') == std::string::npos &&
      std::to_string(default_port(p.protocol)) == p.port)
    p.port.clear();
  // Components after the last one written match anything.
  p.pathname = "*";
  p.search = "*";
  p.hash = "*";
  if (!tail.empty()) {
    // The hash is split off before the search, because a "?" after "#" belongs to the fragment.
    auto h = tail.find('#');
    if (h != std::string_view::npos) {
      p.hash = std::string(tail.substr(h + 1));
      tail = tail.substr(0, h);
    }
    auto q = tail.find('?');
    if (q != std::string_view::npos) {
      p.search = std::string(tail.substr(q + 1));
      tail = tail.substr(0, q);
    }
    p.pathname = tail.empty() ? std::string("/") : std::string(tail);
    // A colon here would start a named group. It can only be tested now, since earlier colons
    // separate the scheme, password and port.
    if (p.pathname.find(':') != std::string::npos) return fail("unsupported pattern syntax");
  }
  return p;
}

// Reduces the URL to the same component form as the pattern and compares them one by one,
// case-sensitively. A URL that does not parse or has no host matches nothing, not even a pattern
// made of wildcards.
bool url_pattern_matches(const UrlPattern& pattern, std::string_view url_text) {
  auto url = platform::parse_url(url_text);
  if (!url || !url->host) return false;
  std::string port;
  // An explicit default port stays empty like an omitted one. Port 8443 on https becomes "8443",
  // which an empty pattern port does not match.
  if (url->port && *url->port != default_port(url->scheme)) port = std::to_string(*url->port);
  std::string user, pass;
  if (url->user) {
    auto c = url->user->find(':');
    user = url->user->substr(0, c);
    if (c != std::string::npos) pass = url->user->substr(c + 1);
  }
  std::string path = url->path.empty() ? std::string("/") : url->path;
  // Every component must match. An absent search or hash counts as empty text, which "*" accepts.
  return wildcard_match(pattern.protocol, url->scheme) && wildcard_match(pattern.username, user) &&
         wildcard_match(pattern.password, pass) && wildcard_match(pattern.hostname, *url->host) &&
         wildcard_match(pattern.port, port) && wildcard_match(pattern.pathname, path) &&
         wildcard_match(pattern.search, url->query.value_or("")) &&
         wildcard_match(pattern.hash, url->fragment.value_or(""));
}

// Only checks the syntax and keeps the text as it is; glob_match interprets it again on each
// comparison, so both must agree on where a set ends.
std::expected<WindowPattern, std::string> parse_window_pattern(std::string_view text) {
  // A bracketed set must close; a trailing escape has nothing to escape.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      // Steps over the escaped character, so that "\[" does not open a set.
      if (++i >= text.size()) return std::unexpected("invalid window pattern \"" + std::string(text) + "\"");
    } else if (text[i] == '[') {
      size_t j = i + 1;
      if (j < text.size() && (text[j] == '!' || text[j] == '^')) ++j;
      // A "]" directly after the opening, or after the negation sign, is a member and not the end:
      // "[]a]" holds "]" and "a".
      if (j < text.size() && text[j] == ']') ++j;
      while (j < text.size() && text[j] != ']') ++j;
      if (j >= text.size()) return std::unexpected("invalid window pattern \"" + std::string(text) + "\"");
      // Leaves i on the closing bracket; the loop's own increment moves past it.
      i = j;
    }
  }
  return WindowPattern{std::string(text)};
}

namespace {

// Consumes one pattern element per call and recurses on the rest. It succeeds only when pattern
// and text end together, so a label must match as a whole.
bool glob_match(std::string_view p, std::string_view s) {
  if (p.empty()) return s.empty();
  switch (p[0]) {
    case '*':
      // The bound includes s.size(), so the star can take nothing or everything that is left:
      // "main*" matches "main" as well as "main-2".
      for (size_t i = 0; i <= s.size(); ++i)
        if (glob_match(p.substr(1), s.substr(i))) return true;
      return false;
    case '?':
      return !s.empty() && glob_match(p.substr(1), s.substr(1));
    case '[': {
      // A set stands for exactly one character, so even a negated one fails at the end of the
      // label.
      if (s.empty()) return false;
      size_t j = 1;
      bool negate = j < p.size() && (p[j] == '!' || p[j] == '^');
      if (negate) ++j;
      bool hit = false;
      // Makes a leading "]" a member, in step with parse_window_pattern.
      bool first = true;
      while (j < p.size() && (p[j] != ']' || first)) {
        first = false;
        char lo = p[j], hi = p[j];
        // A dash forms a range only when a member follows it: "[a-c]" covers a to c, while in
        // "[a-]" the dash is an ordinary member.
        if (j + 2 < p.size() && p[j + 1] == '-' && p[j + 2] != ']') {
          hi = p[j + 2];
          j += 2;
        }
        if (s[0] >= lo && s[0] <= hi) hit = true;
        ++j;
      }
      if (j >= p.size()) return false;
      // For "[!a]" and the label character "b", hit is false and negate is true, so the character
      // is accepted.
      return hit != negate && glob_match(p.substr(j + 1), s.substr(1));
    }
    case '\\':
      if (p.size() < 2) return false;
      return !s.empty() && s[0] == p[1] && glob_match(p.substr(2), s.substr(1));
    default:
      return !s.empty() && s[0] == p[0] && glob_match(p.substr(1), s.substr(1));
  }
}

// Local grants fit local origins only and remote grants remote ones only, so a URL pattern can
// never admit a local page. A remote context without a pattern fits nothing.
bool context_matches(const ExecutionContext& ctx, const Origin& origin) {
  if (ctx.local) return origin.local;
  return !origin.local && ctx.url && url_pattern_matches(*ctx.url, origin.url);
}

// The context must fit, and then one match from either label list is enough. With both lists empty
// the grant admits nothing.
bool grant_admits(const ResolvedGrant& g, std::string_view window, std::string_view webview, const Origin& o) {
  if (!context_matches(g.context, o)) return false;
  for (const auto& w : g.windows)
    if (window_pattern_matches(w, window)) return true;
  for (const auto& w : g.webviews)
    if (window_pattern_matches(w, webview)) return true;
  return false;
}

}  // namespace

bool window_pattern_matches(const WindowPattern& pattern, std::string_view label) {
  return glob_match(pattern.glob, label);
}

std::optional<std::vector<const ResolvedGrant*>> check_command_access(const CapabilityTable& table,
                                                                      std::string_view command,
                                                                      std::string_view window_label,
                                                                      std::string_view webview_label,
                                                                      const Origin& origin) {
  // Denials are tested by context alone, without the labels, so one capability's denial applies to
  // every window with that origin and overrides allow grants from others.
  if (auto d = table.denied.find(command); d != table.denied.end())
    for (const auto& g : d->second)
      if (context_matches(g.context, origin)) return std::nullopt;
  auto a = table.allowed.find(command);
  // A command without an entry is refused, so access always needs an explicit grant.
  if (a == table.allowed.end()) return std::nullopt;
  std::vector<const ResolvedGrant*> kept;
  // Collects all admitting grants instead of stopping at the first. The pointers lead into the
  // table and become invalid if its lists change.
  for (const auto& g : a->second)
    if (grant_admits(g, window_label, webview_label, origin)) kept.push_back(&g);
  if (kept.empty()) return std::nullopt;
  return kept;
}

std::string refusal_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

platform::AccessCheck make_access_check(const CapabilityTable& table) {
  return [&table](const platform::CallOrigin& call, const std::string& command) -> platform::Status {
    // Local only when the shell says so and the view's URL agrees.
    Origin origin{call.local && platform::is_local_page_url(call.page_url), call.page_url};
    // Only the presence of a result counts here; the grants themselves are dropped.
    if (check_command_access(table, command, call.window_label, call.webview_label, origin)) return {};
    return std::unexpected(refusal_text(command));
  };
}

namespace {

// "open_accessibility_settings" -> "open-accessibility-settings"
std::string permission_stem(std::string_view command) {
  // Only identifiers use hyphens. The permission's allow and deny lists keep the command name
  // unchanged, because calls are looked up by that name.
  std::string s(command);
  std::replace(s.begin(), s.end(), '_', '-');
  return s;
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  // Continues behind the inserted text, so a replacement that contains the placeholder cannot loop
  // forever.
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
  return s;
}

// Reports failure through error and leaves it untouched on success. Callers share one error
// string, so they must test it after each call and stop at the first failure.
std::vector<std::string> text_list(const platform::Json& v, std::string_view what, std::string& error) {
  std::vector<std::string> out;
  if (!v.is_array()) {
    error = std::string(what) + " is not a list";
    return out;
  }
  for (const auto& e : v) {
    if (!e.is_string()) {
      error = std::string(what) + " holds a value that is not text";
      return {};
    }
    out.push_back(e.get<std::string>());
  }
  return out;
}

}  // namespace

std::expected<CapabilityTable, std::string> build_capability_table(std::string_view declared,
                                                                   std::string_view web_app_host,
                                                                   std::string_view staging_web_app_host) {
  auto doc = platform::parse_strict(declared);
  if (!doc) return std::unexpected("capabilities: " + doc.error());
  if (!doc->is_object() || !doc->contains("commands") || !doc->contains("capabilities"))
    return std::unexpected("capabilities: commands and capabilities are required");
  std::string error;
  std::vector<std::string> commands = text_list((*doc)["commands"], "commands", error);
  if (!error.empty()) return std::unexpected("capabilities: " + error);
  std::sort(commands.begin(), commands.end());

  CapabilityTable table;
  // The program's own group: allow- and deny- for each command, by identifier.
  PermissionGroup own{"mivo-desktop", {}, {}};
  for (const auto& c : commands) {
    own.permissions.push_back({"allow-" + permission_stem(c), {c}, {}});
    own.permissions.push_back({"deny-" + permission_stem(c), {}, {c}});
  }
  // Sorting puts the allow- entries before the deny- ones. Lookup scans linearly and does not
  // depend on this order.
  std::sort(own.permissions.begin(), own.permissions.end(),
            [](const Permission& a, const Permission& b) { return a.identifier < b.identifier; });
  // The shell's page-side event operations.
  PermissionGroup event{"event", {}, {}};
  for (auto [stem, command] : {std::pair{"emit", platform::kEventEmit}, std::pair{"emit-to", platform::kEventEmitTo},
                               std::pair{"listen", platform::kEventListen},
                               std::pair{"unlisten", platform::kEventUnlisten}}) {
    event.permissions.push_back({std::string("allow-") + stem, {command}, {}});
    event.permissions.push_back({std::string("deny-") + stem, {}, {command}});
  }
  std::sort(event.permissions.begin(), event.permissions.end(),
            [](const Permission& a, const Permission& b) { return a.identifier < b.identifier; });
  // The program's group must stay at index 0, where find_permission looks up references without a
  // prefix.
  table.catalogue = {own, event};

  // "event:allow-emit" looks up "allow-emit" in the group "event"; "allow-x" without a colon is
  // looked up in the program's own group. An unknown group or identifier gives null.
  auto find_permission = [&](std::string_view ref) -> const Permission* {
    const PermissionGroup* group = &table.catalogue[0];
    std::string_view id = ref;
    if (auto c = ref.find(':'); c != std::string_view::npos) {
      group = nullptr;
      for (const auto& g : table.catalogue)
        if (g.name == ref.substr(0, c)) group = &g;
      id = ref.substr(c + 1);
      if (!group) return nullptr;
    }
    for (const auto& p : group->permissions)
      if (p.identifier == id) return &p;
    return nullptr;
  };

  const auto& caps = (*doc)["capabilities"];
  if (!caps.is_array()) return std::unexpected("capabilities: capabilities is not a list");
  for (const auto& cap : caps) {
    if (!cap.is_object() || !cap.contains("identifier") || !cap["identifier"].is_string())
      return std::unexpected("capabilities: a capability has no identifier");
    std::string id = cap["identifier"].get<std::string>();
    auto fail = [&](const std::string& why) { return std::unexpected("capability " + id + ": " + why); };
    std::vector<WindowPattern> windows, webviews;
    // Both lists are optional. A capability without either admits no call, yet its deny
    // permissions still work, since denial ignores labels.
    for (const auto& [key, out] : {std::pair{"windows", &windows}, std::pair{"webviews", &webviews}}) {
      if (!cap.contains(key)) continue;
      for (const auto& t : text_list(cap[key], key, error)) {
        auto w = parse_window_pattern(t);
        if (!w) return fail(w.error());
        out->push_back(*w);
      }
      // On failure text_list returns an empty list, so the loop above did nothing and the error
      // surfaces here.
      if (!error.empty()) return fail(error);
    }
    std::vector<ExecutionContext> contexts;
    if (!cap.contains("contexts") || !cap["contexts"].is_array()) return fail("contexts is required");
    for (const auto& c : cap["contexts"]) {
      // Local wins if an entry has both keys. An entry with "local" set to false and no "remote"
      // is refused below.
      if (c.is_object() && c.contains("local") && c["local"] == true) {
        contexts.push_back({true, std::nullopt});
      } else if (c.is_object() && c.contains("remote")) {
        for (const auto& t : text_list(c["remote"], "remote", error)) {
          // Placeholders must be filled in before parsing, because the URL parser refuses braces.
          // A misspelled placeholder therefore fails the build.
          std::string text = replace_all(replace_all(t, "{webAppHost}", web_app_host), "{stagingWebAppHost}",
                                         staging_web_app_host);
          auto u = parse_url_pattern(text);
          if (!u) return fail(u.error());
          contexts.push_back({false, *u});
        }
        if (!error.empty()) return fail(error);
      } else {
        return fail("a context is neither local nor remote");
      }
    }
    if (!cap.contains("permissions")) return fail("permissions is required");
    auto perms = text_list(cap["permissions"], "permissions", error);
    if (!error.empty()) return fail(error);
    // Grants are the product of contexts and permissions: two contexts and three permissions give
    // six entries, each with its own copy of the label patterns.
    for (const auto& ctx : contexts) {
      for (const auto& ref : perms) {
        const Permission* p = find_permission(ref);
        if (!p) return fail("unknown permission " + ref);
        for (const auto& command : p->allow)
          table.allowed[command].push_back(ResolvedGrant{windows, webviews, ctx, id});
        for (const auto& command : p->deny)
          table.denied[command].push_back(ResolvedGrant{windows, webviews, ctx, id});
      }
    }
  }
  return table;
}

std::expected<CapabilityTable, std::string> build_capability_table() {
  return build_capability_table(declared_capabilities_text(), kWebAppHost, kStagingWebAppHost);
}

}  // namespace mivo::config
