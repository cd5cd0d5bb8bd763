// A throw-away HTTPS file server for tests: node https_files.mjs CERT KEY ROOT.
// Serves the files under ROOT on 127.0.0.1 at a free port and prints the port.
import { createServer } from 'node:https';
import { readFileSync } from 'node:fs';
import { join, normalize } from 'node:path';

const [cert, key, root] = process.argv.slice(2);
const server = createServer({ cert: readFileSync(cert), key: readFileSync(key) }, (req, res) => {
  const path = normalize(decodeURIComponent(new URL(req.url, 'https://x').pathname));
  if (path.includes('..')) { res.writeHead(400); res.end(); return; }
  try {
    const body = readFileSync(join(root, path));
    res.writeHead(200, { 'content-type': 'application/octet-stream', 'x-accept': req.headers.accept ?? '' });
    res.end(body);
  } catch {
    res.writeHead(404); res.end('missing');
  }
});
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`${server.address().port}\n`);
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
