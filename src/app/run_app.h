#pragma once
// run_app: the process's main body, given the backends the entry point built.
#include "platform/desktop.h"
#include "platform/shell.h"

namespace mivo::app {

int run_app(int argc, char** argv, platform::Shell& shell, platform::Desktop& desktop);

}  // namespace mivo::app
