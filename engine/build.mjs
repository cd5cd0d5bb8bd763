// Bundles the page engine (engine/src/index.js) into engine/dist/engine.js with
// the product's service hosts, and engine/dist/engine-test.js with the test
// hosts (under ".test"), which test builds of the application carry instead.
// The bundles are minified, and a file is written only when its content changes,
// so that a rebuild with nothing changed repacks and relinks nothing.
// MIVO_WEB_APP_HOST, MIVO_STAGING_WEB_APP_HOST, MIVO_API_HOST and
// MIVO_STAGING_API_HOST override the product's hosts.
import { build } from 'esbuild';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { PRODUCT_HOSTS } from './src/hosts.js';
import { TEST_HOSTS } from './test-hosts.mjs';

const root = dirname(fileURLToPath(import.meta.url));
mkdirSync(join(root, 'dist'), { recursive: true });
const entry = join(root, 'src', 'index.js');

function writeIfChanged(file, text) {
  const data = Buffer.from(text);
  if (existsSync(file) && readFileSync(file).equals(data)) return;
  writeFileSync(file, data);
}

const env = process.env;
const product = {
  webApp: env.MIVO_WEB_APP_HOST || PRODUCT_HOSTS.webApp,
  stagingWebApp: env.MIVO_STAGING_WEB_APP_HOST || PRODUCT_HOSTS.stagingWebApp,
  api: env.MIVO_API_HOST || PRODUCT_HOSTS.api,
  stagingApi: env.MIVO_STAGING_API_HOST || PRODUCT_HOSTS.stagingApi,
};

const outputs = [
  ['engine.js', product],
  ['engine-test.js', TEST_HOSTS],
];
for (const [name, hosts] of outputs) {
  const out = join(root, 'dist', name);
  if (!existsSync(entry)) {
    writeIfChanged(out, '/* page engine not built */\n');
    continue;
  }
  const result = await build({
    entryPoints: [entry],
    bundle: true,
    format: 'iife',
    platform: 'browser',
    target: ['safari15'],
    outfile: out,
    write: false,
    minify: true,
    define: { 'globalThis.__MIVO_BUILD_HOSTS__': JSON.stringify(hosts) },
    legalComments: 'none',
    logLevel: 'warning',
  });
  writeIfChanged(out, result.outputFiles[0].contents);
}

// The bridge script is carried as written: one function expression that the
// native side calls with the service domain.
writeIfChanged(join(root, 'dist', 'bridge.js'), readFileSync(join(root, 'src', 'bridge', 'bridge.js')));
