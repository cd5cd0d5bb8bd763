// The application context on the real shell: local pages come from the embedded
// table under the page policy, and the capability table refuses a command before
// the command handler sees it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import path from 'node:path';

const buildDir = process.env.MIVO_BUILD_DIR;

test('settings window: policy on the page, refused commands never reach the handler', { skip: !buildDir }, () => {
  const probe = path.join(buildDir, 'tests', 'e2e', 'config_probe');
  const run = spawnSync(probe, [], { encoding: 'utf8', timeout: 60000 });
  assert.equal(run.status, 0, `probe failed: ${run.stdout}\n${run.stderr}`);
  const line = run.stdout.trim().split('\n').pop();
  const { page, handled } = JSON.parse(line);

  assert.match(page.url, /^mivo-app:\/\/localhost\/index\.html$/);
  for (const [name, command] of [['setEnvironment', 'set_environment'], ['openInBrowser', 'open_in_browser'],
    ['unknown', 'no_such_command']]) {
    assert.deepEqual(page[name], { refused: `Command ${command} not allowed by ACL` }, name);
    assert.ok(!handled.includes(command), `${command} reached the handler`);
  }
  assert.ok('admitted' in page.getState, JSON.stringify(page.getState));
  assert.ok(handled.includes('get_state'));

  // The policy reached the engine: no inline script, no foreign connection;
  // inline styles and data: images work.
  assert.equal(page.inlineRan, false);
  assert.ok(page.violations.includes('script-src') || page.violations.includes('script-src-elem'),
    JSON.stringify(page.violations));
  assert.equal(page.foreignFetch, 'blocked');
  assert.ok(page.violations.includes('connect-src'), JSON.stringify(page.violations));
  assert.equal(page.inlineStyleWidth, 37);
  assert.equal(page.dataImage, 1);

  assert.equal(page.selfFetch.status, 200);
  assert.match(page.selfFetch.type, /^text\/html/);
  const csp = page.selfFetch.csp;
  assert.match(csp, /^default-src 'self'; script-src 'self'( 'sha256-[A-Za-z0-9+/]{43}=')*; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'self' ipc: http:\/\/ipc\.localhost https:\/\/app\.mivo\.test https:\/\/staging\.mivo\.test$/);
});
