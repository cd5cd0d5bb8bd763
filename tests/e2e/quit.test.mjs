// The session's end requests: SIGTERM and SIGINT end the real program the way the
// menu's Quit does, with exit status 0 and the quit line in its log file.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { launchApp, skipApp as skip, useFakeWebApp } from './app_run.mjs';

const fake = useFakeWebApp(skip);

for (const signal of ['SIGTERM', 'SIGINT']) {
  test(`${signal} quits with the quit line in the log`, { skip }, async () => {
    const run = launchApp(fake.webapp);
    try {
      await run.waitFor(/startup: tray and hotkeys ready/);
      const ended = new Promise((resolve) => run.child.on('exit', (code, sig) => resolve({ code, sig })));
      run.child.kill(signal);
      assert.deepEqual(await ended, { code: 0, sig: null });
      assert.equal(run.count(new RegExp(`quit \\(${signal}\\)$`)), 1, run.lines.join('\n'));
      const log = readFileSync(join(run.env.XDG_STATE_HOME, 'ai.mivo.desktop', 'mivo-desktop.log'), 'utf8');
      assert.match(log, new RegExp(`Z quit \\(${signal}\\)\n`));
    } finally {
      await run.stop();
    }
  });
}
