// Call audio on Linux against a PulseAudio server of the test's own: the
// capture alone (readiness and 100 ms chunks of a played tone, through a probe
// of the real backend), then the real program: a virtual visit started from the
// visit bar streams the tone to the page engine, which mixes it into what the
// fake web app's visit object records; without a server the bar says call audio
// is unavailable and an in-person visit still records. Test builds print each
// chunk sent ("[mivo-test] call audio chunk {id} {rate} {samples} {peak}").
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { appendFileSync, existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { buildDir, have, launchApp, screenshot, settle, skipApp, until } from './app_run.mjs';
import { inXSession } from './x_session.mjs';
import { createFakeService } from '../fake/service.mjs';
import { startFakeWebApp } from '../fake/webapp.mjs';
import { JsonLinesChild } from './json_lines.mjs';
import { startSoundServer, noServerEnv, skipSound } from './sound_server.mjs';

const probe = buildDir ? join(buildDir, 'tests', 'e2e', 'call_audio_probe') : null;
const skipProbe = !probe || !existsSync(probe) ? 'MIVO_BUILD_DIR has no call_audio_probe' : skipSound;

const readiness = (env) => JSON.parse(execFileSync(probe, ['readiness'], { env, encoding: 'utf8', timeout: 10000 }));

// Runs a capture of ms milliseconds; onStarted runs once the stream is up.
// Resolves with the exit code and the chunk lines.
async function capture(env, ms, onStarted) {
  const child = new JsonLinesChild(probe, ['capture', String(ms)], env, 'the capture probe');
  const exited = new Promise((resolve) => child.child.on('exit', resolve));
  await child.next((m) => m.started, 'a started stream');
  onStarted();
  await child.next((m) => m.stopped, 'a stopped stream', ms + 10000);
  return { code: await exited, lines: child.lines };
}

describe('the Linux call-audio capture', { skip: skipProbe }, () => {
  let server;
  before(async () => {
    server = await startSoundServer();
  });
  after(async () => {
    await server?.stop();
  });

  test('is ready with a sound server whose default output has a monitor', () => {
    assert.deepEqual(readiness(server.env), { readiness: 0, missing: '' });
  });

  test('is unsupported, naming what is missing, without a server or without an output', async () => {
    const none = readiness(noServerEnv());
    assert.equal(none.readiness, 3);
    assert.match(none.missing, /^no PulseAudio or PipeWire sound server answers \(.+\)$/);
    const bare = await startSoundServer({ sink: false });
    try {
      assert.deepEqual(readiness(bare.env), { readiness: 3, missing: 'the sound server has no default output' });
    } finally {
      await bare.stop();
    }
  });

  test('records a tone played into the default output as 100 ms chunks of 16-bit mono', async () => {
    let play;
    const { code, lines } = await capture(server.env, 4500, () => {
      play = server.playTone({ seconds: 2, hz: 440, amplitude: 0.5 });
    });
    assert.equal(code, 0, JSON.stringify(lines));
    assert.equal(await play.done, 0);
    const chunks = lines.filter((l) => 'samples' in l);
    assert.equal(chunks.length, lines.length, JSON.stringify(lines));
    for (const c of chunks) assert.deepEqual([c.samples, c.rate], [4800, 48000]);
    // The tone's level: half of full scale, and a sine's RMS is its peak over √2.
    const loud = chunks.filter((c) => c.peak > 12000);
    assert.ok(loud.length >= 10, `only ${loud.length} loud chunks: ${JSON.stringify(chunks.map((c) => c.peak))}`);
    for (const c of loud) {
      assert.ok(c.peak <= 16400, `peak ${c.peak}`);
      assert.ok(c.rms > 8000 && c.rms < 12000, `rms ${c.rms}`);
    }
  });

  test('is told when the sound server goes away during a capture', async () => {
    const doomed = await startSoundServer();
    let stopping;
    const { code, lines } = await capture(doomed.env, 10000, () => {
      stopping = doomed.stop();
    });
    await stopping;
    assert.equal(code, 0);
    const stop = lines.find((l) => 'systemStopped' in l);
    assert.ok(stop && Number.isInteger(stop.systemStopped), JSON.stringify(lines));
  });
});

// ---------------------------------------------------------------- the program

const skipVisit =
  skipApp ||
  skipSound ||
  (['Xvfb', 'openbox', 'xdotool', 'import'].find((c) => !have(c)) ?? false);
const CHUNK = /\[mivo-test\] call audio chunk (\d+) (\d+) (\d+) (\d+)$/;

describe('call audio in a visit', { skip: skipVisit }, () => {
  let webapp;
  before(async () => {
    // Visits and dictation on for the account; the settings choose the visit bar.
    const service = createFakeService();
    service.data.me.earlyAccess.push('desktop-visit');
    webapp = await startFakeWebApp({ service });
  });
  after(async () => {
    await webapp?.close();
  });

  // The program with its bar driven through the test's control file.
  function launch(env, sound) {
    const dir = mkdtempSync(join(tmpdir(), 'mivo-control-'));
    const control = join(dir, 'control');
    writeFileSync(control, '');
    const config = join(dir, 'config');
    mkdirSync(join(config, 'ai.mivo.desktop'), { recursive: true });
    writeFileSync(join(config, 'ai.mivo.desktop', 'settings.json'), JSON.stringify({ dictation: { bar: 'visit', onboarded: true } }));
    const run = launchApp(webapp, {
      XDG_CONFIG_HOME: config,
      MIVO_TEST_PTT: '1',
      DISPLAY: env.DISPLAY,
      GDK_BACKEND: 'x11',
      MIVO_TEST_CONTROL: control,
      MIVO_TEST_CALL_AUDIO: '1',
      PULSE_SERVER: sound.PULSE_SERVER,
      PULSE_RUNTIME_PATH: sound.PULSE_RUNTIME_PATH,
    });
    // Appends a line and waits for its answer; a click that found nothing is
    // tried again for a while (the bar may still be drawing).
    let sent = 0;
    run.control = async (line, tries = 20) => {
      for (let i = 1; ; i++) {
        appendFileSync(control, line + '\n');
        const mine = ++sent;
        const ack = await until(`control ${line}`, () => run.lines.filter((l) => l.includes('[mivo-test] control'))[mine - 1]);
        if (!ack.includes('control failed')) return;
        if (i >= tries) throw new Error(ack);
        await settle(300);
      }
    };
    const stop = run.stop;
    run.stop = async () => {
      await stop();
      rmSync(dir, { recursive: true, force: true });
    };
    return run;
  }

  // Waits for visit mode, then opens the visit bar with the dictation box key
  // and picks the visit type.
  async function openVisitBar(env, run, type) {
    await run.waitFor(/visit mode on for this account/, 30000);
    execFileSync('xdotool', ['key', '--clearmodifiers', 'ctrl+alt+h'], { env });
    await run.control('click #vrow .vchip[data-menu="audio"]');
    await run.control(`click #vmenu-items [data-value="${type}"]`);
    await run.waitFor(new RegExp(`visit type: ${type}`));
  }

  test('a virtual visit streams the call to the page engine until it stops', inXSession(async (session) => {
    webapp.visitLog.length = 0;
    const server = await startSoundServer();
    const run = launch(session.env, server.env);
    try {
      await openVisitBar(session.env, run, 'virtual');
      await run.control('click #vrow .start');
      await run.waitFor(/visit: start$/);
      await run.waitFor(/visit: call audio on$/);
      await until('the page records', () => webapp.visitCalls('recording').length > 0, 20000);
      const before = webapp.visitLog.length;
      const play = server.playTone({ seconds: 3, hz: 440, amplitude: 0.5 });
      assert.equal(await play.done, 0);
      await until('the tone in the chunks', () => run.lines.filter((l) => CHUNK.test(l) && Number(CHUNK.exec(l)[4]) > 12000).length >= 20, 15000);
      screenshot('call-audio-recording', session.env);

      const chunks = run.lines.filter((l) => CHUNK.test(l)).map((l) => CHUNK.exec(l).slice(1).map(Number));
      for (const [id, rate, samples] of chunks) assert.deepEqual([id, rate, samples], [1, 48000, 4800]);
      // What the page recorded holds the call's tone: its level rose while it played.
      await until('a level after the tone', () => webapp.visitLog.slice(before).filter((r) => r.op === 'level').length >= 3, 10000);
      const peaks = webapp.visitLog.slice(before).filter((r) => r.op === 'level').map((r) => r.peak);
      assert.ok(Math.max(...peaks) > 0.3, `recorded peaks ${JSON.stringify(peaks)}`);

      await run.control('click [data-action="visitStop"]');
      await run.waitFor(/visit: stop$/);
      const stop = await until('the page stopped', () => webapp.visitCalls('stop')[0], 20000);
      assert.ok(stop.samples > 0 && stop.peak > 0.3, JSON.stringify(stop));
      // The capture ends with the visit: no chunk after the stop.
      const atStop = run.count(CHUNK);
      await settle(1500);
      assert.equal(run.count(CHUNK), atStop);
      assert.equal(run.count(/visit: call audio (stopped|did not start)/), 0);
    } finally {
      await run.stop();
      await server.stop();
    }
  }));

  test('without a sound server the bar says so and an in-person visit still records', inXSession(async (session) => {
    webapp.visitLog.length = 0;
    const run = launch(session.env, noServerEnv());
    try {
      await openVisitBar(session.env, run, 'virtual');
      await run.waitFor(/visit: call audio unavailable: no PulseAudio or PipeWire sound server answers/);
      await settle(2500);
      screenshot('call-audio-unsupported', session.env);
      await run.control(`click #vmenu-items [data-value="inPerson"]`);
      await run.waitFor(/visit type: inPerson/);
      await run.control('click #vrow .start');
      await run.waitFor(/visit: start$/);
      await until('the page records', () => webapp.visitCalls('recording').length > 0, 20000);
      await settle(2000);
      await run.control('click [data-action="visitStop"]');
      const stop = await until('the page stopped', () => webapp.visitCalls('stop')[0], 20000);
      assert.ok(stop.samples > 0, JSON.stringify(stop));
      assert.equal(run.count(CHUNK), 0);
      assert.equal(run.count(/visit: call audio on/), 0);
    } finally {
      await run.stop();
    }
  }));
});
