// The dictation bar and the dictation guide in the real engine: the pages load
// from the embedded table under the content policy, draw every phase from the
// states they are sent, size the bar window to what they draw and send their
// actions through the shell. A screenshot is taken of every scene.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { KEY, TEMPLATES, appState, hudState, pttState, visitState } from '../../ui/test/dictation-fixtures.mjs';

const buildDir = process.env.MIVO_BUILD_DIR;
const probe = buildDir ? join(buildDir, 'tests', 'e2e', 'page_probe') : null;
const skip = !probe || !existsSync(probe) ? 'no page_probe in MIVO_BUILD_DIR' : !process.env.DISPLAY ? 'no DISPLAY' : false;

// Runs the probe through the scenes; after each one takes a screenshot of the
// window and lets the probe go on. Resolves with the scene lines.
function runScenes(name, label, page, file) {
  const shots = join(buildDir, 'e2e-shots');
  mkdirSync(shots, { recursive: true });
  const scenesPath = join(shots, `${name}-scenes.json`);
  writeFileSync(scenesPath, JSON.stringify(file));
  return new Promise((resolve, reject) => {
    const child = spawn(probe, [label, page, scenesPath], { stdio: ['pipe', 'pipe', 'pipe'] });
    const lines = [];
    let buffer = '';
    let err = '';
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (c) => (err += c));
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      buffer += chunk;
      let cut;
      while ((cut = buffer.indexOf('\n')) >= 0) {
        const line = JSON.parse(buffer.slice(0, cut));
        buffer = buffer.slice(cut + 1);
        if (line.done || line.error) continue;
        const shot = join(shots, `${name}-${line.scene}.png`);
        try {
          execFileSync('import', ['-window', 'root', '-crop', `${line.width}x${line.height}+${line.x}+${line.y}`, '+repage', shot], { stdio: 'ignore' });
          line.shot = shot;
        } catch (e) {
          line.shot = e;
        }
        lines.push(line);
        child.stdin.write('next\n');
      }
    });
    child.on('exit', (code) => {
      if (code !== 0) return reject(new Error(`page_probe ${code}: ${JSON.stringify(lines.at(-1) || {})}\n${err}`));
      resolve(lines);
    });
  });
}

const actionsOf = (line) => line.calls.filter((c) => c.command === 'hud_action').map((c) => [c.args.action, c.args.value]);
const sizesOf = (line) => actionsOf(line).filter((a) => a[0] === 'menu').map((a) => a[1]);
const ptt = (state) => ['ptt-hud', state];
const levels = [0.3, 0.7, 0.5, 0.9, 0.6, 0.8, 0.4].map((v) => ['ptt-level', v]);

const now = Date.now();
const wideVisit = (phase, fields = {}, visit = {}) =>
  hudState({ bar: 'visit', wide: true, bars: true, phase, title: '', detail: '', ...fields, visit: visitState(visit) });

const barScenes = [
  { name: 'ready', events: [ptt(hudState({ template: TEMPLATES[0] }))] },
  {
    name: 'listening',
    events: [ptt(hudState({ phase: 'listening', title: 'Dictating report', detail: `Release ${KEY} to paste · French`, startedAt: now, elapsedMs: 12_000, template: TEMPLATES[0] })), ...levels],
  },
  {
    name: 'latched',
    events: [
      ptt(hudState({ phase: 'listening', title: 'Listening', kind: 'clinical', latched: true, detail: `${KEY} paste · ${KEY} + Space pause`, startedAt: now, template: TEMPLATES[2] })),
      ...levels,
    ],
  },
  {
    name: 'paused',
    events: [ptt(hudState({ phase: 'paused', title: 'Paused', detail: `${KEY} + Space to resume`, paused: true, latched: true, elapsedMs: 83_000, template: TEMPLATES[0] }))],
  },
  { name: 'writing', events: [ptt(hudState({ phase: 'writing', title: 'Writing the report…', detail: 'CT head', template: TEMPLATES[0], byVoice: true }))] },
  { name: 'rewriting', events: [ptt(hudState({ phase: 'writing', title: 'Rewriting the selection…', detail: 'Nothing changes until you press Replace' }))] },
  {
    name: 'result',
    events: [ptt(hudState({ phase: 'done', tone: 'ok', title: 'Pasted into Firefox', detail: 'Numbers and units cleaned up.', actions: ['useOriginal', 'openReport'], canOpen: true }))],
  },
  {
    name: 'result-check',
    events: [ptt(hudState({ phase: 'done', tone: 'warn', title: 'Pasted · 2 values to check', detail: 'Marked [verify] in the note.', actions: ['openReport'] }))],
  },
  {
    name: 'error',
    events: [ptt(hudState({ phase: 'error', tone: 'error', title: 'Sign in to MIVO first', detail: 'Open MIVO, sign in, then try again.', actions: ['openMivo'] }))],
    script: "document.getElementById('close').click()",
  },
  {
    name: 'hotkeys',
    events: [
      ptt(hudState({ phase: 'hotkeys', tone: 'warn', title: 'Ctrl+Alt+R is used by another app', detail: 'Probably another copy of MIVO Desktop. Quit it from its tray icon, then choose Retry.', actions: ['retryHotkeys'] })),
    ],
  },
  {
    name: 'edit-review',
    events: [
      ptt(
        hudState({
          phase: 'edit-review',
          title: 'Replace the selection?',
          detail: '1 line changed',
          actions: ['editCancel', 'editReplace'],
          diff: [
            { text: 'No ', kind: 'same' },
            { text: 'acute ', kind: 'removed' },
            { text: 'new ', kind: 'added' },
            { text: 'intracranial findings.', kind: 'same' },
          ],
        }),
      ),
    ],
  },
  { name: 'picker', events: [ptt(hudState({ phase: 'pick', title: 'Choose a template', detail: `Then hold ${KEY} and dictate`, template: TEMPLATES[1] })), ['ptt-picker', true]] },
  { name: 'pill', events: [['ptt-picker', false], ptt(hudState({ minimized: true }))] },
  { name: 'visit-setup', events: [ptt(wideVisit('setup', {}, { audio: 'virtual' }))], script: "document.querySelector('#vrow .start').click()" },
  {
    name: 'visit-types',
    events: [ptt(wideVisit('setup', {}, { audio: 'virtual', audioSupport: 'permission' }))],
    script: "window.__mivoHud.setVisitMenu('audio')",
  },
  {
    name: 'visit-types-unsupported',
    events: [ptt(wideVisit('setup', {}, { audio: 'virtual', audioSupport: 'unsupported' }))],
    script: "window.__mivoHud.setVisitMenu('audio')",
  },
  { name: 'visit-starting', events: [ptt(wideVisit('starting', { title: 'Starting…', detail: 'Opening the microphone' }, { locked: true })), ...levels] },
  {
    name: 'visit-recording',
    events: [ptt(wideVisit('recording', { title: 'Recording visit', detail: 'SOAP' }, { locked: true, consented: true, runningSince: now, elapsedMs: 754_000 })), ...levels],
  },
  {
    name: 'visit-recording-fr',
    events: [
      ptt(wideVisit('recording', { title: 'Recording visit', detail: 'SOAP' }, { locked: true, audio: 'virtual', audioNotice: 'failed', locale: 'fr-CA', runningSince: now })),
      ...levels,
    ],
  },
  { name: 'visit-paused', events: [ptt(wideVisit('paused', { title: 'Paused', detail: 'SOAP' }, { locked: true, paused: true, elapsedMs: 312_000 }))] },
  { name: 'visit-saving', events: [ptt(wideVisit('saving', { title: 'Saving the last recording…', detail: 'Start the next visit in a moment.' }, { locked: true }))] },
  { name: 'visit-uploading', events: [ptt(wideVisit('uploading', { title: 'Uploading the recording…', detail: 'SOAP' }))] },
  { name: 'visit-writing', events: [ptt(wideVisit('writing', { title: 'Note is being written…', detail: 'SOAP · you can keep working' }))] },
  {
    name: 'visit-waiting',
    events: [ptt(wideVisit('waiting', { tone: 'warn', title: 'Waiting for the connection…', detail: 'The recording is kept on this computer and sent once you’re online.' }))],
  },
  {
    name: 'visit-confirm-discard',
    events: [ptt(wideVisit('confirm-discard', { tone: 'warn', title: 'Discard this recording?', detail: 'It can’t be recovered.', actions: ['visitDiscardConfirm', 'visitKeep'] }, { locked: true }))],
  },
  {
    name: 'visit-check',
    events: [ptt(wideVisit('check', { tone: 'warn', title: 'Note ready · 2 values to check', detail: 'Review in MIVO before it goes into the chart.', actions: ['reviewVisit'] }))],
  },
  {
    name: 'visit-error',
    events: [ptt(wideVisit('error', { tone: 'error', title: 'The recording didn’t upload', detail: 'It is kept under Pending recordings in MIVO. Retry it there.', actions: ['openMivo'] }))],
  },
  { name: 'visit-ready', events: [ptt(wideVisit('ready', { tone: 'ok', title: 'Note ready', detail: 'SOAP', actions: ['reviewVisit', 'pasteNote'] }))] },
  { name: 'visit-emr', events: [ptt(wideVisit('emr', { tone: 'ok', title: 'Insert the note into the EMR?', detail: 'Click the chart, then Ctrl+Alt+E', actions: ['reviewVisit', 'insertEmr'] }))] },
  { name: 'visit-pasted', events: [ptt(wideVisit('pasted', { tone: 'ok', title: 'Note pasted', detail: 'Into Firefox', actions: ['reviewVisit', 'pasteNote'] }))] },
];

test('dictation bar: every phase drawn, the window sized to it, clicks sent', { skip }, async () => {
  const lines = await runScenes('bar', 'ptt-hud', 'hud.html', { answers: { get_ptt_state: { hud: hudState({ visible: false }) } }, scenes: barScenes });
  assert.deepEqual(
    lines.map((l) => l.scene),
    barScenes.map((s) => s.name),
  );
  const byName = Object.fromEntries(lines.map((l) => [l.scene, l]));
  for (const line of lines) {
    assert.ok(typeof line.shot === 'string' && statSync(line.shot).size > 1000, `${line.scene}: ${line.shot}`);
    // The window follows the page's size report.
    const reported = sizesOf(line).at(-1);
    if (reported) {
      const [h, , w] = reported.split(',').map(Number);
      assert.deepEqual([line.width, line.height], [w, h], line.scene);
    }
  }
  // The one-row bar is the standard 784 x 76 window.
  assert.deepEqual([byName.ready.width, byName.ready.height], [784, 76]);
  assert.ok(byName.picker.height > 200, 'the picker list opens over the bar');
  const [pillHeight, pillCollapsed, pillWidth] = sizesOf(byName.pill).at(-1).split(',').map(Number);
  assert.ok(pillHeight === pillCollapsed && pillWidth < 200, 'the pill is a small window of its own size');
  assert.ok(byName['visit-types'].height > byName['visit-setup'].height, 'the type list adds its height');
  assert.ok(byName['visit-setup'].height > 76, 'the wide layout has a head line');
  assert.deepEqual(actionsOf(byName.error).filter((a) => a[0] !== 'menu'), [['dismiss', null]]);
  assert.deepEqual(actionsOf(byName['visit-setup']).filter((a) => a[0] !== 'menu'), [['visitStart', null]]);
  assert.deepEqual(actionsOf(byName.pill).filter((a) => a[0] !== 'menu'), [], 'drawing sends no other action');
});

const guideAccount = { known: true, signedIn: true, enabled: true, templates: TEMPLATES.slice(0, 2), language: 'eng', id: 'a' };
const guidePtt = (fields) => pttState({ account: guideAccount, ...fields });
const refresh = ['mivo-settings', null];

test('dictation guide: steps, key and permissions drawn from the state', { skip }, async () => {
  const scenes = [
    { name: 'ready' },
    { name: 'key-settings', script: 'window.scrollTo(0, document.body.scrollHeight)' },
    {
      name: 'setup-needed',
      answers: { get_ptt_state: guidePtt({ mic: 'permission', account: { ...guideAccount, signedIn: false, templates: [] } }) },
      events: [refresh],
      await: 'get_ptt_state',
      script: 'window.scrollTo(0, 0)',
    },
    {
      name: 'macos-permissions',
      answers: {
        get_state: appState('macos'),
        get_ptt_state: guidePtt({ platform: 'macos', keyLabel: 'Right ⌥', accessibility: true, inputMonitoring: false, keyWatch: true, mic: null }),
      },
      events: [refresh],
      await: 'get_ptt_state',
    },
  ];
  const lines = await runScenes('guide', 'dictation-guide', 'dictation.html', { answers: { get_state: appState('linux'), get_ptt_state: guidePtt({}) }, scenes });
  assert.deepEqual(
    lines.map((l) => l.scene),
    scenes.map((s) => s.name),
  );
  for (const line of lines) assert.ok(typeof line.shot === 'string' && statSync(line.shot).size > 1000, `${line.scene}: ${line.shot}`);
  // A changed state reaches the guide (on "mivo-settings" or its timer) as both answers.
  const reads = (line) => [...new Set(line.calls.map((c) => c.command).filter((c) => c.startsWith('get_')))].sort();
  for (const line of lines.slice(2)) assert.deepEqual(reads(line), ['get_ptt_state', 'get_state'], line.scene);
});
