// Call audio on Linux against a PulseAudio server of the test's own: the
// capture alone (readiness and 100 ms chunks of a played tone, through a probe
// of the real backend).
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { buildDir } from './app_run.mjs';
import { startSoundServer, noServerEnv, skipSound } from './sound_server.mjs';

const probe = buildDir ? join(buildDir, 'tests', 'e2e', 'call_audio_probe') : null;
const skipProbe = !probe || !existsSync(probe) ? 'MIVO_BUILD_DIR has no call_audio_probe' : skipSound;

const readiness = (env) => JSON.parse(execFileSync(probe, ['readiness'], { env, encoding: 'utf8', timeout: 10000 }));

// Runs a capture of ms milliseconds; resolves with its JSON lines once it ends.
// onStarted runs when the stream is up.
function capture(env, ms, onStarted) {
  return new Promise((resolve, reject) => {
    const child = spawn(probe, ['capture', String(ms)], { env, stdio: ['ignore', 'pipe', 'inherit'] });
    const lines = [];
    let buffered = '';
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (d) => {
      buffered += d;
      let nl;
      while ((nl = buffered.indexOf('\n')) >= 0) {
        const line = JSON.parse(buffered.slice(0, nl));
        buffered = buffered.slice(nl + 1);
        lines.push(line);
        if (line.started) onStarted?.();
      }
    });
    const timer = setTimeout(() => child.kill('SIGKILL'), ms + 15000);
    child.on('error', reject);
    child.on('exit', (code) => {
      clearTimeout(timer);
      resolve({ code, lines });
    });
  });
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
    assert.deepEqual(lines[0], { started: true });
    assert.deepEqual(lines.at(-1), { stopped: true });
    const chunks = lines.filter((l) => 'samples' in l);
    for (const c of chunks) assert.deepEqual([c.samples, c.rate], [4800, 48000]);
    // The tone's level: half of full scale, and a sine's RMS is its peak over √2.
    const loud = chunks.filter((c) => c.peak > 12000);
    assert.ok(loud.length >= 10, `only ${loud.length} loud chunks: ${JSON.stringify(chunks.map((c) => c.peak))}`);
    for (const c of loud) {
      assert.ok(c.peak <= 16400, `peak ${c.peak}`);
      assert.ok(c.rms > 8000 && c.rms < 12000, `rms ${c.rms}`);
    }
  });
});
