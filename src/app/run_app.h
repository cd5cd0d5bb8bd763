#pragma once
// run_app: the process's main body. It claims the single instance before any
// toolkit starts, so a later launch hands its arguments over and ends without
// opening a display; only the running copy has its backends built. With
// "--emr-window-check" it prints the Send to EMR window check and returns 0.
#include <functional>
#include <memory>

#include "platform/desktop.h"
#include "platform/shell.h"

namespace mivo::app {

struct Backends {
  std::unique_ptr<platform::Shell> shell;
  std::unique_ptr<platform::Desktop> desktop;
};
using BackendFactory = std::function<Backends()>;
// The desktop alone, without the shell or its event loop: for the window check.
using DesktopFactory = std::function<std::unique_ptr<platform::Desktop>()>;

int run_app(int argc, char** argv, const BackendFactory& make_backends, const DesktopFactory& make_desktop = {});

}  // namespace mivo::app
