// The one place that knows how page scripts reach the native side: the shell's
// page-command channel. Everything else calls channelOf(win) and uses
// invoke(command, args) -> Promise and listen(event, callback).
export function channelOf(win) {
  const ipc = win && win.__MIVO_IPC__;
  if (!ipc || typeof ipc.invoke !== 'function') return null;
  return {
    invoke: (command, args) => Promise.resolve().then(() => ipc.invoke(command, args ?? {})),
    listen: (event, callback) =>
      typeof ipc.listen === 'function' ? Promise.resolve(ipc.listen(event, callback)) : Promise.resolve(() => {}),
  };
}
