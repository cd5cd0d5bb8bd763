// The application shell in the real program: a click on the rendered status-item
// menu entry "settings" opens the settings window, whose page reads the state
// through get_state and gets it with its members in their fixed order.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { realpathSync } from 'node:fs';
import { binary, launchApp, processTree, screenshot, settle, skipApp as skip, useFakeWebApp } from './app_run.mjs';

const fake = useFakeWebApp(skip);

// The JSON after "[mivo-test] answered WINDOW COMMAND: ".
function answerOf(line, window, command) {
  const prefix = `[mivo-test] answered ${window} ${command}: `;
  const at = line.indexOf(prefix);
  assert.ok(at >= 0, line);
  return JSON.parse(line.slice(at + prefix.length));
}

test('the menu entry "settings" opens Settings and its page reads the state', { skip }, async () => {
  fake.webapp.mode = 'ok';
  fake.webapp.home = null;
  const run = launchApp(fake.webapp, { MIVO_TEST_MENU_CLICK: 'settings', MIVO_TEST_ANSWERS: '1' });
  try {
    const click = await run.waitFor(/\[mivo-test\] menu click: settings$/);
    const stateLine = await run.waitFor(/\[mivo-test\] answered settings get_state: /);
    // Nothing opened Settings before the click.
    assert.ok(run.lines.indexOf(click) < run.lines.indexOf(stateLine), run.lines.join('\n'));
    assert.equal(run.count(/menu click settings failed/), 0);

    const state = answerOf(stateLine, 'settings', 'get_state');
    assert.deepEqual(Object.keys(state), [
      'settings',
      'version',
      'platform',
      'accessibility',
      'hasNote',
      'openLabel',
      'pasteLabel',
      'configPath',
      'commandLine',
    ]);
    assert.equal(state.platform, 'linux');
    // Keys named as Linux desktops name them, and this program's own command line.
    assert.equal(state.openLabel, 'Ctrl+Alt+R');
    assert.equal(state.pasteLabel, 'Ctrl+Alt+V');
    assert.equal(state.commandLine, `"${realpathSync(binary)}" --new-visit`);
    assert.equal(typeof state.settings, 'object');
    assert.ok(state.configPath.endsWith('settings.json'), state.configPath);

    const pttLine = await run.waitFor(/\[mivo-test\] answered settings get_ptt_state: /);
    const ptt = answerOf(pttLine, 'settings', 'get_ptt_state');
    assert.deepEqual(Object.keys(ptt).slice(0, 3), ['account', 'hud', 'keyLabel']);
    assert.equal(ptt.keyLabel, 'Right Alt');
    assert.deepEqual(Object.keys(ptt.account), ['known', 'signedIn', 'enabled', 'templates', 'language', 'id']);

    // Time for the page to draw what it read.
    await settle(1500);
    screenshot('settings-window');
  } finally {
    await run.stop();
  }
});

test('the cards and Settings share one page process; the web app has its own', { skip }, async () => {
  fake.webapp.mode = 'ok';
  fake.webapp.home = null;
  const run = launchApp(fake.webapp, { MIVO_TEST_MENU_CLICK: 'settings', MIVO_TEST_ANSWERS: '1' });
  try {
    await run.waitFor(/startup: EMR Assist window built/);
    await run.waitFor(/\[mivo-test\] answered settings get_state: /);
    await run.waitFor(/page finished: https:\/\/app\.mivo\.test/);
    await settle(500);
    const pages = processTree(run.child.pid).filter((p) => p.name.startsWith('WebKitWebProces'));
    assert.equal(pages.length, 2, `page processes: ${JSON.stringify(pages)}\n${run.lines.join('\n')}`);
  } finally {
    await run.stop();
  }
});
