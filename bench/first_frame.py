#!/usr/bin/env python3
"""How soon infoview's show gets going: the time from the start to the sound
line and to the end of the first whole frame (the end of its synchronized
update), with no sound server, with a socket that accepts and never answers,
and, where Debian's pulseaudio is installed, with a server of our own.

    bench/first_frame.py --build NAME=DIR [--build NAME=DIR ...] [--runs N]

DIR is a build directory holding infoview/infoview. Each case runs N times
per build (default 10), builds in turns; the median and the slowest run are
printed in milliseconds. The show is ended by SIGTERM once its first frame
has come.
"""
import argparse
import os
import shutil
import signal
import statistics
import subprocess
import tempfile
import time

from pty_shows import SOUND_LINES, SilentSocket, infoview_builds, read_some, show_env, spawn

FRAME_BEGIN, FRAME_END = b"\x1b[?2026h", b"\x1b[?2026l"


class Server:
    """A PulseAudio daemon of our own with a null sink, in its own runtime
    directory, ended by the process id we started."""

    def __init__(self, scratch):
        self.runtime = tempfile.mkdtemp(dir=scratch, prefix="pulse-")
        os.chmod(self.runtime, 0o700)
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, HOME=self.runtime, PULSE_RUNTIME_PATH=self.runtime)
        self.process = subprocess.Popen(
            ["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "-n",
             "--load=module-native-protocol-unix", "--load=module-null-sink", "--log-target=stderr"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.socket = os.path.join(self.runtime, "native")
        deadline = time.monotonic() + 10
        while not os.path.exists(self.socket):
            if time.monotonic() > deadline or self.process.poll() is not None:
                self.stop()
                raise RuntimeError("the PulseAudio server did not come up")
            time.sleep(0.02)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait()


def first_frame(program, env_extra, on_wait=None, timeout=10):
    """Runs infoview in a fresh 80x25 pty until its first whole frame.
    Returns (sound line ms, first frame ms); None for what never came."""
    env = show_env(env_extra)
    started = time.monotonic()
    pid, fd = spawn(program, [program], env)
    output = b""
    sound_at = frame_at = None
    while frame_at is None and time.monotonic() - started < timeout:
        if on_wait:
            on_wait()
        chunk = read_some(fd, 0.002)
        if chunk is None:
            continue
        if not chunk:
            break
        now = 1000 * (time.monotonic() - started)
        output += chunk
        if b"\x1b[c" in chunk:
            os.write(fd, b"\x1b[?62;22c")  # answer the start-up round as a terminal does
        if sound_at is None and any(line in output for line in SOUND_LINES):
            sound_at = now
        begin = output.find(FRAME_BEGIN)
        if begin >= 0 and output.find(FRAME_END, begin) >= 0:
            frame_at = now
    os.kill(pid, signal.SIGTERM)
    os.waitpid(pid, 0)
    os.close(fd)
    return sound_at, frame_at


def summary(values):
    if any(v is None for v in values):
        return f"{'never':>8} {'':>8}"
    return f"{statistics.median(values):8.1f} {max(values):8.1f}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", action="append", required=True, help="NAME=DIR")
    parser.add_argument("--runs", type=int, default=10)
    args = parser.parse_args()
    builds = infoview_builds(args.build)
    scratch = tempfile.mkdtemp(prefix="first-frame-bench-")
    try:
        empty_runtime = tempfile.mkdtemp(dir=scratch, prefix="runtime-")
        gone = "unix:" + os.path.join(scratch, "no-server", "native")
        cases = [("no server", lambda: ({"XDG_RUNTIME_DIR": empty_runtime, "PULSE_SERVER": gone}, None, None))]

        def silent():
            s = SilentSocket(scratch)
            return {"SDL_AUDIODRIVER": "pulseaudio", "PULSE_SERVER": "unix:" + s.path}, s.pump, s.close
        cases.append(("silent socket", silent))
        if shutil.which("pulseaudio"):
            def server():
                s = Server(scratch)
                return {"XDG_RUNTIME_DIR": s.runtime, "PULSE_SERVER": "unix:" + s.socket}, None, s.stop
            cases.append(("server", server))
        else:
            print("(pulseaudio is not installed: no case with a server)")

        print(f"{'build':10} {'case':14} {'sound line ms':>17} {'1st whole frame ms':>17}")
        print(f"{'':10} {'':14} {'median':>8} {'max':>8} {'median':>8} {'max':>8}")
        for case, make in cases:
            results = {name: ([], []) for name, _ in builds}
            for _ in range(args.runs):
                for name, program in builds:
                    env, pump, done = make()
                    try:
                        sound, frame = first_frame(program, env, pump)
                    finally:
                        if done:
                            done()
                    results[name][0].append(sound)
                    results[name][1].append(frame)
            for name, (sounds, frames) in results.items():
                print(f"{name:10} {case:14} {summary(sounds)} {summary(frames)}", flush=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
