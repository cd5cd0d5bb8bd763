// Runs in a popup the opener allowed. The popup shares its opener's page scripts,
// but a call it makes must never reach the native side.
const handlers = window.webkit && window.webkit.messageHandlers;
if (window.__MIVO__) window.__MIVO__.invoke('echo', { fromPopup: true });
window.opener.postMessage(
  { popup: true, api: typeof window.__MIVO__, channel: typeof (handlers && handlers.mivo) },
  '*',
);
