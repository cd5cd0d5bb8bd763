/*
 * Starts the application on Linux, passing run_app one callback that builds shell and desktop and
 * one for a desktop alone.
 */
#include "app/run_app.h"
#include "platform/linux/backend.h"

int main(int argc, char** argv) {
  return mivo::app::run_app(argc, argv, [&argc, &argv] {
    auto b = mivo::platform::linux_backend::make_backend(argc, argv);
    return mivo::app::Backends{std::move(b.shell), std::move(b.desktop)};
  }, [] { return mivo::platform::linux_backend::make_desktop(); });
}
