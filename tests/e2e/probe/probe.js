// Exercises the page side of the shell channel and reports through `report`.
(async () => {
  const api = window.__MIVO__;
  const out = { apiPresent: typeof api === 'object' && api !== null, inlineRan: window.inlineRan === true };
  const failure = async (promise) => {
    try {
      await promise;
      return null;
    } catch (e) {
      return typeof e === 'string' ? e : `not a string: ${String(e)}`;
    }
  };
  try {
    out.frozen = Object.isFrozen(api);
    out.replaced = (() => {
      try {
        window.__MIVO__ = null;
      } catch (e) {
        /* strict mode would throw; this script is sloppy */
      }
      return window.__MIVO__ !== api;
    })();
    out.echo = await api.invoke('echo', { text: 'héllo "quoted" </script>', n: 7, nested: { a: [1, 2] } });
    out.echoNoArgs = await api.invoke('echo');
    out.geometry = await api.invoke('geometry');
    out.refused = await failure(api.invoke('forbidden', { x: 1 }));
    out.handlerError = await failure(api.invoke('fails'));
    out.badArgs = await failure(api.invoke('echo', [1, 2]));

    // Messages that do not carry this run's key are dropped and never answered.
    const channel = window.webkit.messageHandlers.mivo;
    const forged = [
      JSON.stringify({ key: '0'.repeat(32), cmd: 'echo', args: { forged: 1 } }),
      JSON.stringify({ cmd: 'echo', args: { forged: 2 } }),
      JSON.stringify({ key: 12, cmd: 'echo', args: { forged: 3 } }),
      'not json',
      { cmd: 'echo' },
    ];
    out.forgedSettled = 0;
    for (const m of forged) channel.postMessage(m).then(() => out.forgedSettled++, () => out.forgedSettled++);
    await api.invoke('echo', { after: 1 });
    await api.invoke('echo', { after: 2 });

    // Events: native emit reaches a listener; after unlisten it does not.
    const received = [];
    const unlisten = await api.listen('probe-event', (e) => received.push(e));
    out.unlistenType = typeof unlisten;
    await api.invoke('emit-me');
    out.eventsAfterEmit = received.slice();
    await unlisten();
    await api.invoke('emit-me');
    out.eventsAfterUnlisten = received.length;
    out.badEvent = await failure(api.listen('bad event!', () => {}));

    // A page emit reaches the listeners of every window, this one included.
    const pageEvents = [];
    await api.listen('page-event', (e) => pageEvents.push(e.payload));
    await api.emit('page-event', { from: 'page' });
    await api.emitTo('probe', 'page-event', { from: 'page-to-probe' });
    await api.emitTo('nobody', 'page-event', { from: 'page-to-nobody' });
    await api.invoke('echo', { flush: true });
    out.pageEvents = pageEvents;

    // A popup the new-window callback allows gets neither the API nor the channel.
    out.popup = await new Promise((resolve) => {
      window.addEventListener('message', (e) => {
        if (e.data && e.data.popup) resolve(e.data);
      });
      // Opened from a script the native side evaluates, as a user would by a click.
      window.openPopup = () => window.open('popup.html', '_blank', 'width=300,height=200');
      api.invoke('open-popup');
    });
    await api.invoke('echo', { afterPopup: 1 });
    await api.invoke('echo', { afterPopup: 2 });
  } catch (e) {
    out.error = String(e);
  }
  await api.invoke('report', out);
})();
