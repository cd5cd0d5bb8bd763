// A dictation through the real application on an X server of its own: XTest
// holds right Alt for two seconds while the web view's mock microphone is on;
// the injected page engine streams 24 kHz PCM to the fake realtime service,
// which answers a transcript; the engine's report comes back through ptt_event
// and is logged for the dictation's id. With a service that never gets ready the
// dictation ends with its error notice on the bar. Either way the page lets go
// of the microphone: the fake web app's page counts the capture tracks still live.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startFakeWebApp } from '../fake/webapp.mjs';
import { createFakeService } from '../fake/service.mjs';
import { reportTemplates } from '../fake/report_fixtures.mjs';
import { inXSession, xdotool } from './x_session.mjs';
import { have, launchApp, screenshot, settle, skipApp, until } from './app_run.mjs';

const skip = skipApp || (['Xvfb', 'openbox', 'xdotool'].find((c) => !have(c)) ?? false);

let webapp;
let service;
before(async () => {
  if (skip) return;
  service = createFakeService();
  service.data.templates = reportTemplates();
  webapp = await startFakeWebApp({ service });
  webapp.home = '/dictate';
});
after(async () => {
  await webapp?.close();
});

const xdo = xdotool;

function barShown(env) {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^MIVO dictation$'], { env }).toString().trim() !== '';
  } catch {
    return false;
  }
}

// Starts the application on the session's display and waits until a held key
// can start a dictation: the key watch runs, the web app page is loaded and the
// engine has reported the account.
async function readyApp(env) {
  // The last radiology template is the one the start names, so the transcript
  // becomes a report of it.
  const config = mkdtempSync(path.join(tmpdir(), 'mivo-dictation-config-'));
  mkdirSync(path.join(config, 'ai.mivo.desktop'));
  writeFileSync(path.join(config, 'ai.mivo.desktop', 'settings.json'),
    JSON.stringify({ version: 1, dictation: { lastTemplateId: 'tpl_ct_head' } }));
  const run = launchApp(webapp, { DISPLAY: env.DISPLAY, GDK_BACKEND: 'x11', MIVO_TEST_PTT: '1', XDG_CONFIG_HOME: config });
  const stop = run.stop.bind(run);
  run.stop = async () => {
    await stop();
    rmSync(config, { recursive: true, force: true });
  };
  try {
    await run.waitFor(/push-to-talk key watch started/, 40000);
    await run.waitFor(/page finished: https:\/\/app\.mivo\.test\//, 40000);
    await run.waitFor(/dictation account: signed in true, radiology dictation true, \d+ templates/, 40000);
    await settle(300);
    return run;
  } catch (e) {
    await run.stop();
    throw e;
  }
}

// Right Alt held for two seconds: answers the application and the dictation's id.
async function dictate(env) {
  webapp.tracks = null;
  const run = await readyApp(env);
  xdo(env, 'keydown', 'Alt_R');
  await settle(2000);
  xdo(env, 'keyup', 'Alt_R');
  try {
    const start = await run.waitFor(/\[mivo-test\] ptt step 1 (\d+)$/);
    return { run, id: start.match(/ (\d+)$/)[1] };
  } catch (e) {
    await run.stop();
    throw e;
  }
}

// The page's own count of the capture tracks it was given and of those still live.
const microphoneReleased = () => webapp.tracks && webapp.tracks.opened >= 1 && webapp.tracks.live === 0 && webapp.tracks;

test('a held right Alt dictates through the realtime service and the result comes back for its id', { skip }, inXSession(async ({ env }) => {
  service.realtime.reset();
  service.realtime.segments = ['no acute findings'];
  const { run, id } = await dictate(env);
  try {
    await run.waitFor(new RegExp(`\\[mivo-test\\] ptt step 2 ${id}$`));
    await run.waitFor(new RegExp(`push-to-talk: result of dictation ${id}: report$`), 40000);
    assert.equal(run.count(/dictation error/), 0, run.lines.join('\n'));
    assert.equal(run.count(/did not answer dictation/), 0);

    // The service heard about two seconds of 16-bit mono audio, in chunks, the last one marked.
    const session = service.realtime.sessions.at(-1);
    assert.ok(session, 'no realtime session');
    assert.deepEqual(session.problems, []);
    assert.ok(session.start && session.start.inputLanguage, JSON.stringify(session.start));
    assert.equal(session.chunks.filter((c) => c.isLast).length, 1, JSON.stringify(session.chunks));
    assert.ok(session.chunks.at(-1).isLast);
    const seconds = session.pcm.length / 2 / 24000;
    assert.ok(seconds > 1 && seconds < 6, `${seconds} s of audio`);

    assert.ok(await until('the microphone let go', microphoneReleased, 10000));
    screenshot('dictation-run-result', env);
  } finally {
    await run.stop();
  }
}));

test('with a service that never gets ready the dictation ends with its notice and the microphone is let go', { skip }, inXSession(async ({ env }) => {
  service.realtime.reset();
  service.realtime.ready = 'never';
  const { run, id } = await dictate(env);
  try {
    // The engine waits its 26 s for a service that was stopped before it was ready.
    const error = await run.waitFor(/dictation error: (nothing-heard|connection)$/, 60000);
    assert.equal(run.count(new RegExp(`result of dictation ${id}`)), 0);
    assert.ok(barShown(env), 'the bar shows the notice');
    assert.ok(await until('the microphone let go', microphoneReleased, 10000), JSON.stringify(webapp.tracks));
    const session = service.realtime.sessions.at(-1);
    assert.ok(session && session.readyAt === null, 'the fake service was never ready');
    await settle(500);
    screenshot(`dictation-run-${error.endsWith('connection') ? 'connection' : 'nothing-heard'}`, env);
  } finally {
    service.realtime.reset();
    await run.stop();
  }
}));
