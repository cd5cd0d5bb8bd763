#include "platform/shell.h"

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

}  // namespace mivo::platform
