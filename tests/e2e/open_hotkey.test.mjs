// The Open hotkey on a real X server with a window manager: pressed while the main
// window is in front it hides the window, pressed again it brings it back. While
// the key is down the hotkey's grab holds the keyboard, so only the window
// manager's active window tells that the main window is in front.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { startFakeWebApp } from '../fake/webapp.mjs';
import { have, startXSession, until } from './x_session.mjs';
import { launchApp, screenshot, settle, skipApp } from './app_run.mjs';

const skip = skipApp || (['Xvfb', 'openbox', 'xdotool', 'xprop'].find((c) => !have(c)) ?? false);

let session, webapp, env;
const x = (cmd, args) =>
  execFileSync(cmd, args, { env, stdio: ['ignore', 'pipe', 'pipe'], timeout: 10000 }).toString().trim();

// The main window's X id while it is mapped, or null.
function visibleMain() {
  try {
    return x('xdotool', ['search', '--onlyvisible', '--name', '^MIVO$']).split('\n')[0] || null;
  } catch {
    return null; // xdotool answers 1 when nothing matches
  }
}
const activeWindow = () => {
  try {
    return x('xdotool', ['getactivewindow']);
  } catch {
    return null;
  }
};

before(async () => {
  if (skip) return;
  session = await startXSession();
  env = session.env;
  webapp = await startFakeWebApp();
});

after(async () => {
  await webapp?.close();
  session?.stop();
});

test('the Open hotkey hides the main window in front and brings it back', { skip }, async () => {
  webapp.mode = 'ok';
  webapp.home = null;
  const run = launchApp(webapp, { DISPLAY: env.DISPLAY, GDK_BACKEND: 'x11', MIVO_TEST_WATCHDOG_SCALE: '1' });
  try {
    await run.waitFor(/hotkeys registered \(0 taken by another app\)/);
    await run.waitFor(/page finished: https:\/\/app\.mivo\.test/);
    const main = await until('the main window mapped', visibleMain);
    x('xdotool', ['windowactivate', '--sync', main]);
    await until('the main window in front', () => activeWindow() === main);

    x('xdotool', ['key', '--clearmodifiers', 'ctrl+alt+r']);
    await until('the main window hidden', () => visibleMain() === null);

    x('xdotool', ['key', '--clearmodifiers', 'ctrl+alt+r']);
    const back = await until('the main window shown again', visibleMain);
    assert.equal(back, main, 'the same window comes back');
    await until('the main window in front again', () => activeWindow() === main);
    await settle(800); // time to paint the page again
    screenshot('open-hotkey-shown', env);
    assert.equal(run.count(/could not open the MIVO window/), 0, run.lines.join('\n'));
  } finally {
    await run.stop();
  }
});
