// The push-to-talk key through the real application on a real X server (an
// Xvfb of this test's own with openbox): XTest presses of right Alt, with Space
// and other keys in between, reach the key state machine as key events and
// become dictation steps, in order; a layout that moves the key still works;
// and a chord as the push-to-talk key held for a second is one press and one
// release. The test build prints "[mivo-test] ptt key {code}" for each key event
// and "[mivo-test] ptt step {step} {id}" for each step (MIVO_TEST_PTT=1).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { inXSession, pause, xdotool } from './x_session.mjs';
import { have, launchApp, screenshot, skipApp, useFakeWebApp } from './app_run.mjs';

const skip = skipApp || (['Xvfb', 'openbox', 'xdotool', 'setxkbmap'].find((c) => !have(c)) ?? false);

let env;
const x = (...args) => xdotool(env, ...args);

// The engine reports an account with dictation on; a stopped dictation stays
// finishing while the realtime service never gets ready.
const fake = useFakeWebApp(skip, { dictation: true });

// Each case on an X server of its own: a layout switch must not reach the next.
const inSession = (body) =>
  inXSession((session, t) => {
    env = session.env;
    return body(t);
  });

// Key events and steps as the test build prints them, in order.
const KEY = /^\[mivo-test\] ptt key (\d)$/;
const STEP = /^\[mivo-test\] ptt step (\d) (\d+)$/;
function road(run) {
  return run.lines
    .map((l) => l.match(KEY)?.[1]?.replace(/^/, 'key ') ?? (l.match(STEP) ? `step ${l.match(STEP)[1]} ${l.match(STEP)[2]}` : null))
    .filter(Boolean);
}

// Runs the xdotool strokes, then waits until the road has grown by `expect`.
async function strokes(run, list, expect) {
  const before = road(run).length;
  for (const s of list) {
    if (typeof s === 'number') await pause(s);
    else x(...s.split(' '));
  }
  const end = Date.now() + 10000;
  while (road(run).length < before + expect.length && Date.now() < end) await pause(20);
  await pause(150);  // nothing more may come
  assert.deepEqual(road(run).slice(before), expect, run.lines.join('\n'));
}

function launch(settings) {
  const extra = { DISPLAY: env.DISPLAY, GDK_BACKEND: 'x11', MIVO_TEST_PTT: '1' };
  let config = null;
  if (settings) {
    config = mkdtempSync(path.join(tmpdir(), 'mivo-ptt-config-'));
    mkdirSync(path.join(config, 'ai.mivo.desktop'), { recursive: true });
    writeFileSync(path.join(config, 'ai.mivo.desktop', 'settings.json'), JSON.stringify(settings));
    extra.XDG_CONFIG_HOME = config;
  }
  const run = launchApp(fake.webapp, extra);
  const stop = run.stop.bind(run);
  run.stop = async () => {
    await stop();
    if (config) rmSync(config, { recursive: true, force: true });
  };
  return run;
}

test('right Alt held, tapped, with Space and with other keys gives the dictation steps in order', { skip }, inSession(async () => {
  const run = launch();
  try {
    await run.waitFor(/hotkeys registered/, 40000);
    await run.waitFor(/push-to-talk key watch started/, 20000);
    // A dictation starts only once the main window can take engine commands.
    await run.waitFor(/page finished:/, 40000);
    // The engine's account report re-registers the key; it comes first.
    await run.waitFor(/dictation account: signed in true, radiology dictation true/, 40000);
    await pause(300);
    // Another key while holding: the dictation is cancelled at once.
    await strokes(run, ['keydown Alt_R', 100, 'key a', 100, 'keyup Alt_R'],
      ['key 0', 'step 1 0', 'key 2', 'step 3 0', 'key 1', 'step 0 0']);
    // Held with Space after 300 ms: paused (and latched); the release does nothing.
    await strokes(run, ['keydown Alt_R', 450, 'keydown space', 'keyup space', 100, 'keyup Alt_R'],
      ['key 0', 'step 1 1', 'key 3', 'step 6 1', 'key 1', 'step 0 0']);
    // A tap while paused resumes.
    await strokes(run, ['keydown Alt_R', 'keyup Alt_R'], ['key 0', 'step 0 0', 'key 1', 'step 7 1']);
    // Shift in a latched hold: the release does nothing; letting Shift go is no key.
    await strokes(run, ['keydown Alt_R', 100, 'keydown Shift_L', 'keyup Shift_L', 100, 'keyup Alt_R'],
      ['key 0', 'step 0 0', 'key 2', 'step 0 0', 'key 1', 'step 0 0']);
    // The next tap stops.
    await strokes(run, ['keydown Alt_R', 'keyup Alt_R'], ['key 0', 'step 0 0', 'key 1', 'step 2 1']);
    await run.waitFor(/push-to-talk: released$/);
    // Still writing: a press is busy. A Shift held from before is let go during it.
    await strokes(run, ['keydown Shift_L', 'keydown Alt_R', 100, 'keyup Shift_L', 'keyup Alt_R'],
      ['key 0', 'step 4 1', 'key 1', 'step 0 0']);
    assert.equal(run.count(/push-to-talk: start language=account$/), 2);
    assert.equal(run.count(/push-to-talk: paused$/), 1);
    assert.equal(run.count(/push-to-talk: resumed$/), 1);
    screenshot('ptt-keys', env);
  } finally {
    await run.stop();
  }
}));

// Switches the layout; false when the X server kept its old one (some Xvfb
// builds cannot compile a new keymap).
function switchLayout(args, expect) {
  execFileSync('setxkbmap', args, { env });
  return expect.test(execFileSync('setxkbmap', ['-query'], { env }).toString());
}

test('after a switch to a layout that moves right Alt the key is still heard', { skip }, inSession(async (t) => {
  const run = launch();
  try {
    await run.waitFor(/push-to-talk key watch started/, 40000);
    // A dictation starts only once the main window can take engine commands.
    await run.waitFor(/page finished:/, 40000);
    // The engine's account report re-registers the key; it comes first.
    await run.waitFor(/dictation account: signed in true, radiology dictation true/, 40000);
    await pause(300);
    // Alt and Super change places: Alt_R is now on the right Windows key.
    if (!switchLayout(['-layout', 'us', '-option', '', '-option', 'altwin:swap_alt_win'], /options:\s+altwin:swap_alt_win/)) {
      t.skip('the X server keeps its layout');
      return;
    }
    await pause(400);
    await strokes(run, ['keydown Alt_R', 450, 'keyup Alt_R'], ['key 0', 'step 1 0', 'key 1', 'step 2 0']);
    // A German layout makes right Alt the AltGr key (ISO_Level3_Shift).
    if (!switchLayout(['-layout', 'de', '-option', ''], /layout:\s+de\b/)) {
      t.skip('the X server keeps its layout');
      return;
    }
    await pause(400);
    await strokes(run, ['keydown ISO_Level3_Shift', 100, 'keyup ISO_Level3_Shift'],
      ['key 0', 'step 4 0', 'key 1', 'step 0 0']);
  } finally {
    execFileSync('setxkbmap', ['-layout', 'us', '-option', ''], { env });
    await run.stop();
  }
}));

test('Control+Alt+Space as the push-to-talk key held for a second is one press and one release', { skip }, inSession(async () => {
  const run = launch({ version: 1, dictation: { hotkey: 'Control+Alt+Space' } });
  try {
    await run.waitFor(/hotkeys registered \(0 taken by another app\)/, 40000);
    // A dictation starts only once the main window can take engine commands.
    await run.waitFor(/page finished:/, 40000);
    // The engine's account report re-registers the key; it comes first.
    await run.waitFor(/dictation account: signed in true, radiology dictation true/, 40000);
    await pause(300);
    await pause(300);
    await strokes(run, ['keydown ctrl+alt+space', 1000, 'keyup space', 'keyup alt+ctrl'],
      ['key 0', 'step 1 0', 'key 1', 'step 2 0']);
    assert.equal(run.count(/push-to-talk key watch started/), 0, 'no key tap for a chord');
  } finally {
    await run.stop();
  }
}));
