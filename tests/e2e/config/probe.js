// Evaluated by config_probe in the "settings" window once its page has loaded:
// tries what the page policy and the capability table must stop, and reports
// through ui_log, which the window may call.
(async () => {
  const api = window.__MIVO__;
  const out = { url: location.href, title: document.title };
  const violations = [];
  document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
  const attempt = async (command, args) => {
    try {
      return { admitted: await api.invoke(command, args) };
    } catch (e) {
      return { refused: String(e) };
    }
  };
  out.setEnvironment = await attempt('set_environment', { environment: 'staging' });
  out.openInBrowser = await attempt('open_in_browser', { url: 'https://example.com/' });
  out.unknown = await attempt('no_such_command', {});
  out.getState = await attempt('get_state', {});

  window.__inlineRan = false;
  const s = document.createElement('script');
  s.textContent = 'window.__inlineRan = true;';
  document.head.appendChild(s);

  const styled = document.createElement('div');
  styled.setAttribute('style', 'width: 37px');
  document.body.appendChild(styled);
  out.inlineStyleWidth = styled.getBoundingClientRect().width;

  const img = new Image();
  img.src = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';
  out.dataImage = await img.decode().then(() => img.naturalWidth, () => 'failed');

  try {
    await fetch('https://example.com/');
    out.foreignFetch = 'sent';
  } catch (e) {
    out.foreignFetch = 'blocked';
  }
  try {
    const r = await fetch(location.href);
    out.selfFetch = { status: r.status, csp: r.headers.get('content-security-policy'), type: r.headers.get('content-type') };
  } catch (e) {
    out.selfFetch = { error: String(e) };
  }
  await new Promise((r) => setTimeout(r, 200));
  out.inlineRan = window.__inlineRan;
  out.violations = violations;
  await api.invoke('ui_log', { report: out });
})();
