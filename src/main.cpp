#include "app/run_app.h"
#include "platform/linux/backend.h"

int main(int argc, char** argv) {
  auto backend = mivo::platform::linux_backend::make_backend(argc, argv);
  return mivo::app::run_app(argc, argv, *backend.shell, *backend.desktop);
}
