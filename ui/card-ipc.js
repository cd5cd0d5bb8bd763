// The local pages' one link to the native side: the shell's page-command channel
// window.__MIVO__. window.mivoCardIpc.invoke(command, args) -> Promise;
// .listen(event, callback) calls back with each event's payload.
(function () {
  'use strict';
  function channel() {
    var ipc = window.__MIVO__;
    return ipc && typeof ipc.invoke === 'function' ? ipc : null;
  }
  window.mivoCardIpc = Object.freeze({
    invoke: function (command, args) {
      var ipc = channel();
      if (!ipc) return Promise.reject(new Error('no native channel'));
      try {
        return Promise.resolve(ipc.invoke(command, args || {}));
      } catch (error) {
        return Promise.reject(error);
      }
    },
    listen: function (event, callback) {
      var ipc = channel();
      if (!ipc || typeof ipc.listen !== 'function') return Promise.resolve(function () {});
      try {
        return Promise.resolve(
          ipc.listen(event, function (message) {
            callback(message ? message.payload : null);
          }),
        );
      } catch (error) {
        return Promise.reject(error);
      }
    },
  });
})();
