#pragma once
// Libraries that only a rare feature needs (updates, call audio, screenshots)
// are opened at that feature's first use instead of at start-up: every library
// linked at start lengthens each symbol lookup of the toolkit's own libraries.
//
// A feature lists the calls it makes with its library's own declarations:
//
//   #define CURL_CALLS(X) X(curl_easy_init) X(curl_easy_cleanup)
//   MIVO_LIBRARY_CALLS(CurlCalls, curl_calls, "libcurl.so.4", CURL_CALLS)
//   ... if (const auto& c = curl_calls()) c->curl_easy_init();
//
// A library that needs a start step of its own builds its accessor from
// MIVO_LIBRARY_CALL and MIVO_LOAD_CALLS directly.
#include <expected>
#include <functional>
#include <initializer_list>
#include <string>

namespace mivo::platform {

// An opened library; it stays loaded for the rest of the run.
struct SharedLibrary {
  void* handle = nullptr;
  std::string name;
};

// Opens the library by its file name ("libcurl.so.4"), its own dependencies
// kept out of the program's global symbol scope.
std::expected<SharedLibrary, std::string> open_shared_library(const std::string& name);

// The address of `symbol` in the library, or null when it has none.
void* library_symbol(const SharedLibrary& library, const char* symbol);

// One call to look up: its name and where its address goes.
struct LibraryCall {
  const char* symbol;
  std::function<void(void*)> store;
};

// Looks up every call; the first one missing is the error ("libx.so.1 has no
// x_open"), and then nothing counts as bound.
std::expected<void, std::string> bind_calls(const SharedLibrary& library, std::initializer_list<LibraryCall> calls);

}  // namespace mivo::platform

// A member holding a call with the library's declared type.
#define MIVO_LIBRARY_CALL(fn) decltype(&::fn) fn = nullptr;
// Binds the member `fn` of a variable named `calls` in the enclosing scope.
#define MIVO_LIBRARY_BIND(fn) \
  ::mivo::platform::LibraryCall{#fn, [&calls](void* p) { calls.fn = reinterpret_cast<decltype(&::fn)>(p); }},
// Opens the library and binds every call LIST names: a std::expected<CALLS,
// std::string> whose error says what could not be loaded.
#define MIVO_LOAD_CALLS(CALLS, library, LIST)                                                              \
  ([]() -> std::expected<CALLS, std::string> {                                                             \
    auto opened = ::mivo::platform::open_shared_library(library);                                          \
    if (!opened) return std::unexpected(opened.error());                                                   \
    CALLS calls;                                                                                           \
    if (auto bound = ::mivo::platform::bind_calls(*opened, {LIST(MIVO_LIBRARY_BIND)}); !bound)             \
      return std::unexpected(bound.error());                                                               \
    return calls;                                                                                          \
  }())

// Declares the struct CALLS of the calls LIST names, and `accessor()`, which
// loads them at its first call and keeps the outcome for the rest of the run.
#define MIVO_LIBRARY_CALLS(CALLS, accessor, library, LIST)                          \
  struct CALLS {                                                                     \
    LIST(MIVO_LIBRARY_CALL)                                                          \
  };                                                                                 \
  const std::expected<CALLS, std::string>& accessor() {                              \
    static const std::expected<CALLS, std::string> loaded = MIVO_LOAD_CALLS(CALLS, library, LIST); \
    return loaded;                                                                   \
  }
