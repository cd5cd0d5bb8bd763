// A PulseAudio server of the test's own: a user daemon with a private runtime
// folder and a null sink as its default output, started and stopped by its PID.
// Programs reach it through server.env (PULSE_SERVER and the runtime folder).
//
//   const server = await startSoundServer();
//   const play = server.playTone({ seconds: 3 });  await play.done;
//   await server.stop();
// Also: toneWav(...) writes a mono 16-bit WAV file; noServerEnv() points the
// client at a server that does not exist.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { have, until } from './x_session.mjs';

export const SINK = 'mivo_call';
export const skipSound = !have('pulseaudio') || !have('paplay') || !have('pactl') ? 'no pulseaudio, paplay or pactl' : false;

// A sine tone as a WAV file: mono, 16-bit little-endian.
export function toneWav(path, { seconds = 2, rate = 48000, hz = 440, amplitude = 0.5 } = {}) {
  const n = Math.round(seconds * rate);
  const data = Buffer.alloc(n * 2);
  for (let i = 0; i < n; i++) data.writeInt16LE(Math.round(amplitude * 32767 * Math.sin((2 * Math.PI * hz * i) / rate)), i * 2);
  const head = Buffer.alloc(44);
  head.write('RIFF', 0);
  head.writeUInt32LE(36 + data.length, 4);
  head.write('WAVE', 8);
  head.write('fmt ', 12);
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20); // PCM
  head.writeUInt16LE(1, 22); // mono
  head.writeUInt32LE(rate, 24);
  head.writeUInt32LE(rate * 2, 28);
  head.writeUInt16LE(2, 32);
  head.writeUInt16LE(16, 34);
  head.write('data', 36);
  head.writeUInt32LE(data.length, 40);
  writeFileSync(path, Buffer.concat([head, data]));
  return path;
}

// A client environment whose server is a socket nobody listens on.
export function noServerEnv(baseEnv = process.env) {
  const dir = mkdtempSync(join(tmpdir(), 'mivo-nosound-'));
  return { ...baseEnv, PULSE_SERVER: `unix:${join(dir, 'native')}`, PULSE_RUNTIME_PATH: dir };
}

// With sink false the server has no output at all.
export async function startSoundServer({ sink = true } = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'mivo-sound-'));
  const runtime = join(dir, 'runtime');
  mkdirSync(join(runtime, 'pulse'), { recursive: true, mode: 0o700 });
  mkdirSync(join(dir, 'home'), { mode: 0o700 });
  const socket = join(runtime, 'pulse', 'native');
  const env = {
    ...process.env,
    HOME: join(dir, 'home'),
    XDG_RUNTIME_DIR: runtime,
    PULSE_RUNTIME_PATH: join(runtime, 'pulse'),
    PULSE_SERVER: `unix:${socket}`,
  };
  // No session bus (none found, none launched): each test's server stays its own.
  const daemonEnv = { ...env, DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(dir, 'no-bus')}` };
  delete daemonEnv.DISPLAY;
  // No configuration file, no idle exit, no session bus: only the modules named.
  const daemon = spawn(
    'pulseaudio',
    [
      '-n',
      '--daemonize=no',
      '--exit-idle-time=-1',
      '--use-pid-file=no',
      '--log-target=stderr',
      '-L',
      `module-native-protocol-unix socket=${socket}`,
      ...(sink ? ['-L', `module-null-sink sink_name=${SINK} rate=48000 channels=2`] : []),
    ],
    { env: daemonEnv, stdio: ['ignore', 'ignore', 'pipe'] },
  );
  let log = '';
  daemon.stderr.setEncoding('utf8');
  daemon.stderr.on('data', (d) => (log += d));
  let exited = false;
  daemon.on('exit', () => (exited = true));
  const info = () => execFileSync('pactl', ['info'], { env, encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  try {
    await until('the sound server answers', () => {
      if (exited) throw new Error(`pulseaudio ended: ${log}`);
      const text = info();
      return sink ? text.includes(`Default Sink: ${SINK}`) : text.includes('Server Name');
    });
  } catch (e) {
    if (!exited) daemon.kill('SIGKILL');
    rmSync(dir, { recursive: true, force: true });
    throw e;
  }
  const players = new Set();
  return {
    env,
    pid: daemon.pid,
    log: () => log,
    // Plays a tone into the null sink with paplay; done resolves when it ends.
    playTone(options = {}) {
      const wav = toneWav(join(dir, `tone-${players.size}.wav`), options);
      const child = spawn('paplay', [`--device=${SINK}`, wav], { env, stdio: 'ignore' });
      players.add(child);
      const done = new Promise((resolve) =>
        child.on('exit', (code) => {
          players.delete(child);
          resolve(code);
        }),
      );
      return { pid: child.pid, done, stop: () => child.kill('SIGTERM') };
    },
    async stop() {
      for (const p of players) p.kill('SIGTERM');
      if (!exited) {
        const gone = new Promise((r) => daemon.on('exit', r));
        process.kill(daemon.pid, 'SIGTERM');
        const timer = setTimeout(() => !exited && process.kill(daemon.pid, 'SIGKILL'), 3000);
        await gone;
        clearTimeout(timer);
      }
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
