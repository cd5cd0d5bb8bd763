#include "platform/shell.h"

#include "platform/text.h"
#include "platform/url.h"

namespace mivo::platform {

std::string local_page_url(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return std::string(kLocalScheme) + "://" + kLocalHost + "/" + std::string(path);
}

bool is_local_page_url(std::string_view url) {
  auto u = parse_url(url);
  return u && u->scheme == kLocalScheme && u->host && *u->host == kLocalHost;
}

std::vector<std::string> scheme_links(const std::vector<std::string>& args) {
  std::vector<std::string> links;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() >= 5 && ascii_iequals(std::string_view(a).substr(0, 5), "mivo:")) links.push_back(a);
  }
  return links;
}

}  // namespace mivo::platform
