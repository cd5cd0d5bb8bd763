// The bridge script as the native side installs it, run in a jsdom window with a
// fake page-command channel and clipboard.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import jsdom from 'jsdom';

const { JSDOM, requestInterceptor } = jsdom;
const SCRIPT = readFileSync(new URL('../src/bridge/bridge.js', import.meta.url), 'utf8');
const DOMAIN = 'mivo.test';
const tick = () => new Promise((r) => setTimeout(r, 0));
async function settle() {
  for (let i = 0; i < 8; i++) await tick();
}

// A channel that records every call and answers through `answer`.
function fakeChannel(answer = () => null) {
  const calls = [];
  return {
    calls,
    of: (command) => calls.filter((c) => c.command === command).map((c) => c.args),
    invoke(command, args) {
      // What crosses the real channel is JSON text; it also takes the objects out
      // of the page's realm.
      calls.push({ command, args: JSON.parse(JSON.stringify(args)) });
      try {
        return Promise.resolve(answer(command, args));
      } catch (e) {
        return Promise.reject(e);
      }
    },
  };
}

// A clipboard whose own calls succeed unless told otherwise.
function fakeClipboard({ fail = false } = {}) {
  return {
    written: [],
    write(items) {
      if (fail) return Promise.reject(new Error('denied'));
      this.written.push(items);
      return Promise.resolve('own-result');
    },
    writeText(text) {
      if (fail) return Promise.reject(new Error('denied'));
      this.written.push(text);
      return Promise.resolve('own-result');
    },
  };
}

function install(win, { channel, clipboard, status = 200, head } = {}) {
  if (channel) Object.defineProperty(win, '__MIVO__', { value: channel });
  if (clipboard) Object.defineProperty(win.navigator, 'clipboard', { value: clipboard, configurable: true });
  win.performance.getEntriesByType = (type) => (type === 'navigation' ? [{ responseStatus: status }] : []);
  win.fetch = head ?? (() => Promise.resolve({ status: 200 }));
  win.eval(`${SCRIPT}(${JSON.stringify(DOMAIN)});`);
}

function page({ url = 'https://app.mivo.test/visits', ...options } = {}) {
  const dom = new JSDOM('<!doctype html><html><body><textarea id="ta"></textarea><input id="pw" type="password"><p id="p">Plan: rest</p></body></html>', {
    url,
    runScripts: 'outside-only',
    pretendToBeVisual: true,
  });
  const channel = options.channel === undefined ? fakeChannel(options.answer) : options.channel;
  const clipboard = options.clipboard === undefined ? fakeClipboard() : options.clipboard;
  install(dom.window, { ...options, channel, clipboard });
  return { win: dom.window, doc: dom.window.document, channel, clipboard };
}

test('installs only on the top document of a service host', async (t) => {
  const cases = [
    { name: 'web app host', url: 'https://app.mivo.test/visits', installs: true },
    { name: 'bare service domain', url: 'https://mivo.test/', installs: true },
    { name: 'deeper subdomain', url: 'https://a.b.mivo.test/', installs: true },
    { name: 'letters of the domain without the dot', url: 'https://evilmivo.test/', installs: false },
    { name: 'service domain as a prefix of another host', url: 'https://app.mivo.test.example.com/', installs: false },
    { name: 'another site', url: 'https://example.com/', installs: false },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { win, channel } = page({ url: c.url });
      await settle();
      assert.equal(win.__mivoDesktopBridge === true, c.installs);
      assert.equal(typeof win.__mivoDesktopTrayHint === 'function', c.installs);
      assert.equal(win.mivoDesktop !== undefined, c.installs);
      assert.deepEqual(channel.of('page_loaded'), c.installs ? [{ status: 200 }] : []);
    });
  }
});

test('a frame on a service host installs nothing and reports nothing', async () => {
  const frameChannel = fakeChannel();
  const dom = new JSDOM('<!doctype html><body><iframe src="https://app.mivo.test/frame"></iframe></body>', {
    url: 'https://app.mivo.test/x',
    runScripts: 'outside-only',
    resources: {
      interceptors: [
        requestInterceptor(() => new Response('<!doctype html><p>frame</p>', { headers: { 'Content-Type': 'text/html' } })),
      ],
    },
  });
  const frame = dom.window.document.querySelector('iframe');
  await new Promise((resolve) => frame.addEventListener('load', resolve));
  install(frame.contentWindow, { channel: frameChannel });
  await settle();
  assert.equal(frame.contentWindow.__mivoDesktopBridge, undefined);
  assert.deepEqual(frameChannel.calls, []);
});

test('a second run in the same document changes nothing', async () => {
  const { win, channel } = page();
  await settle();
  win.eval(`${SCRIPT}(${JSON.stringify(DOMAIN)});`);
  await settle();
  assert.equal(channel.of('page_loaded').length, 1);
});

test('load report: navigation status, else a HEAD request, else null', async (t) => {
  const cases = [
    { name: 'navigation entry status', status: 200, head: null, expect: 200, heads: 0 },
    { name: 'server error reported as is', status: 503, head: null, expect: 503, heads: 0 },
    { name: 'entry status 0 asks with HEAD', status: 0, head: () => Promise.resolve({ status: 204 }), expect: 204, heads: 1 },
    { name: 'failed HEAD gives null', status: 0, head: () => Promise.reject(new TypeError('offline')), expect: null, heads: 1 },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const requests = [];
      const head = (url, init) => {
        requests.push({ url, init: JSON.parse(JSON.stringify(init)) });
        return c.head ? c.head() : Promise.resolve({ status: 200 });
      };
      const { channel } = page({ status: c.status, head });
      await settle();
      assert.deepEqual(channel.of('page_loaded'), [{ status: c.expect }]);
      assert.equal(requests.length, c.heads);
      for (const r of requests) {
        assert.equal(r.url, 'https://app.mivo.test/visits');
        assert.deepEqual(r.init, { method: 'HEAD', cache: 'no-store', credentials: 'same-origin' });
      }
    });
  }
});

test('the load report waits for the end of parsing', async () => {
  const channel = fakeChannel();
  const dom = new JSDOM('', { url: 'https://app.mivo.test/', runScripts: 'outside-only' });
  await new Promise((resolve) => dom.window.addEventListener('load', resolve));
  // Then make it look like a document that is still being parsed.
  Object.defineProperty(dom.window.document, 'readyState', { value: 'loading', configurable: true });
  install(dom.window, { channel });
  await settle();
  assert.deepEqual(channel.of('page_loaded'), []);
  dom.window.document.dispatchEvent(new dom.window.Event('DOMContentLoaded'));
  dom.window.document.dispatchEvent(new dom.window.Event('DOMContentLoaded'));
  await settle();
  assert.deepEqual(channel.of('page_loaded'), [{ status: 200 }]);
});

test('note limits of sendNote', async (t) => {
  const big = 'x'.repeat(200000);
  const cases = [
    { name: 'white space only sends nothing', text: ' \n\t\u00a0 ', sent: null },
    { name: 'empty text sends nothing', text: '', sent: null },
    { name: '200,000 characters are sent', text: big, sent: { text: big, viaClipboard: false } },
    { name: '200,001 characters send nothing', text: big + 'y', sent: null },
    { name: 'a missing text sends nothing', text: undefined, sent: null },
    { name: 'a number is sent as its text', text: 42, sent: { text: '42', viaClipboard: false } },
    {
      name: 'HTML of 2,000,000 characters goes along',
      text: 'note',
      html: 'h'.repeat(2000000),
      sent: { text: 'note', viaClipboard: false, html: 'h'.repeat(2000000) },
    },
    { name: 'HTML of 2,000,001 characters is left out', text: 'note', html: 'h'.repeat(2000001), sent: { text: 'note', viaClipboard: false } },
    { name: 'blank HTML is left out', text: 'note', html: '   ', sent: { text: 'note', viaClipboard: false } },
    { name: 'HTML that is no string is left out', text: 'note', html: { a: 1 }, sent: { text: 'note', viaClipboard: false } },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { win, doc, channel } = page({ answer: (cmd) => (cmd === 'receive_note' ? { hotkey: '⌃⌥V', sectionMode: false } : null) });
      const ok = await win.mivoDesktop.sendNote(c.text, c.html);
      assert.equal(ok, c.sent !== null);
      assert.deepEqual(channel.of('receive_note'), c.sent ? [c.sent] : []);
      assert.equal(doc.getElementById('mivo-desktop-toast') !== null, c.sent !== null);
    });
  }
});

test('the notice names the paste hotkey', async (t) => {
  const cases = [
    { name: 'single field', answer: { hotkey: '⌃⌥V', sectionMode: false }, text: 'Ready for your EMR: click the field, press ⌃⌥V' },
    {
      name: 'section mode',
      answer: { hotkey: '⌃⌥V', sectionMode: true },
      text: 'Ready for your EMR: click the first field, press ⌃⌥V for each section',
    },
    { name: 'no hotkey in the answer', answer: { sectionMode: false }, text: 'Ready for your EMR: click the field, press the paste hotkey' },
    { name: 'null answer', answer: null, text: 'Ready for your EMR: click the field, press the paste hotkey' },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { win, doc } = page({ answer: () => c.answer });
      assert.equal(await win.mivoDesktop.sendNote('Plan: rest'), true);
      const toast = doc.getElementById('mivo-desktop-toast');
      assert.equal(toast.textContent, c.text);
      assert.equal(toast.getAttribute('role'), 'status');
      assert.equal(toast.getAttribute('aria-live'), 'polite');
      assert.equal(toast.parentNode, doc.documentElement);
    });
  }
});

test('a refused note resolves false and shows nothing', async () => {
  const { win, doc } = page({
    answer: (cmd) => {
      if (cmd === 'receive_note') throw 'empty or too large';
      return null;
    },
  });
  assert.equal(await win.mivoDesktop.sendNote('Plan: rest'), false);
  assert.equal(doc.getElementById('mivo-desktop-toast'), null);
});

test('without the channel every call quietly resolves false', async () => {
  const { win } = page({ channel: null });
  await settle();
  assert.equal(win.__mivoDesktopBridge, true);
  assert.equal(await win.mivoDesktop.sendNote('Plan'), false);
  assert.equal(await win.mivoDesktop.openSignIn('https://app.mivo.test/login'), false);
  assert.equal(await win.mivoDesktop.setAssistValues('f', { a: 'b' }, null), false);
});

test('mivoDesktop cannot be replaced or changed', () => {
  const { win } = page();
  const api = win.mivoDesktop;
  assert.equal(api.isDesktop, true);
  assert.ok(Object.isFrozen(api));
  win.eval('try { window.mivoDesktop = {}; } catch (e) {}');
  assert.equal(win.mivoDesktop, api);
  assert.throws(() => Object.defineProperty(win, 'mivoDesktop', { value: {} }));
  win.eval('try { window.mivoDesktop.sendNote = null; } catch (e) {}');
  assert.equal(typeof win.mivoDesktop.sendNote, 'function');
});

test('copy capture through writeText and write', async (t) => {
  await t.test('writeText sends the text once its own call succeeded', async () => {
    const { win, channel, clipboard } = page();
    const result = await win.navigator.clipboard.writeText('Assessment: fine');
    await settle();
    assert.equal(result, 'own-result');
    assert.deepEqual(clipboard.written, ['Assessment: fine']);
    assert.deepEqual(channel.of('receive_note'), [{ text: 'Assessment: fine', viaClipboard: true }]);
  });
  await t.test('a failed writeText sends nothing and still fails', async () => {
    const { win, channel } = page({ clipboard: fakeClipboard({ fail: true }) });
    await assert.rejects(win.navigator.clipboard.writeText('Assessment'));
    await settle();
    assert.deepEqual(channel.of('receive_note'), []);
  });
  await t.test('write sends the plain text with the HTML', async () => {
    const { win, channel } = page();
    const blob = (text) => ({ text: () => Promise.resolve(text) });
    const items = [
      { types: ['image/png'], getType: () => Promise.resolve(blob('png')) },
      { types: ['text/html'], getType: () => Promise.reject(new Error('unreadable')) },
      { types: ['text/plain', 'text/html'], getType: (type) => Promise.resolve(type === 'text/plain' ? 'Plan' : blob('<b>Plan</b>')) },
    ];
    assert.equal(await win.navigator.clipboard.write(items), 'own-result');
    await settle();
    assert.deepEqual(channel.of('receive_note'), [{ text: 'Plan', viaClipboard: true, html: '<b>Plan</b>' }]);
  });
  await t.test('write without a plain text sends nothing', async () => {
    const { win, channel } = page();
    await win.navigator.clipboard.write([{ types: ['text/html'], getType: () => Promise.resolve('<b>x</b>') }]);
    await settle();
    assert.deepEqual(channel.of('receive_note'), []);
  });
  await t.test('a failed write sends nothing', async () => {
    const { win, channel } = page({ clipboard: fakeClipboard({ fail: true }) });
    await assert.rejects(win.navigator.clipboard.write([{ types: ['text/plain'], getType: () => Promise.resolve('x') }]));
    await settle();
    assert.deepEqual(channel.of('receive_note'), []);
  });
});

test('copy events send the selection after the page had its turn', async (t) => {
  await t.test('a text area sends its selected part', async () => {
    const { win, doc, channel } = page();
    const ta = doc.getElementById('ta');
    ta.value = 'Subjective: cough. Plan: rest';
    ta.focus();
    ta.setSelectionRange(19, 29);
    doc.dispatchEvent(new win.Event('copy', { bubbles: true }));
    assert.deepEqual(channel.of('receive_note'), []); // not before the event has finished
    await settle();
    assert.deepEqual(channel.of('receive_note'), [{ text: 'Plan: rest', viaClipboard: true }]);
  });
  await t.test('a password field never sends its value', async () => {
    const { win, doc, channel } = page();
    const pw = doc.getElementById('pw');
    pw.value = 'secret-password';
    pw.focus();
    doc.dispatchEvent(new win.Event('copy', { bubbles: true }));
    await settle();
    assert.deepEqual(channel.of('receive_note'), []);
  });
  await t.test('the document selection is sent otherwise', async () => {
    const { win, doc, channel } = page();
    const range = doc.createRange();
    range.selectNodeContents(doc.getElementById('p'));
    doc.getSelection().addRange(range);
    doc.dispatchEvent(new win.Event('copy', { bubbles: true }));
    await settle();
    assert.deepEqual(channel.of('receive_note'), [{ text: 'Plan: rest', viaClipboard: true }]);
  });
});

test('setAssistValues keeps non-blank strings and a usable context', async (t) => {
  const cases = [
    {
      name: 'values and a full context',
      args: ['referral', { reason: 'cough', empty: '  ', count: 3, none: null }, { visitId: 'v1', patient: { name: 'Ada', dateOfBirth: '1815-12-10', healthCard: ' ' } }],
      sent: { flow: 'referral', values: { reason: 'cough' }, context: { visitId: 'v1', patient: { name: 'Ada', dateOfBirth: '1815-12-10', healthCard: null } } },
    },
    {
      name: 'a patient without a name is no patient',
      args: ['referral', {}, { visitId: '  ', patient: { name: ' ', dateOfBirth: '1815-12-10' } }],
      sent: { flow: 'referral', values: {}, context: { visitId: null, patient: null } },
    },
    { name: 'no context', args: ['referral', { a: 'b' }], sent: { flow: 'referral', values: { a: 'b' }, context: null } },
    { name: 'flow that is no string', args: [7, { a: 'b' }, null], sent: null },
    { name: 'missing values', args: ['referral', undefined, null], sent: null },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { win, channel } = page();
      assert.equal(await win.mivoDesktop.setAssistValues(...c.args), c.sent !== null);
      assert.deepEqual(channel.of('receive_assist_values'), c.sent ? [c.sent] : []);
    });
  }
  await t.test('a refused call resolves false', async () => {
    const { win } = page({
      answer: () => {
        throw 'unknown flow';
      },
    });
    assert.equal(await win.mivoDesktop.setAssistValues('x', { a: 'b' }), false);
  });
});

test('openSignIn answers whether the native side accepted the page', async () => {
  const { win, channel } = page({
    answer: (cmd, args) => {
      if (args.url.endsWith('/login')) return null;
      throw 'only the MIVO sign-in page';
    },
  });
  assert.equal(await win.mivoDesktop.openSignIn('https://app.mivo.test/login'), true);
  assert.equal(await win.mivoDesktop.openSignIn('https://app.mivo.test/other'), false);
  assert.equal(await win.mivoDesktop.openSignIn(12), false);
  assert.deepEqual(channel.of('open_sign_in'), [{ url: 'https://app.mivo.test/login' }, { url: 'https://app.mivo.test/other' }]);
});

test('takeDictationGuard hands the guard over once', () => {
  const { win } = page();
  win.__mivoPttHeldGuard = { visitId: '42', guard: 'g-1' };
  assert.equal(win.mivoDesktop.takeDictationGuard(7), null);
  assert.deepEqual(JSON.parse(JSON.stringify(win.__mivoPttHeldGuard)), { visitId: '42', guard: 'g-1' });
  assert.equal(win.mivoDesktop.takeDictationGuard(42), 'g-1');
  assert.ok(!win.__mivoPttHeldGuard);
  assert.equal(win.mivoDesktop.takeDictationGuard(42), null);
});

test('tray hint card', async (t) => {
  const cases = [
    { name: 'menu-bar form', os: 'mac', title: 'MIVO lives in your menu bar', top: '16px', strip: ['◐', 'ᯤ', '9:41'] },
    { name: 'tray form', os: 'windows', title: 'MIVO lives in your system tray', bottom: '16px', strip: ['^', 'ENG', '9:41'] },
  ];
  for (const c of cases) {
    await t.test(c.name, () => {
      const { win, doc } = page();
      win.__mivoDesktopTrayHint('data:image/png;base64,AAAA', c.os);
      win.__mivoDesktopTrayHint('data:image/png;base64,AAAA', c.os);
      const cards = doc.querySelectorAll('#mivo-desktop-tray-hint');
      assert.equal(cards.length, 1);
      const card = cards[0];
      assert.equal(card.getAttribute('role'), 'dialog');
      assert.equal(card.getAttribute('aria-labelledby'), 'mivo-desktop-tray-hint-title');
      assert.equal(doc.getElementById('mivo-desktop-tray-hint-title').textContent, c.title);
      if (c.top) assert.equal(card.style.top, c.top);
      if (c.bottom) assert.equal(card.style.bottom, c.bottom);
      const glyphs = [...card.firstChild.querySelectorAll('span')].map((s) => s.textContent);
      assert.deepEqual(glyphs, c.strip);
      assert.equal(card.querySelector('img').getAttribute('src'), 'data:image/png;base64,AAAA');
      assert.equal(card.querySelector('button').textContent, 'Got it');
    });
  }
  await t.test('Escape removes the card and its key listener', () => {
    const { win, doc } = page();
    win.__mivoDesktopTrayHint('data:image/png;base64,AAAA', 'mac');
    doc.dispatchEvent(new win.KeyboardEvent('keydown', { key: 'Enter' }));
    assert.ok(doc.getElementById('mivo-desktop-tray-hint'));
    doc.dispatchEvent(new win.KeyboardEvent('keydown', { key: 'Escape' }));
    assert.equal(doc.getElementById('mivo-desktop-tray-hint'), null);
    win.__mivoDesktopTrayHint('data:image/png;base64,AAAA', 'mac');
    assert.ok(doc.getElementById('mivo-desktop-tray-hint'), 'shown again on request');
  });
  await t.test('Got it removes the card', () => {
    const { win, doc } = page();
    win.__mivoDesktopTrayHint('data:image/png;base64,AAAA', 'mac');
    doc.querySelector('#mivo-desktop-tray-hint button').click();
    assert.equal(doc.getElementById('mivo-desktop-tray-hint'), null);
  });
});
