// Call audio on Linux against a PulseAudio server of the test's own: the
// capture alone (readiness and 100 ms chunks of a played tone, through a probe
// of the real backend).
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { buildDir } from './app_run.mjs';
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
