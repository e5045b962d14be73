#!/usr/bin/env python3
"""Processor time a program takes while it waits for a key in a real pty.

Runs the program (by default the terminal test probe, which draws and then
waits in con_read_key) on a fresh pseudo-terminal, lets it settle, and reads
its user and system time from /proc over a few seconds of waiting.

    bench/key_wait_cpu.py [--build DIR] [--seconds N] [program args...]
"""
import argparse
import os
import pty
import select
import signal
import struct
import fcntl
import termios
import time


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15 of the whole line, in clock ticks
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def drain(fd, seconds):
    end = time.monotonic() + seconds
    while True:
        left = end - time.monotonic()
        if left <= 0:
            return
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            try:
                os.read(fd, 65536)
            except OSError:
                return


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(top, "build"))
    parser.add_argument("--seconds", type=float, default=5.0)
    parser.add_argument("command", nargs="*")
    args = parser.parse_args()
    command = args.command or [os.path.join(args.build, "tests/terminal/terminal_probe"), "read"]

    pid, fd = pty.fork()
    if pid == 0:
        os.environ.update(TERM="xterm-256color", COLORTERM="truecolor", LANG="C.UTF-8")
        os.execv(command[0], command)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    drain(fd, 1.0)  # the first frame, and time for the program to reach its wait
    before, start = cpu_seconds(pid), time.monotonic()
    drain(fd, args.seconds)
    used, wall = cpu_seconds(pid) - before, time.monotonic() - start
    os.kill(pid, signal.SIGTERM)
    os.waitpid(pid, 0)
    print(f"waiting for a key: {used * 1000:.1f} ms of processor time in {wall:.1f} s "
          f"= {100 * used / wall:.2f}% of one core ({' '.join(command)})")


if __name__ == "__main__":
    main()
