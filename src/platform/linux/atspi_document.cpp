/*
 * Looks up a document's address by trying two attribute names in turn and keeping the first value
 * that is not empty.
 */
#include "platform/linux/atspi_document.h"

namespace mivo::platform::linux_backend {

std::optional<std::string> atspi_document_address(AtspiAccessible* obj) {
  AtspiDocument* doc = atspi_accessible_get_document_iface(obj);
  if (!doc) return std::nullopt;
  std::optional<std::string> out;
  for (const char* key : {"DocURL", "URI"}) {
    GError* err = nullptr;
    gchar* v = atspi_document_get_document_attribute_value(doc, const_cast<gchar*>(key), &err);
    if (err) g_error_free(err);
    // An empty value counts as missing, so the loop goes on to the next key.
    if (v && *v) out = std::string(v);
    g_free(v);
    if (out) break;
  }
  g_object_unref(doc);
  return out;
}

}  // namespace mivo::platform::linux_backend
