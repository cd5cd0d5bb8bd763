// EMR Assist in the real program on Linux: the menu's "Run…" row and a later
// launch with the action word both stop at the card that says the feature is not
// available here, and nothing is typed into or clicked in the stand-in EMR.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { EmrFixture } from './json_lines.mjs';
import { have, inXSession, until } from './x_session.mjs';
import { buildDir, launchAgain, launchApp, screenshot, shotsDir, skipApp, useFakeWebApp } from './app_run.mjs';

const fixtureBin = buildDir ? path.join(buildDir, 'tests/e2e/emr_fixture') : null;
const skip =
  skipApp ||
  (!fixtureBin || !existsSync(fixtureBin) ? 'emr_fixture is not built' : false) ||
  (['Xvfb', 'openbox', 'xdotool', 'import'].find((c) => !have(c)) ?? false);

const fake = useFakeWebApp(skip);
let env;
const x = (cmd, args) => {
  try {
    return execFileSync(cmd, args, { env, stdio: ['ignore', 'pipe', 'pipe'], timeout: 10000 }).toString().trim();
  } catch {
    return '';
  }
};
const visibleCard = () => x('xdotool', ['search', '--onlyvisible', '--name', '^MIVO EMR Assist$']);

test('the EMR Assist row shows the Linux gate card and nothing acts on the EMR', { skip }, inXSession(async (session) => {
  env = session.env;
  const webapp = fake.webapp;
  const fixture = new EmrFixture(fixtureBin, env);
  const { ready: xid } = await fixture.next((m) => 'ready' in m, 'fixture window');
  x('xdotool', ['windowactivate', '--sync', String(xid)]);
  fixture.write('focus 1');
  await fixture.next((m) => m.done === 'focus', 'focus');
  webapp.mode = 'ok';
  // The EMR rows of the menu show once Send to EMR is on in the settings.
  const config = mkdtempSync(path.join(tmpdir(), 'mivo-assist-config-'));
  mkdirSync(path.join(config, 'ai.mivo.desktop'), { recursive: true });
  writeFileSync(path.join(config, 'ai.mivo.desktop', 'settings.json'), JSON.stringify({ version: 1, emr: { enabled: true }, dictation: { onboarded: true } }));
  const run = launchApp(webapp, {
    XDG_CONFIG_HOME: config,
    DISPLAY: env.DISPLAY,
    GDK_BACKEND: 'x11',
    MIVO_TEST_MENU_CLICK: 'assist-run',
    MIVO_TEST_MENU_CLICK_WHEN: 'emr-assist',
    MIVO_TEST_ANSWERS: '1',
  });
  try {
    await run.waitFor(/startup: EMR Assist window built/, 40000);
    await run.waitFor(/\[mivo-test\] menu click: assist-run/, 40000);
    await until('the card shown', () => visibleCard() !== '', 20000);
    // The card's page paints a moment after the window shows: a picture of the
    // card alone that is all black compresses to almost nothing.
    const card = path.join(shotsDir, 'emr-assist-card.png');
    mkdirSync(shotsDir, { recursive: true });
    await until('the card painted', () => {
      x('import', ['-window', visibleCard(), card]);
      return existsSync(card) && statSync(card).size > 4000;
    }, 30000);
    // Then the page reports its height and the card shrinks to it.
    await new Promise((r) => setTimeout(r, 1500));
    x('import', ['-window', visibleCard(), card]);
    screenshot('emr-assist-gate', env);
    // The gate stops the start before the flow loader and any run.
    assert.equal(run.count(/assist: \d+ flow\(s\)/), 0, 'no flows were asked for');
    assert.equal(run.count(/assist: (start|window|run)/), 0, 'no run started');

    // The action word of a later launch ends at the same card.
    const again = await launchAgain(run, ['--emr-assist']);
    assert.equal(again.code, 0, again.stderr);
    await run.waitFor(/action: EmrAssist/);
    assert.notEqual(visibleCard(), '', 'the card stays up');
    await new Promise((r) => setTimeout(r, 500));
    assert.deepEqual(
      fixture.lines.filter((m) => 'field' in m),
      [],
      'nothing was typed into the EMR',
    );
  } finally {
    await run.stop();
    fixture.stop();
    rmSync(config, { recursive: true, force: true });
  }
}));
