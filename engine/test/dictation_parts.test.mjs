// The pieces of a dictation that need no socket: 16-bit conversion, the
// buffers, the transcript merge, spoken macros and the edit summary.
import { test, describe } from 'node:test';
import assert from 'node:assert/strict';
import { CarryBuffer, PreReadyBuffer, toPcm16 } from '../src/capture.js';
import { mergeTranscript, transcriptText } from '../src/realtime.js';
import { matchSpokenMacro } from '../src/spoken_macro.js';
import { editSummary, wordDiff } from '../src/dictation.js';

describe('capture buffers', () => {
  test('samples are clamped, negatives scaled by 32768 and the rest by 32767', () => {
    assert.deepEqual([...toPcm16(new Float32Array([-2, -1, -0.5, 0, 0.5, 1, 3]))], [-32768, -32768, -16384, 0, 16384, 32767, 32767]);
  });

  test('the pre-ready buffer keeps the newest 10 s in whole frames, never fewer than one', () => {
    const buffer = new PreReadyBuffer(10000, 10); // 100 samples
    for (let i = 0; i < 6; i += 1) buffer.push(new Int16Array(30).fill(i));
    assert.deepEqual(buffer.takeAll().map((f) => f[0]), [3, 4, 5]);
    buffer.push(new Int16Array(500));
    assert.equal(buffer.takeAll().length, 1);
  });

  test('the carry buffer cuts the frame that does not fit and marks itself truncated', () => {
    const carry = new CarryBuffer(1, 10);
    carry.push(Int16Array.from([1, 2, 3, 4, 5, 6]));
    carry.push(Int16Array.from([7, 8, 9, 10, 11, 12]));
    carry.push(Int16Array.from([13]));
    const taken = carry.take();
    assert.deepEqual(taken.chunks.map((c) => [...c]), [[1, 2, 3, 4, 5, 6], [7, 8, 9, 10]]);
    assert.equal(taken.samples, 10);
    assert.equal(taken.truncated, true);
    assert.equal(CarryBuffer.durationMs(taken), 1000);
    assert.deepEqual(carry.take(), { chunks: [], samples: 0, sampleRate: 10, truncated: false });
  });
});

describe('transcript at the end', () => {
  const rows = [
    { name: 'no raw words keep the segments', segments: ['a b.', 'c'], raw: '  ', want: 'a b. c' },
    { name: 'no segments take the raw text', segments: [], raw: 'x y', want: 'x y' },
    { name: 'segments that begin the raw text get its rest', segments: ['one two'], raw: 'one two three four', want: 'one two three four' },
    { name: 'a longer raw text that differs replaces them', segments: ['one too'], raw: 'one two three', want: 'one two three' },
    { name: 'a shorter raw text that differs is dropped', segments: ['alpha beta gamma'], raw: 'alpha delta', want: 'alpha beta gamma' },
  ];
  for (const row of rows) {
    test(row.name, () => assert.equal(transcriptText(mergeTranscript(row.segments, row.raw)), row.want));
  }
  test('white space collapses', () => assert.equal(transcriptText([' a \n', ' b  c ']), 'a b c'));
});

describe('spoken macros', () => {
  const macro = (name, text = `${name} text`) => ({ name, text });
  const rows = [
    { said: 'insert the normal chest please', macros: [macro('Normal chest'), macro('Abdomen')], want: 'Normal chest' },
    { said: 'Um, okay, insert chests.', macros: [macro('chest')], want: 'chest' },
    { said: 'insert xray2', macros: [macro('xray3')], want: null },
    { said: 'insert my normall chest macro thanks', macros: [macro('Insert the normal chest')], want: 'Insert the normal chest' },
    { said: 'insert normal chest', macros: [macro('Normal chest', '  ')], want: null },
    { said: 'please insert normal chest', macros: [macro('Normal chest')], want: null },
    { said: 'insert knee', macros: [macro('knee left'), macro('knee')], want: 'knee' },
  ];
  for (const row of rows) {
    test(`"${row.said}"`, () => {
      const found = matchSpokenMacro(row.said, row.macros);
      assert.equal(found && found.macro ? found.macro.name : null, row.want);
    });
  }
  test('two macros that fit equally well are ambiguous', () => {
    assert.deepEqual(matchSpokenMacro('insert normal chest', [macro('normal chest'), macro('the normal chest')]), { ambiguous: true });
    assert.deepEqual(matchSpokenMacro('insert normal chest', [macro('normal chest'), macro('normal chests')]), { ambiguous: true });
  });
});

describe('edit summary', () => {
  const rows = [
    { before: 'a\nb\nc', after: 'a\nB\nc', want: '1 line changed' },
    { before: 'a\nb', after: 'a\nb', want: '0 lines changed' },
    { before: 'a', after: 'x\ny\nz', want: '3 lines changed' },
    { before: 'a\nb\nc', after: 'a', want: '2 lines changed' },
  ];
  for (const row of rows) {
    test(`${JSON.stringify(row.before)} -> ${JSON.stringify(row.after)}`, () => assert.equal(editSummary(row.before, row.after), row.want));
  }
  test('the word diff runs over the trimmed texts', () => {
    assert.deepEqual(wordDiff('  Left knee normal. ', 'Right knee normal.'), [
      { text: 'Left', kind: 'removed' },
      { text: 'Right', kind: 'added' },
      { text: ' knee normal.', kind: 'same' },
    ]);
  });
});
