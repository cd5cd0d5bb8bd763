#include "platform/shared_library.h"

#include <dlfcn.h>

namespace mivo::platform {

std::expected<SharedLibrary, std::string> open_shared_library(const std::string& name) {
  // Local: the library answers only the lookups made through it.
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    return std::unexpected("could not load " + name + ": " + (why ? why : "unknown error"));
  }
  return SharedLibrary{handle, name};
}

void* library_symbol(const SharedLibrary& library, const char* symbol) {
  if (!library.handle) return nullptr;
  return ::dlsym(library.handle, symbol);
}

std::expected<void, std::string> bind_calls(const SharedLibrary& library, std::initializer_list<LibraryCall> calls) {
  for (const auto& call : calls)
    if (!library_symbol(library, call.symbol)) return std::unexpected(library.name + " has no " + call.symbol);
  for (const auto& call : calls) call.store(library_symbol(library, call.symbol));
  return {};
}

}  // namespace mivo::platform
