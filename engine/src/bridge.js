// Shared by the EMR and assist request handlers: the frozen entry point and the
// reply through emr_event or assist_event (not awaited).
export function defineEntryPoint(win, name, command) {
  Object.defineProperty(win, name, {
    value: Object.freeze({ version: 1, command }),
    configurable: false,
    writable: false,
    enumerable: false,
  });
}

export function makeRequestHandler({ replyCommand, channel, handle, failureText }) {
  return function command(request) {
    const id = request && typeof request === 'object' ? request.id : undefined;
    const reply = (event) => {
      channel.invoke(replyCommand, { event }).catch(() => {});
    };
    Promise.resolve()
      .then(() => handle(request && typeof request === 'object' ? request : {}))
      .then(
        (result) => reply({ id, ok: true, result: result === undefined ? null : result }),
        (error) => reply({ id, ok: false, error: failureText(error) }),
      );
  };
}

export function thrownText(error) {
  if (error && typeof error.message === 'string' && error.message) return error.message;
  return 'request failed';
}
