// The card pages in the real shell: drawn from the state the get command gives,
// redrawn from the event, and each size change reported as a "resize" action.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, statSync } from 'node:fs';
import { join } from 'node:path';

const buildDir = process.env.MIVO_BUILD_DIR;
const probe = buildDir ? join(buildDir, 'tests', 'e2e', 'card_probe') : null;
const skip = !probe || !existsSync(probe) ? 'no card_probe in MIVO_BUILD_DIR' : !process.env.DISPLAY ? 'no DISPLAY' : false;

// Runs the probe; takes a screenshot of the screen while the first state shows.
function runCard(name, args) {
  const shots = join(buildDir, 'e2e-shots');
  mkdirSync(shots, { recursive: true });
  return new Promise((resolve, reject) => {
    const child = spawn(probe, args, { env: { ...process.env, MIVO_PROBE_LINGER_MS: '800' }, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    let shot = null;
    child.stdout.setEncoding('utf8');
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (c) => (err += c));
    child.stdout.on('data', (chunk) => {
      out += chunk;
      if (!shot && out.includes('shown\n')) {
        shot = join(shots, `${name}.png`);
        setTimeout(() => {
          try {
            execFileSync('import', ['-window', 'root', shot], { stdio: 'ignore' });
          } catch (e) {
            shot = e;
          }
        }, 300);
      }
    });
    child.on('exit', (code) => {
      const line = out.trim().split('\n').pop();
      if (code !== 0) return reject(new Error(`card_probe ${code}: ${out}\n${err}`));
      resolve({ result: JSON.parse(line), shot });
    });
  });
}

const cards = [
  {
    name: 'review-card',
    args: ['emr-review', 'emr.html', 'get_emr_state', 'emr-state'],
    first: {
      phase: 'review',
      title: 'Sent 2 of 3 sections',
      detail: 'Check Plan before you sign.',
      rows: [
        { key: 'hpi', status: 'verified', heading: 'History', field: 'HPI', detail: 'verified on screen' },
        { key: 'plan', status: 'pasted', heading: 'Plan', field: 'Plan', detail: 'pasted, not seen' },
        { key: 'meds', status: 'copy', heading: 'Medications', field: null, detail: 'No field found; copy it' },
      ],
      undoHint: 'Press ⌘Z in the EMR to undo the last paste.',
    },
    second: { phase: 'choosing', title: 'Click your EMR chart now…', detail: '' },
  },
  {
    name: 'assist-card',
    args: ['emr-assist', 'assist.html', 'get_assist_state', 'assist-state'],
    first: { phase: 'working', title: 'Filling the referral', mode: 'run', detail: 'Typing the reason', step: 7, total: 5 },
    second: { phase: 'done', title: 'Referral filled' },
  },
];

for (const card of cards) {
  test(`${card.name}: state, event and size reports in the real shell`, { skip }, async () => {
    const { result, shot } = await runCard(card.name, [...card.args, JSON.stringify(card.first), JSON.stringify(card.second)]);
    const sizes = (list) => list.filter((a) => a.action === 'resize').map((a) => a.value);
    const before = sizes(result.before);
    const after = sizes(result.after);
    assert.ok(before.length >= 1 && after.length >= 1, JSON.stringify(result));
    assert.deepEqual(result.before.filter((a) => a.action !== 'resize'), [], 'drawing sends no other action');
    assert.ok([...before, ...after].every((v) => /^\d+$/.test(v)), 'heights travel as whole numbers in text');
    assert.ok(Number(before.at(-1)) > 100, JSON.stringify(result));
    assert.notEqual(after.at(-1), before.at(-1), 'the event redrew the card at another height');
    assert.ok(typeof shot === 'string' && statSync(shot).size > 1000, String(shot));
  });
}
