// The helper programs of the X11 tests (emr_fixture, x11_probe) answer in JSON
// lines on standard output and take their commands, one a line, on standard input.
//
//   const fixture = new EmrFixture(bin, env);
//   const { ready: xid } = await fixture.next((m) => 'ready' in m, 'fixture window');
//   fixture.write('copy text');  await fixture.clipboard();  fixture.stop();
import { spawn } from 'node:child_process';
import readline from 'node:readline';

export class JsonLinesChild {
  // name, when given, says who did not answer in a timeout's message.
  constructor(cmd, args, env, name = null) {
    this.name = name;
    this.lines = [];
    this.waiters = [];
    this.child = spawn(cmd, args, { env, stdio: ['pipe', 'pipe', 'inherit'] });
    readline.createInterface({ input: this.child.stdout }).on('line', (l) => {
      let msg;
      try {
        msg = JSON.parse(l);
      } catch {
        return;
      }
      this.lines.push(msg);
      this.waiters = this.waiters.filter((w) => !w(msg));
    });
  }
  // The first line (already seen or still to come) that pred accepts, taken
  // out of lines.
  next(pred, what, ms = 10000) {
    const i = this.lines.findIndex(pred);
    if (i >= 0) return Promise.resolve(this.lines.splice(i, 1)[0]);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        const from = this.name ? ` from ${this.name}` : '';
        reject(new Error(`no ${what}${from} within ${ms} ms; it said ${JSON.stringify(this.lines)}`));
      }, ms);
      this.waiters.push((msg) => {
        if (!pred(msg)) return false;
        clearTimeout(timer);
        this.lines.splice(this.lines.indexOf(msg), 1);
        resolve(msg);
        return true;
      });
    });
  }
  write(line) {
    this.child.stdin.write(line + '\n');
  }
  stop() {
    try {
      this.child.stdin.end();
    } catch {}
    this.child.kill('SIGTERM');
  }
}

// The stand-in EMR window: two text fields and a clipboard of its own.
export class EmrFixture extends JsonLinesChild {
  constructor(bin, env) {
    super(bin, [], env, 'the fixture');
  }
  async clipboard() {
    this.write('clipboard');
    return (await this.next((m) => m.clipboard === 'text', 'clipboard text')).text;
  }
}
