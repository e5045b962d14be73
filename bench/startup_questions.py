#!/usr/bin/env python3
"""How long the start-up questions hold a program up, in a real pty.

Runs the terminal test probe's "plain" mode (open the console, print one
line, end) on a fresh pseudo-terminal, in front of a terminal that never
answers and of one that answers at once as xterm does, and prints the
median and worst time from start to exit over a number of runs, with the
program's own start and end measured by a run with TERM=linux, which is
asked nothing.

    bench/startup_questions.py [--build DIR] [--runs N] [--ssh "ssh -p 2222 host"]

With --ssh the probe runs on the far side of that ssh command (with -tt),
so each figure includes the link's round trips; the TERM=linux line is then
what ssh itself costs.
"""
import argparse
import fcntl
import os
import pty
import re
import select
import statistics
import struct
import termios
import time

XTERM = {
    b"\x1b[>c": b"\x1b[>41;379;0c",
    b"\x1b[c": b"\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
    b"\x1bP$q q\x1b\\": b"\x1bP1$r2 q\x1b\\",
}
QUESTION = re.compile(rb"\x1b\[>c|\x1b\[c|\x1bP\$q q\x1b\\\\|\x1b\[6n")


def one_run(probe, term, answers, ssh):
    pid, fd = pty.fork()
    if pid == 0:
        env = {"PATH": "/usr/bin:/bin", "TERM": term, "LANG": "C.UTF-8", "HOME": os.environ.get("HOME", "/")}
        if ssh:
            argv = ssh.split() + ["-tt", "-o", "SendEnv=TERM", probe, "plain"]
            os.execve("/usr/bin/" + argv[0], argv, env)
        os.execve(probe, [probe, "plain"], env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    start = time.monotonic()
    seen = b""
    column = 1
    while True:
        ready, _, _ = select.select([fd], [], [], 2.0)
        if not ready:
            break
        try:
            data = os.read(fd, 4096)
        except OSError:
            break
        if not data:
            break
        seen += data
        if answers:
            for m in QUESTION.finditer(data):
                q = m.group(0)
                if q == b"\x1b[6n":
                    os.write(fd, b"\x1b[1;%dR" % column)
                    column += 1
                else:
                    os.write(fd, answers[q])
    os.waitpid(pid, 0)
    os.close(fd)
    return (time.monotonic() - start) * 1000


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "build"))
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--ssh", default="")
    args = parser.parse_args()
    probe = os.path.abspath(os.path.join(args.build, "tests", "terminal", "terminal_probe"))
    for name, term, answers in (
        ("asked nothing (TERM=linux)", "linux", None),
        ("nothing answers (TERM=xterm-256color)", "xterm-256color", None),
        ("answers at once, as xterm", "xterm-256color", XTERM),
    ):
        times = [one_run(probe, term, answers, args.ssh) for _ in range(args.runs)]
        print(f"{name:42s} median {statistics.median(times):6.1f} ms  worst {max(times):6.1f} ms")


if __name__ == "__main__":
    main()
