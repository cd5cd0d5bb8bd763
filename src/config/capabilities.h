#pragma once
// The capability table: which window (by label) and which page origin (the local
// pages, or the web app hosts over https) may call which page command or page-side
// event operation. Built once with the context and read-only afterwards; a call
// the table does not admit is refused with "Command {} not allowed by ACL" before
// any dispatch.
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.h"

namespace mivo::config {

// A URL pattern in the URL Pattern form: each component (protocol, username,
// password, hostname, port, pathname, search, hash) is literal text with "*" for
// any run of characters. Components the pattern text leaves out match anything,
// except the port, which then must be the scheme's default.
struct UrlPattern {
  std::string text;
  std::string protocol, username, password, hostname, port, pathname, search, hash;
};
std::expected<UrlPattern, std::string> parse_url_pattern(std::string_view text);
bool url_pattern_matches(const UrlPattern& pattern, std::string_view url);

// A window-label pattern in glob syntax ("*", "?", "[set]").
struct WindowPattern {
  std::string glob;
};
std::expected<WindowPattern, std::string> parse_window_pattern(std::string_view text);
bool window_pattern_matches(const WindowPattern& pattern, std::string_view label);

struct ExecutionContext {
  bool local = true;
  std::optional<UrlPattern> url;  // remote only
};

struct ResolvedGrant {
  std::vector<WindowPattern> windows;
  std::vector<WindowPattern> webviews;  // always empty in this program
  ExecutionContext context;
  std::string capability;  // the declaring capability's identifier
};

struct Permission {
  std::string identifier;
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct PermissionGroup {
  std::string name;
  std::vector<Permission> permissions;
  std::vector<std::string> default_set;
};

struct CapabilityTable {
  std::map<std::string, std::vector<ResolvedGrant>, std::less<>> allowed;
  std::map<std::string, std::vector<ResolvedGrant>, std::less<>> denied;
  std::vector<PermissionGroup> catalogue;  // the program's own group first
};

// The origin of a call as the table sees it.
struct Origin {
  bool local = true;
  std::string url;  // remote only: the page's full URL
};

// The grants that admit the call, or none.
std::optional<std::vector<const ResolvedGrant*>> check_command_access(const CapabilityTable& table,
                                                                      std::string_view command,
                                                                      std::string_view window_label,
                                                                      std::string_view webview_label,
                                                                      const Origin& origin);

// "Command {} not allowed by ACL"
std::string refusal_text(std::string_view command);

// The access check installed into the shell: admits a call the table grants,
// else answers the refusal text. The table must outlive the shell's use of it.
platform::AccessCheck make_access_check(const CapabilityTable& table);

// The declared capabilities as written (JSON).
std::string_view declared_capabilities_text();

// Resolves declared capabilities into the table: "{webAppHost}" and
// "{stagingWebAppHost}" in URL patterns stand for the two hosts. A window or URL
// pattern that does not parse, or an unknown permission, fails the build.
std::expected<CapabilityTable, std::string> build_capability_table(std::string_view declared,
                                                                   std::string_view web_app_host,
                                                                   std::string_view staging_web_app_host);
// The same from the declared text and the build's hosts.
std::expected<CapabilityTable, std::string> build_capability_table();

}  // namespace mivo::config
