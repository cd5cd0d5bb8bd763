#pragma once
// HTTPS GET for the updater on libcurl: certificate checks on, HTTPS only (also
// for redirects), the proxy taken from the environment (https_proxy, no_proxy),
// a cap on the body size.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace mivo::update {

struct HttpRequest {
  std::string url;
  std::string accept;                          // the Accept header, when not empty
  std::uint64_t max_bytes = 512ull << 20;      // a larger body is refused
  long connect_timeout_s = 30;
  long stall_timeout_s = 60;                   // no byte for this long ends the transfer
};

struct HttpResponse {
  long status = 0;
  std::vector<std::uint8_t> body;
};

std::expected<HttpResponse, std::string> http_get(const HttpRequest& request);

// Test builds only: trust the certificates of this file instead of the system's.
// Answers false (and changes nothing) in a product build.
bool set_test_ca_file(const std::filesystem::path& pem);

}  // namespace mivo::update
