#pragma once
// Test builds only: MIVO_TEST_PROBE="label|selector,selector" watches those
// elements of that window's page and logs their place, size and text whenever
// they change, so end-to-end tests can click what a page draws and read it back.
#ifdef MIVO_TEST_BUILD
#include <string>

#include <webkit2/webkit2.h>

namespace mivo::platform::linux_backend {

void add_test_probe(WebKitUserContentManager* ucm, const std::string& label);

}  // namespace mivo::platform::linux_backend
#endif
