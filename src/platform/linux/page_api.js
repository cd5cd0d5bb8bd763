// The page side of the shell's command channel, injected at document start into
// the top frame of every page. The invocation key is not part of this script: a
// popup shares its opener's scripts, so the shell hands the key only to the views
// of its own windows, by calling __MIVO_ARM__ there when the page asks for it.
// The key then stays inside this closure: page code reaches the native side only
// through the frozen window.__MIVO__ object.
(function () {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.mivo;
  if (!channel || Object.prototype.hasOwnProperty.call(window, '__MIVO__')) return;

  // Taken before any page script runs, so later changes to the globals do not
  // reach the text that carries the key.
  const post = channel.postMessage;
  const apply = Reflect.apply;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const then = Promise.prototype.then;
  const PromiseCtor = Promise;
  const MapCtor = Map;
  const defineProperty = Object.defineProperty;
  const freeze = Object.freeze;

  let key = null;
  let armed;
  const whenArmed = new PromiseCtor((resolve) => {
    armed = resolve;
  });
  function arm(k) {
    if (typeof k !== 'string') return;
    key = k;
    armed();
  }

  function errorText(e) {
    if (typeof e === 'string') return e;
    if (e && typeof e.message === 'string') return e.message;
    return String(e);
  }

  function invoke(command, args) {
    return new PromiseCtor((resolve, reject) => {
      if (typeof command !== 'string' || command === '') {
        reject('invoke needs a command name');
        return;
      }
      let body;
      try {
        body = stringify(args === undefined ? {} : args);
      } catch (e) {
        reject(errorText(e));
        return;
      }
      if (body === undefined) {
        reject('command arguments must be an object');
        return;
      }
      apply(then, whenArmed, [() => send(command, body, resolve, reject)]);
    });
  }

  function send(command, body, resolve, reject) {
    const text = '{"key":' + stringify(key) + ',"cmd":' + stringify(command) + ',"args":' + body + '}';
    const sent = apply(post, channel, [text]);
    apply(then, sent, [
      (reply) => {
        if (typeof reply !== 'string') {
          resolve(null);
          return;
        }
        try {
          resolve(parse(reply));
        } catch (e) {
          reject(errorText(e));
        }
      },
      (e) => reject(errorText(e)),
    ]);
  }

  // event name -> Map(listener id -> callback)
  const listeners = new MapCtor();
  let nextId = 1;

  function listen(event, callback) {
    if (typeof callback !== 'function') return PromiseCtor.reject('listen needs a callback');
    return apply(then, invoke('plugin:event|listen', { event }), [
      () => {
        const id = nextId++;
        let set = listeners.get(event);
        if (!set) {
          set = new MapCtor();
          listeners.set(event, set);
        }
        set.set(id, callback);
        let done = false;
        return function unlisten() {
          if (done) return PromiseCtor.resolve(null);
          done = true;
          const s = listeners.get(event);
          if (s) {
            s.delete(id);
            if (s.size === 0) listeners.delete(event);
          }
          return invoke('plugin:event|unlisten', { event });
        };
      },
    ]);
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event, payload: payload === undefined ? null : payload });
  }

  function emitTo(target, event, payload) {
    return invoke('plugin:event|emit_to', { target, event, payload: payload === undefined ? null : payload });
  }

  // Called by the shell with an event the page listens to.
  function dispatch(event, payload) {
    const set = listeners.get(event);
    if (!set) return;
    for (const callback of Array.from(set.values())) {
      try {
        callback({ event, payload });
      } catch (e) {
        console.error(e);
      }
    }
  }

  defineProperty(window, '__MIVO_EVENT__', { value: dispatch });
  defineProperty(window, '__MIVO_ARM__', { value: arm });
  defineProperty(window, '__MIVO__', { value: freeze({ invoke, listen, emit, emitTo }), enumerable: true });
  apply(post, channel, ['{"arm":true}']);
})();
