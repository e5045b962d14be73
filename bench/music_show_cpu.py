#!/usr/bin/env python3
"""CPU share and peak memory of the whole infoview show, with and without sound.

Runs infoview on a fresh 80x25 pseudo-terminal to its end, once with SDL's
disk driver as the sound output (it paces itself like a card, so the song is
synthesised in real time) and once with no output, and prints user + system
time as a share of the wall-clock time, and the peak resident set size.

    bench/music_show_cpu.py [--build DIR]
"""
import argparse
import fcntl
import os
import pty
import select
import struct
import tempfile
import termios
import time


def run_show(program, env_extra):
    env = dict(os.environ, TERM="xterm-256color", **env_extra)
    started = time.monotonic()
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        os.execve(program, [program], env)
    # Keep reading so the program never blocks on a full terminal.
    while True:
        ready, _, _ = select.select([fd], [], [], 0.5)
        if ready:
            try:
                if not os.read(fd, 65536):
                    break
            except OSError:
                break
        done, status, usage = os.wait4(pid, os.WNOHANG)
        if done:
            break
    else:
        done = 0
    if not done:
        _, status, usage = os.wait4(pid, 0)
    wall = time.monotonic() - started
    os.close(fd)
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def main():
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(top, "build-music"))
    args = parser.parse_args()
    program = os.path.join(args.build, "infoview", "infoview")
    with tempfile.TemporaryDirectory() as scratch:
        runs = [
            ("with sound (disk driver)", {"SDL_AUDIODRIVER": "disk",
                                          "SDL_DISKAUDIOFILE": os.path.join(scratch, "heard.raw")}),
            ("without sound", {"SDL_AUDIODRIVER": "alsa", "AUDIODEV": "hw:97,0"}),
        ]
        print(f"{'infoview show':26} {'wall s':>8} {'cpu s':>8} {'cpu share':>10} {'peak RSS':>10}")
        for name, env in runs:
            wall, cpu, rss_kb = run_show(program, env)
            print(f"{name:26} {wall:8.1f} {cpu:8.2f} {100 * cpu / wall:9.2f}% {rss_kb / 1024:8.1f} MB")


if __name__ == "__main__":
    main()
