// Send to EMR's desktop work on a real X server: the EMR window's own pixels as
// the JPEG the service gets (also while another window covers it), the text box
// under a located point through AT-SPI, the click and the focus it gives, the
// paste whose text the EMR fetches from us, and the screen lock of a session
// without a locker. The fixture shows a patient chart and reports its fields.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { JsonLinesChild } from './json_lines.mjs';
import { have, startXSession, xdotool } from './x_session.mjs';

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

test('the chart\'s document address is read through AT-SPI and follows the chart', opts, async () => {
  const pid = chart.child.pid;
  assert.equal((await probe.call({ cmd: 'document', pid })).document, 'file:///charts/ada-moss');
  chart.write('document file:///charts/ada-moss/2');
  await chart.next((m) => m.done === 'document', 'document changed');
  assert.equal((await probe.call({ cmd: 'document', pid })).document, 'file:///charts/ada-moss/2');
  assert.equal((await probe.call({ cmd: 'document', pid: pid + 1 })).document, null, 'no such application');
});

test('a session without a screen locker counts as unlocked', opts, async () => {
  const lock = await probe.call({ cmd: 'lock' });
  assert.equal(lock.state, 'unknown');
  assert.equal(lock.counts_locked, false);
});

// ---- The whole road: the application, the fake web app and service, the chart.

const VISIT = 'visit_e2e_fill1';
const NOTE = 'Subjective: cough for a week\nObjective: dry cough, no fever\nPlan: rest, fluids and a review in two weeks';
const APPROVED = { account: 'acct-e2e', app: 'emr fixture', name: 'EMR Fixture', host: null, browser: false };

let road;  // { service, webapp, env, session }

async function startRoad() {
  const { startFakeWebApp } = await import('../fake/webapp.mjs');
  const { createFakeService } = await import('../fake/service.mjs');
  const s = await startXSession();
  const service = createFakeService();
  const webapp = await startFakeWebApp({ service });
  webapp.home = `/visits/${VISIT}`;
  service.data.visitDetails[VISIT] = { status: 'Ready', result: NOTE };
  // The page engine's account replaces the stand-in once it is read: the same
  // id, so the stored approval holds whichever comes first.
  service.data.me.public_id = APPROVED.account;
  return { session: s, env: s.env, service, webapp };
}

const appRun = await import('./app_run.mjs');
const roadSkip = appRun.skipApp || (!ready ? 'x11_probe, emr_fixture or ImageMagick missing' : false) ||
  (['xdotool', 'import'].find((c) => !have(c)) ?? false);

const xdo = xdotool;

// The service's locate answer from the chart's own report of its fields, scaled
// to the picture it received; change(target) may move a field.
function locateFrom(geometry, body, change = () => {}) {
  const sx = body.width / geometry.width, sy = body.height / geometry.height;
  const targets = body.sections.map((s) => {
    const f = geometry.chart.find((c) => c.key === s.key);
    if (!f) return { key: s.key, action: 'copy', reason: 'NOT_FOUND', kind: 'not_text', hasExistingText: false, confidence: 0 };
    const box = { x: f.x * sx, y: f.y * sy, width: f.width * sx, height: f.height * sy };
    const t = { key: s.key, action: 'paste', reason: null, fieldLabel: f.label, kind: f.multi ? 'multi_line' : 'single_line',
      box, click: { x: box.x + 12 * sx, y: box.y + 10 * sy }, hasExistingText: f.text.length > 0, confidence: 0.93 };
    change(t);
    return t;
  });
  return { decision: 'proceed', stops: [], layout: 'separate_fields', durationMs: 5,
    match: { name: 'match', dateOfBirth: 'match', healthCard: 'unknown' },
    patient: { name: 'Ada Moss', dateOfBirth: '1980-03-12', healthCard: null, confidence: 0.9 }, targets };
}

async function sendOnce(t, { change, beforeAnswer } = {}) {
  const config = mkdtempSync(path.join(tmpdir(), 'mivo-fill-config-'));
  mkdirSync(path.join(config, 'ai.mivo.desktop'), { recursive: true });
  writeFileSync(path.join(config, 'ai.mivo.desktop', 'settings.json'),
    JSON.stringify({ version: 1, emr: { enabled: true, approved: [APPROVED] }, dictation: { onboarded: true } }));
  const env = road.env;
  const fixture = new Chart(env);
  const { ready: xid } = await fixture.next((m) => 'ready' in m, 'chart window');
  let received = null;
  road.service.data.locate = async (body) => {
    received = body;
    const geometry = await fixture.chart();
    if (beforeAnswer) await beforeAnswer(fixture);
    return locateFrom(geometry, body, change);
  };
  road.service.data.verify = async (body) => {
    const geometry = await fixture.chart();
    return { results: body.checks.map((c) => ({ key: c.key, landed: geometry.chart.some((f) => f.text.includes(c.snippet)) })) };
  };
  const run = appRun.launchApp(road.webapp, {
    DISPLAY: env.DISPLAY, GDK_BACKEND: 'x11', XDG_CONFIG_HOME: config,
    MIVO_TEST_WATCHDOG_SCALE: '1', MIVO_TEST_ACCOUNT: 'acct-e2e',
  });
  const done = async () => {
    await run.stop();
    fixture.stop();
    rmSync(config, { recursive: true, force: true });
  };
  try {
    await run.waitFor(/hotkeys registered \(0 taken by another app\)/, 40000);
    await run.waitFor(/page finished: https:\/\/app\.mivo\.test\//, 40000);
    await run.waitFor(/startup: Send to EMR window built/, 40000);
    fixture.write('copy clinician clipboard');
    await fixture.next((m) => m.done === 'copy', 'copied');
    xdo(env, 'windowactivate', '--sync', String(xid));
    fixture.write('focus 1');
    await fixture.next((m) => m.done === 'focus', 'focus');
    xdo(env, 'key', '--clearmodifiers', 'ctrl+alt+e');
    return { run, fixture, xid, received: () => received, done };
  } catch (e) {
    await done();
    throw e;
  }
}

// The card's primary button (bottom right), clicked until the run goes on
// (the card's page may still be drawing when it first shows).
async function answerYes(env, run, next) {
  for (let attempt = 0; attempt < 8; attempt++) {
    let asked = null;
    try {
      const id = xdo(env, 'search', '--onlyvisible', '--name', '^MIVO Send to EMR$').split('\n')[0];
      // The question card grows from the working card: click once its size holds.
      let g = xdo(env, 'getwindowgeometry', '--shell', id);
      for (let i = 0; i < 10; i++) {
        await new Promise((r) => setTimeout(r, 300));
        const now = xdo(env, 'getwindowgeometry', '--shell', id);
        if (now === g) break;
        g = now;
      }
      const get = (k) => Number(new RegExp(`^${k}=(\\d+)`, 'm').exec(g)[1]);
      // Off the button first: a synced move to where the pointer already is never ends.
      xdo(env, 'mousemove', '0', '0');
      xdo(env, 'mousemove', '--sync', String(get('X') + get('WIDTH') - 72), String(get('Y') + get('HEIGHT') - 42));
      xdo(env, 'click', '1');
      asked = { id, g };
    } catch {}
    try {
      await run.waitFor(next, 2500);
      return;
    } catch {}
    // Once the card has left the question, another click would land on the
    // working card's own button: wait for the run instead.
    try {
      if (asked && xdo(env, 'getwindowgeometry', '--shell', asked.id) !== asked.g) break;
    } catch {}
  }
  await run.waitFor(next, 30000);
}

const roadOpts = { skip: roadSkip };

test('Send to EMR fills every field of the chart, bottom first, checks them and gives the clipboard back', roadOpts, async (t) => {
  road ??= await startRoad();
  const r = await sendOnce(t);
  try {
    await r.run.waitFor(/emr: locate proceed/, 30000);
    const body = r.received();
    assert.deepEqual(body.sections.map((s) => s.key), ['subjective', 'objective', 'plan']);
    const jpeg = path.join(outDir, 'send_fill_received.jpg');
    writeFileSync(jpeg, Buffer.from(body.image, 'base64'));
    assert.deepEqual([decode(jpeg).width, decode(jpeg).height], [body.width, body.height]);
    // No patient was confirmed for this note: the card asks before anything is pasted.
    await answerYes(road.env, r.run, /emr: \[plan\] plan: box label plan/);
    await r.run.waitFor(/emr: done, 3\/3 verified/, 40000);
    const order = r.run.lines.filter((l) => /emr: \[[a-z-]+\] fill: pasted/.test(l)).map((l) => /emr: \[([a-z-]+)\]/.exec(l)[1]);
    assert.deepEqual(order, ['plan', 'objective', 'subjective'], 'the lowest box first');
    const geometry = await r.fixture.chart();
    const text = Object.fromEntries(geometry.chart.map((f) => [f.key, f.text]));
    assert.equal(text.subjective, 'cough for a week');
    assert.equal(text.objective, 'dry cough, no fever');
    assert.equal(text.plan, 'rest, fluids and a review in two weeks');
    assert.equal(await (async () => { r.fixture.write('clipboard'); return (await r.fixture.next((m) => m.clipboard === 'text', 'clipboard')).text; })(),
      'clinician clipboard');
    await new Promise((res) => setTimeout(res, 800));
    assert.ok(appRun.screenshot('send-to-emr-filled', road.env));
  } finally {
    await r.done();
  }
});

test('a field placed outside its box becomes a copy row; nothing goes into it', roadOpts, async (t) => {
  road ??= await startRoad();
  const r = await sendOnce(t, { change: (tg) => { if (tg.key === 'objective') tg.click = { x: tg.box.x - 8, y: tg.box.y - 8 }; } });
  try {
    await r.run.waitFor(/emr: locate proceed/, 30000);
    await answerYes(road.env, r.run, /emr: plan 2 field\(s\) for 3 section\(s\)/);
    await r.run.waitFor(/emr: done, 2\/3 verified/, 40000);
    await r.run.waitFor(/emr: \[objective\] result: copy/);
    const geometry = await r.fixture.chart();
    assert.equal(geometry.chart.find((f) => f.key === 'objective').text, '');
  } finally {
    await r.done();
  }
});

test('a chart switched to another patient between the screenshot and the fill gets nothing', roadOpts, async (t) => {
  road ??= await startRoad();
  const switches = [
    { name: 'another patient, another title', command: 'patient Bob Stone|1970-01-01', done: 'patient',
      log: /emr: the window's title changed since the screenshot; nothing pasted/ },
    { name: 'another chart document under the same title', command: 'document file:///charts/bob-stone', done: 'document',
      log: /emr: the chart's document changed since the screenshot; nothing pasted/ },
  ];
  for (const s of switches) {
    const r = await sendOnce(t, {
      beforeAnswer: async (fixture) => {
        fixture.write(s.command);
        await fixture.next((m) => m.done === s.done, s.name);
      },
    });
    try {
      await r.run.waitFor(/emr: locate proceed/, 30000);
      await answerYes(road.env, r.run, s.log);
      const geometry = await r.fixture.chart();
      assert.ok(geometry.chart.every((f) => f.text === ''), `${s.name}: ${JSON.stringify(geometry.chart)}`);
      assert.equal(r.run.count(/fill: pasted/), 0, s.name);
    } finally {
      await r.done();
    }
  }
});

after(async () => {
  await road?.webapp?.close();
  road?.session?.stop();
});
