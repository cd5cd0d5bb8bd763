// setTimeout/setInterval stand-ins for the JavaScript tests: a timer runs only
// when the test advances the clock, in the order the timers fall due; now()
// is the clock (from `start`, for pages that also read Date.now).
export function manualTimers(start = 0) {
  let now = start;
  let nextId = 1;
  const timers = new Map();
  const clear = (id) => {
    timers.delete(id);
  };
  return {
    setTimeout(fn, ms) {
      const id = nextId++;
      timers.set(id, { fn, at: now + (ms || 0), every: null });
      return id;
    },
    setInterval(fn, ms) {
      const id = nextId++;
      timers.set(id, { fn, at: now + ms, every: ms });
      return id;
    },
    clearTimeout: clear,
    clearInterval: clear,
    now: () => now,
    pending: () => timers.size,
    advance(ms) {
      const end = now + ms;
      for (;;) {
        let due = null;
        for (const [id, t] of timers) if (t.at <= end && (!due || t.at < due[1].at)) due = [id, t];
        if (!due) break;
        const [id, t] = due;
        now = t.at;
        if (t.every) t.at += t.every;
        else timers.delete(id);
        t.fn();
      }
      now = end;
    },
  };
}
