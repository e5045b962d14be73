#!/usr/bin/env python3
"""The same trial as try.sh, in xterm.js through a pty bridge (no window: buffer dumps instead
of screenshots). Usage: XTERMJS_DIR=dir-with-node_modules xtermjs_try.py OUT [COLS ROWS]"""
import os, pty, select, signal, subprocess, sys, threading, time, fcntl, termios, struct

out = sys.argv[1]; cols, rows = (int(sys.argv[2]), int(sys.argv[3])) if len(sys.argv) > 3 else (80, 24)
here = os.path.dirname(os.path.abspath(__file__))
build = os.path.abspath(os.environ.get('BIN', os.path.join(here, '../../build')))
os.makedirs(out + '/home', exist_ok=True)
rc = out + '/rc'
with open(rc, 'w') as f:
    f.write(f"""PS1='user@box:~\\$ '
PROMPT_COMMAND='date +%s.%N >{out}/prompt'
cd {out}/home
PATH={build}/infoview:{build}/reqform:$PATH
/work/shared/tools/terminal-answers >{out}/answers.txt 2>&1
for i in $(seq 1 40); do printf '\\e[3%dmhistory line %02d\\e[0m plain text\\n' $((i%7+1)) $i; done
printf '\\e[6 q'
""")
ctl_r, ctl_w = os.pipe()
node = subprocess.Popen(['node', here + '/xtermjs_term.js', str(cols), str(rows)], stdin=subprocess.PIPE,
                        stdout=subprocess.PIPE, pass_fds=(ctl_r,), bufsize=0,
                        preexec_fn=lambda: os.dup2(ctl_r, 3))
pid, master = pty.fork()
if pid == 0:
    # a shell started in the background inherits Ctrl-C ignored; a user's terminal never does
    signal.signal(signal.SIGINT, signal.SIG_DFL); signal.signal(signal.SIGQUIT, signal.SIG_DFL)
    os.environ.update(TERM='xterm-256color', COLORTERM='truecolor', TERM_PROGRAM='vscode')
    os.execvp('bash', ['bash', '--noprofile', '--rcfile', rc, '-i'])
fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack('HHHH', rows, cols, 0, 0))
log = open(out + '/pty.bin', 'wb')

def pump():
    while True:
        r, _, _ = select.select([master, node.stdout], [], [])
        if master in r:
            try: b = os.read(master, 65536)
            except OSError: return
            if not b: return
            log.write(b); node.stdin.write(b)
        if node.stdout in r:
            os.write(master, os.read(node.stdout.fileno(), 65536))
threading.Thread(target=pump, daemon=True).start()

def keys(s, gap=0.04):
    for c in s: os.write(master, c.encode()); time.sleep(gap)
def dump(name): time.sleep(0.3); os.write(ctl_w, f'dump {out}/{name}.txt\n'.encode()); time.sleep(0.3)
def prompt_wait(limit):
    p = lambda: open(out + '/prompt').read() if os.path.exists(out + '/prompt') else ''
    before, t = p(), time.time()
    while p() == before and time.time() - t < limit: time.sleep(0.2)
def keys_ok(n): keys('sleep 20\r'); time.sleep(1); keys('\x03'); time.sleep(0.5); keys(f'echo keys-ok-{n}\r'); time.sleep(0.7)

while not os.path.exists(out + '/prompt'): time.sleep(0.3)
time.sleep(1); dump('00_before')
keys('reqform\r'); time.sleep(3); dump('02_form')
for a in ['Zed Nova', 'Ilsa Marrow', 'ilsa@quux.example', 'The Fennel Pit', '555-0142', 'open nightly',
          'two nodes, ansi welcome', 'run by the marrow crew', 'x', '', 'x', '']:
    keys(a + '\r'); time.sleep(0.3)
dump('03_filled'); keys('\r'); time.sleep(5); dump('05_thanks')
prompt_wait(30); dump('06_after_reqform')
keys('infoview\r'); time.sleep(30); dump('08_info_mid'); prompt_wait(90); dump('09_after_infoview')
keys('reqform\r'); time.sleep(4); keys('ab'); keys('\x03'); time.sleep(1); dump('10_req_ctrlc'); keys_ok(1); dump('11_req_ctrlc_keys')
keys('infoview\r'); time.sleep(15); keys('\x03'); time.sleep(1); dump('12_info_ctrlc'); keys_ok(2); dump('13_info_ctrlc_keys')
keys('reqform\r', 0); time.sleep(0.15); keys('\x03'); time.sleep(1); keys_ok(3); dump('16_final')
os.kill(pid, 9); node.kill()
