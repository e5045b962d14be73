// xterm.js (the emulator of VS Code's terminal) without a window: what the pty says goes in on
// stdin, what the terminal answers comes out on stdout, and a line "dump FILE" on fd 3 writes
// the whole buffer (scrollback and screen) with the cursor and which screen is active.
const { Terminal } = require(process.env.XTERMJS_DIR + '/node_modules/@xterm/headless');
const fs = require('fs');
const term = new Terminal({ cols: +process.argv[2], rows: +process.argv[3], scrollback: 1000, allowProposedApi: true });
term.onData(d => process.stdout.write(Buffer.from(d, 'utf8')));
term.onBinary(d => process.stdout.write(Buffer.from(d, 'binary')));
process.stdin.on('data', b => term.write(b));
let pending = '';
fs.createReadStream(null, { fd: 3 }).on('data', chunk => {
  pending += chunk;
  let nl;
  while ((nl = pending.indexOf('\n')) >= 0) {
    const [cmd, file] = pending.slice(0, nl).split(' ');
    pending = pending.slice(nl + 1);
    if (cmd !== 'dump') continue;
    term.write('', () => {
      const b = term.buffer.active, lines = [];
      for (let i = 0; i < b.length; i++) lines.push(b.getLine(i).translateToString(true));
      lines.push(`-- screen=${b.type} baseY=${b.baseY} cursor=${b.cursorX},${b.cursorY} rows=${term.rows}`);
      fs.writeFileSync(file, lines.join('\n') + '\n');
    });
  }
});
