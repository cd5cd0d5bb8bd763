#pragma once
// The web-view shell on GTK 3 and WebKitGTK 4.1: one GtkWindow with a WebKitWebView
// per label, local pages through the "mivo-app" scheme, the page-command channel
// (a script message handler with reply, guarded by a per-run invocation key), events
// to pages, the status item (AppIndicator when built with it), the opener and the
// XDG folders. The thread that builds it becomes the main thread.
//
// Page side (injected at document start into every top frame):
//   window.__MIVO__.invoke(command, args)        -> Promise<result>, rejects with the error text
//   window.__MIVO__.listen(event, cb)            -> Promise<unlisten()>; cb({event, payload})
//   window.__MIVO__.emit(event, payload)         -> Promise<null>, to every window that listens
//   window.__MIVO__.emitTo(label, event, payload)-> Promise<null>, to one window
#include <memory>

#include "platform/linux/global_shortcuts.h"
#include "platform/shell.h"

namespace mivo::platform::linux_backend {

// Initialises GTK (X11 backend) on the calling thread.
std::unique_ptr<Shell> make_gtk_shell(int& argc, char**& argv, std::unique_ptr<GlobalShortcuts> shortcuts);

}  // namespace mivo::platform::linux_backend
