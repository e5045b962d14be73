#!/usr/bin/env python3
"""infoview's sound through a real PulseAudio server: what it costs and how
soon the show gets going.

For each build given, in turns so that every build sees the same machine:
  - the whole show with sound on a private PulseAudio server (a null sink at
    48 kHz, so the server resamples as it does for most sound cards): CPU time
    of infoview and of the server as a share of the show's wall-clock time,
    and infoview's peak resident memory;
  - the time from the start to the sound line and to the first frame after
    it, with no server, with a server, and with a socket that accepts and
    never answers.

    bench/music_server.py --build NAME=DIR [--build NAME=DIR ...] [--runs N]

DIR is a build directory holding infoview/infoview. Run as root or as a user
(the server runs as whoever runs this, in its own runtime directory).
"""
import argparse
import os
import shutil
import signal
import subprocess
import tempfile
import time

from pty_shows import SOUND_LINES, SilentSocket, infoview_builds, read_some, show_env, spawn

CREDIT = b"big thanks"  # the credit's second line: the show's last frame


class Server:
    """A PulseAudio daemon of our own: its own runtime and home directory, a
    null sink, no autospawn, ended by the process id we started."""

    def __init__(self, scratch):
        self.dir = tempfile.mkdtemp(dir=scratch, prefix="pulse-")
        self.socket = os.path.join(self.dir, "native")
        env = dict(os.environ, HOME=self.dir, XDG_RUNTIME_DIR=self.dir)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env.pop("DISPLAY", None)
        self.proc = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--system=no", "--exit-idle-time=-1",
             "--use-pid-file=no", "--log-target=stderr",
             "-L", "module-null-sink sink_name=test rate=48000",
             "-L", f"module-native-protocol-unix auth-anonymous=1 socket={self.socket}"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if subprocess.run(["pactl", "info"], env=self.client_env(), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL).returncode == 0:
                return
            time.sleep(0.05)
        self.stop()
        raise RuntimeError("the PulseAudio server did not come up")

    def client_env(self):
        return {"PULSE_SERVER": "unix:" + self.socket, "XDG_RUNTIME_DIR": self.dir, "HOME": self.dir}

    def cpu_seconds(self):
        with open(f"/proc/{self.proc.pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def run_show(program, env_extra, until_first_frame=False, on_wait=None, timeout=200):
    """Runs infoview in a fresh 80x25 pty. Returns (sound line s, first frame s,
    wall s, cpu s, peak RSS kB, credit-to-end s); with until_first_frame the
    show is ended by SIGTERM once its first frame after the sound line has
    come."""
    env = show_env(dict({"SDL_AUDIODRIVER": "pulseaudio"}, **env_extra))
    started = time.monotonic()
    pid, fd = spawn(program, [program], env)
    output = b""
    sound_at = frame_at = credit_at = None
    status = usage = None
    while time.monotonic() - started < timeout:
        if on_wait:
            on_wait()
        chunk = read_some(fd, 0.02)
        if chunk is not None:
            now = time.monotonic() - started
            output += chunk
            if sound_at is None and any(line in output for line in SOUND_LINES):
                sound_at = now
                after = max(output.find(line) + len(line) for line in SOUND_LINES)
                output = output[after:]
            elif sound_at is not None and frame_at is None and b"\x1b[" in output:
                frame_at = now
                if until_first_frame:
                    os.kill(pid, signal.SIGTERM)
            if credit_at is None and CREDIT in output:
                credit_at = now
            if not chunk:
                break
        done, status, usage = os.wait4(pid, os.WNOHANG)
        if done:
            break
        status = None
    if status is None:
        os.kill(pid, signal.SIGKILL)
        _, status, usage = os.wait4(pid, 0)
    wall = time.monotonic() - started
    os.close(fd)
    credit_to_end = None if credit_at is None else wall - credit_at
    return sound_at, frame_at, wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, credit_to_end


def fmt(seconds):
    return "   never" if seconds is None else f"{seconds:8.2f}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", action="append", required=True, help="NAME=DIR")
    parser.add_argument("--runs", type=int, default=2, help="whole shows per build")
    parser.add_argument("--skip-starts", action="store_true", help="only the whole-show cost")
    args = parser.parse_args()
    builds = infoview_builds(args.build)
    for tool in ("pulseaudio", "pactl"):
        if shutil.which(tool) is None:
            raise SystemExit(f"{tool} is not installed (Debian: pulseaudio, pulseaudio-utils)")

    scratch = tempfile.mkdtemp(prefix="music-server-bench-")
    try:
        print("== the whole show with sound through PulseAudio (null sink, 48 kHz)")
        print(f"{'build':14} {'run':>3} {'wall s':>8} {'infoview s':>10} {'server s':>9} "
              f"{'infoview':>9} {'server':>8} {'both':>8} {'peak RSS':>9} {'credit-end':>10}")
        totals = {name: [0.0, 0.0, 0.0] for name, _ in builds}
        for run in range(args.runs):
            for name, program in builds:
                server = Server(scratch)
                try:
                    before = server.cpu_seconds()
                    _, _, wall, cpu, rss, tail = run_show(program, server.client_env())
                    server_cpu = server.cpu_seconds() - before
                finally:
                    server.stop()
                t = totals[name]
                t[0] += wall
                t[1] += cpu
                t[2] += server_cpu
                print(f"{name:14} {run + 1:3} {wall:8.1f} {cpu:10.2f} {server_cpu:9.2f} "
                      f"{100 * cpu / wall:8.2f}% {100 * server_cpu / wall:7.2f}% "
                      f"{100 * (cpu + server_cpu) / wall:7.2f}% {rss / 1024:6.1f} MB "
                      f"{'never' if tail is None else f'{1000 * tail:.0f} ms':>10}", flush=True)
        for name, (wall, cpu, server_cpu) in totals.items():
            print(f"{name:14} all {wall:8.1f} {cpu:10.2f} {server_cpu:9.2f} {100 * cpu / wall:8.2f}% "
                  f"{100 * server_cpu / wall:7.2f}% {100 * (cpu + server_cpu) / wall:7.2f}%")
        if args.skip_starts:
            return

        print()
        print("== seconds from the start to the sound line and to the first frame after it")
        print(f"{'build':14} {'case':14} {'sound line':>10} {'1st frame':>10}")
        for name, program in builds:
            server = Server(scratch)
            try:
                sound, frame, *_ = run_show(program, server.client_env(), until_first_frame=True)
            finally:
                server.stop()
            print(f"{name:14} {'server':14} {fmt(sound):>10} {fmt(frame):>10}", flush=True)
            gone = os.path.join(scratch, "no-server", "native")
            sound, frame, *_ = run_show(program, {"PULSE_SERVER": "unix:" + gone},
                                             until_first_frame=True)
            print(f"{name:14} {'no server':14} {fmt(sound):>10} {fmt(frame):>10}", flush=True)
            silent = SilentSocket(scratch)
            try:
                sound, frame, *_ = run_show(program, {"PULSE_SERVER": "unix:" + silent.path},
                                                 until_first_frame=True, on_wait=silent.pump)
            finally:
                silent.close()
            print(f"{name:14} {'silent socket':14} {fmt(sound):>10} {fmt(frame):>10}", flush=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
