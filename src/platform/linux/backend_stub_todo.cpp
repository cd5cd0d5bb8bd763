// Placeholder until the GTK shell lands.
#include <cstdlib>
#include "platform/linux/backend.h"
namespace mivo::platform::linux_backend {
Backend make_backend(int&, char**&) { std::abort(); }
}
