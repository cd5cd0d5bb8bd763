// Send to EMR's desktop work on a real X server: the EMR window's own pixels as
// the JPEG the service gets (also while another window covers it), the text box
// under a located point through AT-SPI, the click and the focus it gives, the
// paste whose text the EMR fetches from us, and the screen lock of a session
// without a locker. The fixture shows a patient chart and reports its fields.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import path from 'node:path';
import { JsonLinesChild } from './json_lines.mjs';
import { have, startXSession } from './x_session.mjs';

const buildDir = process.env.MIVO_BUILD_DIR ?? path.resolve('build/e2e');
const bin = (name) => path.join(buildDir, 'tests/e2e', name);
const outDir = path.join(buildDir, 'tests/e2e');
const ready = existsSync(bin('x11_probe')) && existsSync(bin('emr_fixture')) && have('convert');
const opts = { skip: ready ? false : 'x11_probe, emr_fixture or ImageMagick missing' };

class Probe extends JsonLinesChild {
  constructor(env) { super(bin('x11_probe'), ['--gtk'], env, 'the probe'); }
  async call(cmd) {
    this.write(JSON.stringify(cmd));
    return this.next((m) => !('event' in m) && !('ready' in m), `answer to ${cmd.cmd}`);
  }
}

class Chart extends JsonLinesChild {
  constructor(env, args = ['--chart']) { super(bin('emr_fixture'), args, env, 'the chart'); }
  async chart() {
    this.write('chart');
    return this.next((m) => 'chart' in m, 'chart geometry');
  }
}

// The JPEG's pixels, decoded by ImageMagick: { width, height, rgb }.
function decode(file) {
  const size = execFileSync('identify', ['-format', '%w %h', file]).toString().split(' ').map(Number);
  const rgb = execFileSync('convert', [file, '-depth', '8', 'rgb:-'], { maxBuffer: 64 << 20 });
  return { width: size[0], height: size[1], rgb };
}

// Mean absolute difference of two pictures of one size, per channel (0-255).
function difference(a, b) {
  let sum = 0;
  for (let i = 0; i < a.rgb.length; i++) sum += Math.abs(a.rgb[i] - b.rgb[i]);
  return sum / a.rgb.length;
}

let session, probe, chart, chartXid, windowAt;

before(async () => {
  if (!ready) return;
  mkdirSync(outDir, { recursive: true });
  session = await startXSession();
  probe = new Probe(session.env);
  await probe.next((m) => 'ready' in m, 'probe');
  chart = new Chart(session.env);
  chartXid = (await chart.next((m) => 'ready' in m, 'chart window')).ready;
  windowAt = await (async () => {
    for (let i = 0; i < 100; i++) {
      const { windows } = await probe.call({ cmd: 'windows' });
      const w = windows.find((x) => x.number === chartXid);
      if (w) return w;
      await new Promise((r) => setTimeout(r, 50));
    }
    throw new Error('the chart window is not listed');
  })();
});

after(() => {
  for (const p of [probe, chart]) p?.stop();
  session?.stop();
});

test('the JPEG holds the chart\'s own pixels, also while another window covers it', opts, async () => {
  const open = path.join(outDir, 'send_fill_chart.jpg');
  const shot = await probe.call({ cmd: 'window_jpeg', window: chartXid, out: open });
  assert.deepEqual([shot.width, shot.height], [windowAt.width, windowAt.height]);
  const before = decode(open);
  assert.deepEqual([before.width, before.height], [shot.width, shot.height]);

  // A second window moved over the chart's fields.
  const cover = new Chart(session.env, []);
  try {
    await cover.next((m) => 'ready' in m, 'covering window');
    cover.write(`move ${windowAt.x + 40} ${windowAt.y + 60}`);
    await cover.next((m) => m.done === 'move', 'moved');
    await new Promise((r) => setTimeout(r, 400));
    const covered = path.join(outDir, 'send_fill_chart_covered.jpg');
    await probe.call({ cmd: 'window_jpeg', window: chartXid, out: covered });
    const after = decode(covered);
    assert.ok(difference(before, after) < 3, `the covered chart's picture is its own (difference ${difference(before, after)})`);
  } finally {
    cover.stop();
  }
});

test('a hidden window gives no picture', opts, async () => {
  const other = new Chart(session.env);
  try {
    const xid = (await other.next((m) => 'ready' in m, 'second chart')).ready;
    other.write('hide');
    await other.next((m) => m.done === 'hide', 'hidden');
    await new Promise((r) => setTimeout(r, 200));
    const r = await probe.call({ cmd: 'window_jpeg', window: xid, out: path.join(outDir, 'hidden.jpg') });
    assert.equal(r.error, 'The EMR window could not be read; make sure it is open and not minimized');
  } finally {
    other.stop();
  }
});

test('the located box is found, clicked, focused and pasted into; the EMR fetches the text', opts, async () => {
  const geometry = await chart.chart();
  const plan = geometry.chart.find((f) => f.key === 'plan');
  const pid = chart.child.pid;
  const x = windowAt.x + plan.x + 30, y = windowAt.y + plan.y + 20;
  const box = await probe.call({ cmd: 'text_box_at', pid, x, y });
  assert.equal(box.found, true, JSON.stringify(box));
  assert.equal(box.label, 'Plan');
  assert.equal(box.box.AXRole, 'AXTextArea');
  assert.equal(box.role_class, 'text');
  assert.equal((await probe.call({ cmd: 'text_box_at', pid: pid + 1, x, y })).found, false, 'another process\'s box is no box');

  // Nothing of the EMR is focused there yet: a click at a blind point is not ready.
  assert.equal((await probe.call({ cmd: 'fill_ready', pid, x, y })).pastes, false);
  assert.equal((await probe.call({ cmd: 'click', x, y })).ok, true);
  const focused = await (async () => {
    for (let i = 0; i < 60; i++) {
      const f = await probe.call({ cmd: 'fill_ready', pid, x, y });
      if (f.pastes) return f;
      await new Promise((r) => setTimeout(r, 50));
    }
    return probe.call({ cmd: 'fill_ready', pid, x, y });
  })();
  assert.equal(focused.pastes, true);
  assert.equal(focused.focused_label, 'Plan');

  const before = (await probe.call({ cmd: 'reads' })).reads;
  await probe.call({ cmd: 'clip_text', text: 'Rest and fluids.' });
  await probe.call({ cmd: 'keys', steps: [[55, true], [9, true], [9, false], [55, false]] });
  await chart.next((m) => m.field === 'plan' && m.text === 'Rest and fluids.', 'pasted plan');
  assert.ok((await probe.call({ cmd: 'reads' })).reads > before, 'the paste fetched the text from us');
});

test('a session without a screen locker counts as unlocked', opts, async () => {
  const lock = await probe.call({ cmd: 'lock' });
  assert.equal(lock.state, 'unknown');
  assert.equal(lock.counts_locked, false);
});
