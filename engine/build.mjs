// Bundles the page engine (engine/src/index.js) into engine/dist/engine.js, which
// the native build embeds in its asset table. Without sources yet it writes a
// placeholder so the native build always has a script to embed.
import { build } from 'esbuild';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = dirname(fileURLToPath(import.meta.url));
const out = join(root, 'dist', 'engine.js');
mkdirSync(join(root, 'dist'), { recursive: true });
const entry = join(root, 'src', 'index.js');
if (!existsSync(entry)) {
  writeFileSync(out, '/* page engine not built */\n');
} else {
  await build({
    entryPoints: [entry],
    bundle: true,
    format: 'iife',
    platform: 'browser',
    target: ['safari15'],
    outfile: out,
    legalComments: 'none',
    logLevel: 'warning',
  });
}
