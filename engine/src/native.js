// The one place that knows how page scripts reach the native side: the shell's
// page-command channel, window.__MIVO__ {invoke, listen}. Everything else calls
// channelOf(win) and uses invoke(command, args) -> Promise and
// listen(event, callback), which calls back with each event's payload.
export function channelOf(win) {
  const ipc = win && win.__MIVO__;
  if (!ipc || typeof ipc.invoke !== 'function') return null;
  return {
    invoke: (command, args) => Promise.resolve().then(() => ipc.invoke(command, args ?? {})),
    listen: (event, callback) =>
      typeof ipc.listen === 'function'
        ? Promise.resolve().then(() => ipc.listen(event, (message) => callback(message ? message.payload : null)))
        : Promise.resolve(() => {}),
  };
}
