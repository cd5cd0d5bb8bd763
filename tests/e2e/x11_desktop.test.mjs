// The X11 desktop on a real X server: an Xvfb of this test's own with openbox,
// a stand-in EMR window (emr_fixture) and the probe that drives the desktop.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { EmrFixture, JsonLinesChild } from './json_lines.mjs';
import { startXSession } from './x_session.mjs';

const buildDir = process.env.MIVO_BUILD_DIR ?? path.resolve('build/e2e');
const bin = (name) => path.join(buildDir, 'tests/e2e', name);
const haveBinaries = existsSync(bin('x11_probe')) && existsSync(bin('emr_fixture'));

// Command codes of the desktop interface (macOS virtual key codes).
const KEY = { command: 55, control: 59, option: 58, up: 126, down: 125, right: 124 };
const chord = (mod, key) => [[mod, true], [key, true], [key, false], [mod, false]];

class Probe extends JsonLinesChild {
  constructor(env, args = []) { super(bin('x11_probe'), args, env, 'the probe'); }
  async call(cmd) {
    this.write(JSON.stringify(cmd));
    return this.next((m) => !('event' in m) && !('ready' in m), `answer to ${cmd.cmd}`);
  }
}

const b64 = (s) => Buffer.from(s, 'utf8').toString('base64');
const unb64 = (s) => Buffer.from(s, 'base64').toString('utf8');

let session, fixture, probe, env, fixtureXid;

async function startFixture() {
  const f = new EmrFixture(bin('emr_fixture'), env);
  const ready = await f.next((m) => 'ready' in m, 'fixture window');
  return [f, ready.ready];
}

before(async () => {
  if (!haveBinaries) return;
  session = await startXSession();
  env = session.env;
  // The main probe is a GTK process with a main loop, as the application is.
  probe = new Probe(env, ['--gtk']);
  await probe.next((m) => 'ready' in m, 'probe');
  [fixture, fixtureXid] = await startFixture();
});

after(async () => {
  for (const p of [probe, fixture]) p?.stop();
  session?.stop();
});

const opts = { skip: haveBinaries ? false : 'x11_probe and emr_fixture are not built' };

async function waitFront(pid) {
  for (let i = 0; i < 100; i++) {
    const f = await probe.call({ cmd: 'front' });
    if (f.pid === pid) return f;
    await new Promise((r) => setTimeout(r, 50));
  }
  return probe.call({ cmd: 'front' });
}

async function focusedWhere(pred) {
  let f;
  for (let i = 0; i < 60; i++) {
    f = await probe.call({ cmd: 'focused' });
    if (pred(f)) return f;
    await new Promise((r) => setTimeout(r, 50));
  }
  return f;
}

test('the front application and the window list name the EMR window', opts, async () => {
  const front = await waitFront(fixture.child.pid);
  assert.equal(front.pid, fixture.child.pid);
  assert.equal(front.app.name, 'EMR Fixture');
  assert.equal(front.app.exe, 'emr_fixture');
  const { windows } = await probe.call({ cmd: 'windows' });
  const w = windows[0];
  assert.equal(w.number, fixtureXid, 'the front window comes first, numbered by its X window id');
  assert.equal(w.owner, 'EMR Fixture');
  assert.equal(w.title, 'Chart - Test Patient');
  assert.equal(w.pid, fixture.child.pid);
  assert.deepEqual([w.width, w.height, w.layer], [640, 420, 0]);
  assert.ok(w.x > 0 && w.y > 0);
  assert.deepEqual((await probe.call({ cmd: 'bundle', id: 'emr-fixture' })).pids, [fixture.child.pid],
    'a running copy is found by its application id');
  assert.deepEqual((await probe.call({ cmd: 'bundle', id: 'care.mivo.desktop' })).pids, []);
});

test('every facility answers granted on a working X server', opts, async () => {
  assert.deepEqual(await probe.call({ cmd: 'perm' }), { accessibility: true, input: true, screen: true, locked: false });
});

test('a Command-V chord pastes the pasteboard text into the focused field, read back through AT-SPI', opts, async () => {
  assert.equal((await probe.call({ cmd: 'keycode_for_char', ch: 'v' })).code, 9);
  assert.equal((await probe.call({ cmd: 'clip_text', text: 'Hello from MIVO' })).ok, true);
  assert.equal((await probe.call({ cmd: 'keys', steps: chord(KEY.command, 9) })).ok, true);
  const typed = await fixture.next((m) => m.field === 'first' && m.text === 'Hello from MIVO', 'pasted text');
  assert.ok(typed);
  const f = await focusedWhere((x) => x.AXValue === 'Hello from MIVO');
  assert.equal(f.AXRole, 'AXTextField');
  assert.equal(f.AXTitle, 'Chief complaint');
  assert.equal(f.pid, fixture.child.pid);
  assert.deepEqual(f.AXSelectedTextRange, [15, 0], 'the caret after the paste');
  assert.equal(f.same_again, true, 'the focused element found twice is the same element');
  assert.equal(f.same_as_parent, false);
  const cut = await probe.call({ cmd: 'focused', range: [6, 4], select: [0, 5] });
  assert.equal(cut.string_for_range, 'from');
  assert.deepEqual(cut.after_select, [0, 5]);
});

test('text written by us carries the password-manager hint and every UTF-8 text target', opts, async () => {
  await probe.call({ cmd: 'clip_text', text: 'secret note' });
  fixture.write('targets');
  const { text } = await fixture.next((m) => m.targets === 'list', 'targets');
  for (const t of ['UTF8_STRING', 'text/plain;charset=utf-8', 'x-kde-passwordManagerHint'])
    assert.ok(text.split(' ').includes(t), `${t} in ${text}`);
  fixture.write('target x-kde-passwordManagerHint');
  assert.equal((await fixture.next((m) => m.target === 'x-kde-passwordManagerHint', 'hint')).text, 'secret');
  fixture.write('target text/plain;charset=utf-8');
  assert.equal((await fixture.next((m) => m.target === 'text/plain;charset=utf-8', 'text')).text, 'secret note');
});

test('another application\'s clipboard is saved with its targets and comes back after our paste', opts, async () => {
  const before = (await probe.call({ cmd: 'count' })).count;
  fixture.write("copy Clinician's own text ✓");
  await fixture.next((m) => m.done === 'copy', 'copy');
  let saved;
  for (let i = 0; i < 40; i++) {
    saved = await probe.call({ cmd: 'clip_items' });
    if (saved.count > before && saved.items.length) break;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.ok(saved.count > before, 'a copy elsewhere moves the change count');
  assert.equal(saved.items.length, 1);
  const text = saved.items[0].find((p) => p.type === 'public.utf8-plain-text');
  assert.equal(unb64(text.b64), "Clinician's own text ✓");
  assert.ok(!saved.items[0].some((p) => p.type === 'org.nspasteboard.ConcealedType'));

  const ours = await probe.call({ cmd: 'clip_text', text: 'Plan: rest' });
  assert.equal((await probe.call({ cmd: 'count' })).count, ours.count, 'nothing else wrote since');
  fixture.write('clipboard');
  assert.equal((await fixture.next((m) => m.clipboard === 'text', 'clipboard')).text, 'Plan: rest');

  await probe.call({ cmd: 'clip_write', items: saved.items });
  fixture.write('clipboard');
  assert.equal((await fixture.next((m) => m.clipboard === 'text', 'clipboard')).text, "Clinician's own text ✓");
  const back = await probe.call({ cmd: 'clip_items' });
  assert.deepEqual(back.items[0].map((p) => p.type).sort(), saved.items[0].map((p) => p.type).sort());
});

test('ranges count UTF-16 units and the caret chords move to the start, the end and the line end', opts, async () => {
  fixture.write('focus 2');
  await fixture.next((m) => m.done === 'focus', 'focus');
  const note = 'a😀b\nsecond line';
  await probe.call({ cmd: 'clip_text', text: note });
  await probe.call({ cmd: 'keys', steps: chord(KEY.command, 9) });
  await fixture.next((m) => m.field === 'second' && m.text === note, 'pasted note');
  const f = await focusedWhere((x) => x.AXValue === note);
  assert.equal(f.AXRole, 'AXTextArea');
  assert.deepEqual(f.AXSelectedTextRange, [16, 0]);
  assert.equal((await probe.call({ cmd: 'focused', range: [1, 2] })).string_for_range, '😀');
  assert.deepEqual((await probe.call({ cmd: 'focused', range: [1, 1] })).string_for_range, { error: 'Failure' },
    'a cut inside the emoji');
  assert.deepEqual((await probe.call({ cmd: 'focused', range: [10, 7] })).string_for_range, { error: 'Failure' },
    'a range past the end');
  const cases = [
    ['Command+Up goes to the start', chord(KEY.command, KEY.up), [0, 0]],
    ['Command+Right goes to the end of the line', chord(KEY.command, KEY.right), [4, 0]],
    ['Command+Down goes to the end of the text', chord(KEY.command, KEY.down), [16, 0]],
  ];
  for (const [name, steps, range] of cases) {
    await probe.call({ cmd: 'keys', steps });
    const r = await focusedWhere((x) => JSON.stringify(x.AXSelectedTextRange) === JSON.stringify(range));
    assert.deepEqual(r.AXSelectedTextRange, range, name);
  }
  const at = await probe.call({ cmd: 'element_at', x: f.AXPosition[0] + 20, y: f.AXPosition[1] + 20 });
  assert.equal(at.AXRole, 'AXTextArea');
  assert.equal(at.is_focused, true, 'the element under the point is the focused field');
});

test('a hotkey another client holds is taken; ours reports press and release', opts, async () => {
  const other = new Probe(env);
  await other.next((m) => 'ready' in m, 'second probe');
  try {
    assert.deepEqual(await other.call({ cmd: 'hotkey', accel: 'Control+Alt+V' }), { ok: true });
    const taken = await probe.call({ cmd: 'hotkey', accel: 'Control+Alt+V' });
    assert.match(taken.error, /already taken by another application/);
    assert.equal((await probe.call({ cmd: 'is_hotkey', accel: 'Control+Alt+V' })).registered, false);
  } finally {
    await other.call({ cmd: 'quit' });
    other.stop();
  }
  let mine;
  for (let i = 0; i < 40; i++) {
    mine = await probe.call({ cmd: 'hotkey', accel: 'Control+Alt+V' });
    if (mine.ok) break;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.deepEqual(mine, { ok: true });
  assert.equal((await probe.call({ cmd: 'is_hotkey', accel: 'Ctrl+Option+V' })).registered, true);
  assert.match((await probe.call({ cmd: 'hotkey', accel: 'Ctrl+Alt+KeyV' })).error, /already registered/);
  await probe.call({
    cmd: 'keys',
    steps: [[KEY.control, true], [KEY.option, true], [9, true], [9, false], [KEY.option, false], [KEY.control, false]],
  });
  const pressed = await probe.next((m) => m.event === 'hotkey', 'press');
  const released = await probe.next((m) => m.event === 'hotkey', 'release');
  assert.deepEqual([pressed.state, released.state], ['pressed', 'released']);
  assert.equal(pressed.accel, 'Control+Alt+V');
  assert.deepEqual(await probe.call({ cmd: 'unhotkey', accel: 'Control+Alt+V' }), { ok: true });
  assert.match((await probe.call({ cmd: 'hotkey', accel: 'Control+Alt+Nope' })).error, /unknown key "Nope"/);
});

test('the shell\'s shortcuts call their handler on the main loop\'s thread', opts, async () => {
  assert.deepEqual(await probe.call({ cmd: 'shortcut', accel: 'Control+Alt+H' }), { ok: true });
  const H = 0x04;
  await probe.call({
    cmd: 'keys',
    steps: [[KEY.control, true], [KEY.option, true], [H, true], [H, false], [KEY.option, false], [KEY.control, false]],
  });
  const pressed = await probe.next((m) => m.event === 'shortcut', 'shortcut press');
  const released = await probe.next((m) => m.event === 'shortcut', 'shortcut release');
  assert.deepEqual(pressed, { event: 'shortcut', accel: 'Control+Alt+H', state: 'pressed', on_main: true });
  assert.equal(released.state, 'released');
  assert.equal(released.on_main, true);
});

test('the EMR window\'s image has its size and its pixels', opts, async () => {
  const out = path.join(buildDir, 'tests/e2e/emr_fixture_window.ppm');
  mkdirSync(path.dirname(out), { recursive: true });
  const img = await probe.call({ cmd: 'image', window: fixtureXid, out });
  assert.deepEqual([img.width, img.height], [640, 420]);
  assert.ok(img.nonblack > 640 * 420 / 2, 'most of the window is drawn');
  assert.deepEqual(await probe.call({ cmd: 'image', window: 12345 }), { error: 'no image' });
});

test('a held Esc reads as held, and as released once it is up', opts, async () => {
  const ESC = 53;
  assert.equal((await probe.call({ cmd: 'held', code: ESC })).v, false);
  execFileSync('xdotool', ['keydown', 'Escape'], { env });
  try {
    assert.equal((await probe.call({ cmd: 'held', code: ESC })).v, true);
  } finally {
    execFileSync('xdotool', ['keyup', 'Escape'], { env });
  }
  assert.equal((await probe.call({ cmd: 'held', code: ESC })).v, false);
});

test('activation brings the other application back to the front', opts, async () => {
  const [second] = await startFixture();
  try {
    assert.equal((await waitFront(second.child.pid)).pid, second.child.pid);
    assert.deepEqual(await probe.call({ cmd: 'activate', pid: fixture.child.pid }), { ok: true });
    assert.equal((await waitFront(fixture.child.pid)).pid, fixture.child.pid);
    assert.deepEqual(await probe.call({ cmd: 'activate', pid: 999999 }), { ok: false });
  } finally {
    second.stop();
  }
});
