// A desktop of its own for a test: an Xvfb display with the openbox window
// manager, so tests that move focus and grab keys do not meet another test's.
// It resolves once openbox manages the display.
//
//   const session = await startXSession();   // session.env has DISPLAY
//   ...; session.stop();
// Also: have(command) for the skip reasons, until(what, probe) to wait for a state,
// xdotool(env, ...args) for its trimmed output, pause(ms).
import { spawn, execFileSync } from 'node:child_process';

export const pause = (ms) => new Promise((r) => setTimeout(r, ms));

export function xdotool(env, ...args) {
  return execFileSync('xdotool', args, { env, stdio: ['ignore', 'pipe', 'pipe'], timeout: 10000 }).toString().trim();
}

export function have(cmd) {
  try {
    execFileSync('which', [cmd], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}

// Resolves with the first truthy answer of probe (a throw counts as none).
export async function until(what, probe, ms = 10000) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    try {
      last = probe();
      if (last) return last;
    } catch (e) {
      last = e.message;
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`${what} within ${ms} ms (last: ${last})`);
}

// openbox announces itself on the root window. Without xprop there is no asking:
// the tests go on and meet the window manager a little later.
async function waitForWindowManager(env, ms = 10000) {
  const end = Date.now() + ms;
  let last;
  while (Date.now() < end) {
    try {
      const root = execFileSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env, stdio: 'pipe', timeout: 10000 });
      if (root.toString().includes('window id')) return;
      last = root.toString().trim();
    } catch (e) {
      if (e.code === 'ENOENT') return;
      last = e.message;
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`openbox on the root window within ${ms} ms (last: ${last})`);
}

export async function startXSession({ screen = '1280x800x24' } = {}) {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', screen, '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const display = await new Promise((resolve, reject) => {
    let buf = '';
    xvfb.stdio[3].on('data', (d) => {
      buf += d;
      if (buf.includes('\n')) resolve(':' + buf.trim());
    });
    xvfb.on('exit', () => reject(new Error('Xvfb ended')));
  });
  const env = { ...process.env, DISPLAY: display, GDK_BACKEND: 'x11' };
  // Accessibility must reach the session bus for the AT-SPI checks.
  delete env.NO_AT_BRIDGE;
  const wm = spawn('openbox', ['--sm-disable'], { env, stdio: 'ignore' });
  const stop = () => {
    wm.kill('SIGTERM');
    xvfb.kill('SIGTERM');
  };
  try {
    await waitForWindowManager(env);
  } catch (e) {
    stop();
    throw e;
  }
  return { display, env, stop };
}

// A test body run on a desktop of its own, stopped after it: the body gets the
// session and the test's context.
export function inXSession(body) {
  return async (t) => {
    const session = await startXSession();
    try {
      await body(session, t);
    } finally {
      session.stop();
    }
  };
}
