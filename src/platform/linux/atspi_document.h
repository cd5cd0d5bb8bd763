#pragma once
// The address of a web document as AT-SPI gives it, for "AXURL": the document
// attribute "DocURL" (Firefox) or "URI" (WebKit, Chromium). Called where
// libatspi may run, under its lock.
#include <atspi/atspi.h>

#include <optional>
#include <string>

namespace mivo::platform::linux_backend {

std::optional<std::string> atspi_document_address(AtspiAccessible* obj);

}  // namespace mivo::platform::linux_backend
