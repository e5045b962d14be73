"""What the benches that run a program in a pseudo-terminal share: starting
it on a fresh pty of a given size, reading what it writes with a deadline, a
sound-server socket that never answers, and the NAME=DIR build arguments."""
import fcntl
import os
import pty
import select
import socket
import struct
import tempfile
import termios

# The line by which infoview says whether its show has sound, one or the other.
SOUND_LINES = (b"-- Sound Supported ...", b"-- No Sound Support ...")

def show_env(extra):
    """The environment infoview is started in: a colour terminal that takes
    UTF-8, and nothing from ours but PATH, so that our own sound server and
    terminal are not what is measured."""
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LANG": "C.UTF-8",
           "TERM": "xterm-256color", "COLORTERM": "truecolor"}
    env.update(extra)
    return env


def spawn(path, argv, env, rows=25, columns=80):
    """Starts path on a fresh pty of rows x columns. The size is set in the
    child before the exec, so the program never sees another. Returns (pid,
    the pty's master fd)."""
    pid, fd = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        os.execve(path, argv, env)
    return pid, fd


def read_some(fd, seconds):
    """What the program has written within seconds: None when nothing came,
    b"" once it has closed the pty (a read then fails with EIO on Linux)."""
    ready, _, _ = select.select([fd], [], [], seconds)
    if not ready:
        return None
    try:
        return os.read(fd, 65536)
    except OSError:
        return b""


def infoview_builds(specs):
    """(name, infoview's path) for each NAME=DIR, DIR a build directory."""
    return [(name, os.path.join(directory, "infoview", "infoview"))
            for name, _, directory in (spec.partition("=") for spec in specs)]


class SilentSocket:
    """A unix socket that accepts connections and never says a word."""

    def __init__(self, scratch):
        self.path = os.path.join(tempfile.mkdtemp(dir=scratch, prefix="silent-"), "native")
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.bind(self.path)
        self.sock.listen(16)
        self.sock.setblocking(False)
        self.accepted = []

    def pump(self):
        try:
            while True:
                self.accepted.append(self.sock.accept()[0])
        except BlockingIOError:
            pass

    def close(self):
        for s in self.accepted:
            s.close()
        self.sock.close()
