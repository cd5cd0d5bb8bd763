// Times format_dictation (smart style, English) on a 2,000-word dictation with
// spoken marks, numbers, units, notations, fillers and corrections. Goal: under
// 5 ms a call.
//   node bench/format_dictation_bench.mjs [runs]
import { performance } from 'node:perf_hooks';
import { format_dictation } from '../engine/src/dictation/formatter.js';

const PASSAGE = [
  'um the patient is a sixty two year old man who presents with chest pain comma',
  'uh blood pressure one twenty over eighty heart rate seventy two beats per minute full stop',
  'temperature thirty seven point five degrees celsius comma oxygen saturation ninety eight percent period',
  'normal S one and S two comma no murmurs full stop new paragraph',
  'there is disc herniation at L four five with mild stenosis of the lumbar spine period',
  'cranial nerves two through twelve intact full stop he takes two tablets twice a day comma',
  'the mass measures 5 I mean 6 cm period follow up at nine thirty in the morning new line',
  'the period of observation was long and the sigmoid colon is normal period',
];
const passage = PASSAGE.join(' ');
const perPassage = passage.split(/\s+/).length;
const words = [];
while (words.length < 2000) words.push(...passage.split(/\s+/));
const dictation = words.slice(0, 2000).join(' ');
// Segments as the recogniser sends them: a few sentences each.
const segments = [];
for (let i = 0; i < 2000; i += 40) segments.push(words.slice(i, i + 40).join(' '));

const runs = Number(process.argv[2]) || 200;
function time(input) {
  for (let i = 0; i < 20; i += 1) format_dictation(input, 'smart', 'eng');
  const samples = [];
  const cpuStart = process.cpuUsage();
  for (let i = 0; i < runs; i += 1) {
    const start = performance.now();
    format_dictation(input, 'smart', 'eng');
    samples.push(performance.now() - start);
  }
  const cpu = process.cpuUsage(cpuStart);
  samples.sort((a, b) => a - b);
  return {
    median: samples[Math.floor(samples.length / 2)],
    min: samples[0],
    // Processor time a call: on a busy machine closer to the work than the clock.
    cpu: (cpu.user + cpu.system) / 1000 / runs,
  };
}
for (const [name, input] of [['one text', dictation], ['segments', segments]]) {
  const { median, min, cpu } = time(input);
  console.log(
    `format_dictation, 2000 words (${perPassage}-word passage repeated), ${name}: median ${median.toFixed(2)} ms, ` +
      `fastest ${min.toFixed(2)} ms, processor time ${cpu.toFixed(2)} ms a call (goal < 5 ms)`,
  );
}
