/*
 * Fetches one https address into memory through a libcurl that is loaded at run time. The first
 * request loads the library and keeps the outcome, success or failure, for the life of the
 * process. Each request then builds its own handle, lets libcurl push the body piece by piece into
 * a capped sink, and frees the handle before judging the result. An HTTP error status still counts
 * as an answer, so callers must look at the status themselves.
 */
#include "update/http.h"

// The calls go through pointers, which the type-checking macros would not allow.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>

#include "platform/locked.h"
#include "platform/shared_library.h"

namespace mivo::update {
namespace {

#define MIVO_CURL_CALLS(X)                                                                                          \
  X(curl_global_init) X(curl_easy_init) X(curl_easy_setopt) X(curl_easy_perform) X(curl_easy_getinfo) \
      X(curl_easy_cleanup) X(curl_easy_strerror) X(curl_slist_append) X(curl_slist_free_all)

struct CurlCalls {
  MIVO_CURL_CALLS(MIVO_LIBRARY_CALL)
};

// libcurl and the TLS libraries under it load with the first request.
const std::expected<CurlCalls, std::string>& curl_calls() {
  // Built once, even when threads race for it. A failed load is remembered too, so later requests
  // get the same error without another try.
  static const std::expected<CurlCalls, std::string> loaded = []() -> std::expected<CurlCalls, std::string> {
    auto calls = MIVO_LOAD_CALLS(CurlCalls, MIVO_CURL_LIBRARY, MIVO_CURL_CALLS);
    if (calls && calls->curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      return std::unexpected(std::string("the HTTPS library failed to start"));
    return calls;
  }();
  return loaded;
}

platform::Locked<std::string>& test_ca() {
  static platform::Locked<std::string> ca;
  return ca;
}

struct Sink {
  std::vector<std::uint8_t>* body;
  std::uint64_t max_bytes;
  bool too_large = false;
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  // Checked before the append, so body never grows beyond max_bytes: with 90 of 100 bytes held, a
  // piece of 10 fits and one of 11 ends the transfer.
  if (sink->body->size() + n > sink->max_bytes) {
    sink->too_large = true;
    return 0;  // ends the transfer
  }
  sink->body->insert(sink->body->end(), data, data + n);
  return n;
}

std::string size_text(std::uint64_t bytes) {
  if (bytes % (1ull << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

bool set_test_ca_file(const std::filesystem::path& pem) {
#ifdef MIVO_TEST_BUILD
  test_ca().set(pem.string());
  return true;
#else
  (void)pem;
  return false;
#endif
}

std::expected<HttpResponse, std::string> http_get(const HttpRequest& request) {
  if (!request.url.starts_with("https://")) return std::unexpected("only https addresses are allowed");
  const auto& loaded = curl_calls();
  if (!loaded) return std::unexpected("HTTPS is unavailable: " + loaded.error());
  const CurlCalls& c = *loaded;
  CURL* curl = c.curl_easy_init();
  if (!curl) return std::unexpected("could not start an HTTPS request");

  HttpResponse response;
  Sink sink{&response.body, request.max_bytes};
  // libcurl keeps this pointer instead of a copy, so the buffer has to live until the handle is
  // cleaned up.
  char error[CURL_ERROR_SIZE] = {0};
  curl_slist* headers = nullptr;
  if (!request.accept.empty()) headers = c.curl_slist_append(headers, ("Accept: " + request.accept).c_str());
  const std::string agent = "mivo-desktop-updater";

  c.curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  c.curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  c.curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  c.curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  c.curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  c.curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  c.curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  c.curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  c.curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, request.connect_timeout_s);
  // Less than 1 byte a second for stall_timeout_s ends the transfer. No limit is set on the total
  // time, so a slow but steady download can finish.
  c.curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  c.curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, request.stall_timeout_s);
  // Refuses early when the server announces its size; write_body covers bodies of unannounced
  // length.
  c.curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_bytes));
  c.curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  c.curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.c_str());
  c.curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  c.curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
  c.curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  if (headers) c.curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  std::string ca = test_ca().get();
  if (!ca.empty()) c.curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());

  CURLcode code = c.curl_easy_perform(curl);
  // The status has to be read before the cleanup frees the handle; after redirects it is that of
  // the last response.
  c.curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  c.curl_slist_free_all(headers);
  c.curl_easy_cleanup(curl);

  // Tested before the general error, because a transfer ended by write_body would otherwise be
  // reported as a plain write error.
  if (sink.too_large || code == CURLE_FILESIZE_EXCEEDED)
    return std::unexpected("download is larger than " + size_text(request.max_bytes));
  if (code != CURLE_OK) return std::unexpected(error[0] ? std::string(error) : std::string(c.curl_easy_strerror(code)));
  return response;
}

}  // namespace mivo::update
