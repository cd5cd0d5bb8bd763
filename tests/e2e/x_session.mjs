// A desktop of its own for a test: an Xvfb display with the openbox window
// manager, so tests that move focus and grab keys do not meet another test's.
//
//   const session = await startXSession();   // session.env has DISPLAY
//   ...; session.stop();
import { spawn } from 'node:child_process';

export async function startXSession() {
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'], {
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
  return {
    display,
    env,
    stop() {
      wm.kill('SIGTERM');
      xvfb.kill('SIGTERM');
    },
  };
}
