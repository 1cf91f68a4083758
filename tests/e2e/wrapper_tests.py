#!/usr/bin/env python3
"""End to end through tools/vdfhost/vdfhost, the way a user runs vdfhost on Linux: the wrapper, wine,
virtual displays, signals, links in the output's folder, and the README's video pipeline.

Run by CTest in the Windows build with VDFHOST_EXE, VDFHOST_WINEPREFIX and CHROMELT_PLUGIN set, one
test a process (the names as --list gives them), each with a prefix of its own: a copy of the
machine's prepared prefix (tools/wine.sh), made at the start and removed with the prefixes of its
displays at the end. The source tree is found from this file's place.
"""
import fnmatch
import glob
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
WRAPPER = os.path.join(SOURCE, "tools", "vdfhost", "vdfhost")
SUPERVISE = os.path.join(SOURCE, "tools", "vdfhost", "supervise.py")
WINE_SH = os.path.join(SOURCE, "tools", "wine.sh")
# The Linux program beside the Windows build under test, as the wrapper finds it.
FRONT_END = os.path.join(os.path.dirname(os.environ.get("VDFHOST_EXE", "")), "..", "linux-x64", "vdfhost")
PLUGIN = os.environ.get("CHROMELT_PLUGIN", "")
PREFIX = os.environ.get("VDFHOST_WINEPREFIX", "")
W, H = 160, 120
FRAME = W * H * 4


def frames(count, seed=1):
    """Frames unlike each other: a moving gradient with some noise, fourth byte 255."""
    out = bytearray()
    for f in range(count):
        row = bytearray()
        for x in range(W):
            row += bytes(((x * 3 + f * 7) & 255, (x + seed * 31) & 255, (f * 11 + x // 2) & 255, 255))
        for y in range(H):
            out += row[(y * 4) % len(row):] + row[:(y * 4) % len(row)]
    return bytes(out)


def vdfhost(*args, **kwargs):
    return subprocess.run([WRAPPER, *args], capture_output=True, timeout=300, **kwargs)


def wait_until(condition, tries=1200, pause=0.05):
    """Polls condition until it holds or the tries run out (the test's own assertions say which)."""
    for _ in range(tries):
        if condition():
            return
        time.sleep(pause)


def display_mark(number):
    """The file a display's prefix holds once config has it serving that display."""
    return f"{PREFIX}-display-{number}/.vdfhost-display"


def stop_prefix(prefix):
    env = dict(os.environ, WINEPREFIX=prefix)
    subprocess.run(["wineserver", "-k"], env=env, capture_output=True)
    subprocess.run(["wineserver", "-w"], env=env, capture_output=True)


def clone_prefix(prefix):
    """A prepared prefix at once, as a copy of the machine's (tools/wine.sh)."""
    subprocess.run(["bash", "-c", 'source "$1" && template=$(wine_template) && wine_clone "$template" "$2"',
                    "clone", WINE_SH, prefix], check=True)


class Display:
    """A virtual X display of its own (Xvfb picks the number), ended on leaving."""

    def __enter__(self):
        self.server = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.number = self.server.stdout.readline().decode().strip()
        self.server.stdout.close()
        return self

    def __exit__(self, *exc):
        self.server.terminate()
        self.server.wait()

    def environment(self):
        return dict(os.environ, DISPLAY=":" + self.number)


class Folder(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vdfhost-wrapper-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def leftovers(self, stem):
        return [n for n in os.listdir(self.dir) if n.startswith(stem) and n.endswith(".part")]

    def wait_for_part(self, stem):
        # A minute: a wine server that has gone idle starts again first, slowly on a busy machine.
        for _ in range(2400):
            if self.leftovers(stem):
                return True
            time.sleep(0.025)
        return False


class SlowFeed:
    """Writes frames into a process's standard input a few at a time, so that a run lasts a while."""

    def __init__(self, process, data, seconds):
        self.process, self.data, self.seconds = process, data, seconds
        self.thread = threading.Thread(target=self.feed)
        self.thread.start()

    def feed(self):
        steps = max(1, len(self.data) // FRAME)
        try:
            for k in range(steps):
                self.process.stdin.write(self.data[k * FRAME:(k + 1) * FRAME])
                self.process.stdin.flush()
                time.sleep(self.seconds / steps)
        except (BrokenPipeError, ValueError):
            pass
        try:
            self.process.stdin.close()
        except BrokenPipeError:
            pass

    def join(self):
        self.thread.join()


class Displays(Folder):
    def test_config_on_another_display_leaves_a_running_job_whole(self):
        data = frames(120)
        reference = vdfhost("run", PLUGIN, "--raw", f"{W}x{H}", "-", "-", input=data)
        self.assertEqual(reference.returncode, 0, reference.stderr)

        out = self.path("out.raw")
        run = subprocess.Popen([WRAPPER, "run", PLUGIN, "--raw", f"{W}x{H}", "-", out],
                               stdin=subprocess.PIPE, stderr=subprocess.PIPE)
        run.stdin.write(data[:len(data) // 2])
        run.stdin.flush()
        # The dialog on a display of its own, ended with its display while the run waits for the rest.
        started = time.time()
        with Display() as display:
            config = subprocess.Popen([WRAPPER, "config", PLUGIN], env=display.environment(), stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
            marker = display_mark(display.number)
            # Up once its prefix says which display it serves; a wrapper that writes no such mark gets as long.
            wait_until(lambda: os.path.exists(marker) and os.path.getmtime(marker) >= started - 1, tries=400)
            time.sleep(3)
        config.wait(timeout=60)
        run.stdin.write(data[len(data) // 2:])
        run.stdin.close()
        err = run.stderr.read()
        run.stderr.close()
        self.assertEqual(run.wait(timeout=120), 0, err)
        self.assertEqual(err, b"")
        with open(out, "rb") as f:
            got = f.read()
        self.assertEqual(len(got), len(data))
        self.assertTrue(got == reference.stdout)

    def test_a_display_without_a_socket_file_is_not_taken_for_gone(self):
        # An X server listening on no socket file (abstract sockets only) is there all the same.
        # -displayfd cannot be had without a socket file: a number no server holds.
        number = next(str(n) for n in range(400 + os.getpid() % 400, 2000) if not os.path.exists(f"/tmp/.X{n}-lock"))
        server = subprocess.Popen(["Xvfb", ":" + number, "-nolisten", "unix", "-nolisten", "tcp", "-screen", "0",
                                   "1280x1024x24"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            env = dict(os.environ, DISPLAY=":" + number)
            for _ in range(200):
                if subprocess.run(["xdpyinfo"], env=env, capture_output=True).returncode == 0:
                    break
                time.sleep(0.05)
            first = subprocess.Popen([WRAPPER, "config", PLUGIN], env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE)
            marker = display_mark(number)
            wait_until(lambda: os.path.exists(marker))
            time.sleep(3)  # the dialog is up
            # A config on another display looks at the prefixes of the others.
            with Display() as other:
                second = subprocess.Popen([WRAPPER, "config", PLUGIN], env=other.environment(),
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                wait_until(lambda: os.path.exists(display_mark(other.number)))
                time.sleep(3)
                self.assertIsNone(first.poll(), "the dialog on the display without a socket file was ended")
                self.assertTrue(os.path.exists(marker))
                second.send_signal(signal.SIGINT)
                second.wait(timeout=60)
            first.send_signal(signal.SIGINT)
            self.assertEqual(first.wait(timeout=60), 1)
            first.stderr.close()
        finally:
            server.terminate()
            server.wait()

    def test_config_leaves_no_wine_noise_when_its_display_ends(self):
        with Display() as display:
            config = subprocess.Popen([WRAPPER, "config", PLUGIN], env=display.environment(), stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE)
            marker = display_mark(display.number)
            wait_until(lambda: os.path.exists(marker))
            time.sleep(3)  # the dialog is up
            # The display's prefix is the prepared one's files, not 1.3 GB of its own.
            dll = "drive_c/windows/system32/kernel32.dll"
            self.assertTrue(os.path.samefile(os.path.join(PREFIX, dll), os.path.join(os.path.dirname(marker), dll)))
            config.send_signal(signal.SIGINT)
            self.assertEqual(config.wait(timeout=60), 1)
        # Standard error reaches its end: no helper of wine holds it, and none has spoken on it.
        err = []
        reader = threading.Thread(target=lambda: err.append(config.stderr.read()), daemon=True)
        reader.start()
        reader.join(timeout=30)
        self.assertEqual(len(err), 1, "standard error is still held open")
        lines = [l for l in err[0].decode().splitlines() if not l.startswith("vdfhost: preparing the wine prefix")]
        self.assertEqual(lines, ["vdfhost: cancelled; no output written"])
        config.stdout.close()
        config.stderr.close()


def ends(command, **kwargs):
    """Runs a command with standard error through a pipe read to its end: its status, what it said,
    and how many seconds after its exit the end of standard error came."""
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kwargs)
    got = {}

    def read():
        got["err"] = process.stderr.read()
        got["end"] = time.monotonic()

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    status = process.wait(timeout=300)
    exited = time.monotonic()
    reader.join(timeout=60)
    process.stderr.close()
    return status, got.get("err"), got["end"] - exited if "end" in got else None


def processes_in(prefixes):
    """The process ids of the processes whose WINEPREFIX matches the glob pattern."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                names = [v[len(b"WINEPREFIX="):] for v in f.read().split(b"\0") if v.startswith(b"WINEPREFIX=")]
        except OSError:
            continue
        if any(fnmatch.fnmatchcase(n.decode(errors="replace"), prefixes) for n in names):
            found.append(int(pid))
    return found


def desktops(prefix):
    """The process ids of wine's desktop processes in the prefix."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if b"explorer.exe" not in f.read():
                    continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                if b"WINEPREFIX=" + prefix.encode() in f.read().split(b"\0"):
                    found.append(int(pid))
        except OSError:
            pass
    return found


class StandardError(Folder):
    # A second is a generous margin: the end comes at once, or (when a helper holds the pipe) 7 to 20
    # seconds later, as wine's desktop process lingers. It checks a hang, not a speed.

    def test_ends_with_vdfhost_though_wine_starts_its_desktop(self):
        command = [WRAPPER, "info", PLUGIN, "--script", "Config(1"]
        message = b"vdfhost: script line \"Config(1\" is not a function call: missing ')'\n"
        # The first command starts the prefix's server and its desktop; the next one, once that desktop
        # has ended, on a server that still runs: the plug-in's user32 starts the desktop again.
        for when in ("on a new server", "once the desktop has ended"):
            with self.subTest(when=when):
                if when != "on a new server":
                    for _ in range(600):
                        if not desktops(PREFIX):
                            break
                        time.sleep(0.05)
                status, err, after = ends(command)
                self.assertEqual(status, 2)
                self.assertEqual(err, message)
                self.assertIsNotNone(after, "standard error is still held open")
                self.assertLess(after, 1.0)

    # command, status, standard error (None: the line that says wine failed to start the program)
    SUPERVISED = [
        ("(sleep 30 &); echo said >&2", 0, b"said\n"),  # a helper keeps the pipe: its end comes all the same
        ("echo said >&2; exit 2", 2, b"said\n"),
        ("exit 255", 255, None),
        ("echo it was me >&2; exit 255", 255, b"it was me\n"),
        ("kill -TERM $$", -signal.SIGTERM, b""),
    ]
    FORWARDED = "trap 'echo got TERM >&2; exit 3' TERM; while :; do sleep 0.05; done"

    def supervision(self, command_for, program):
        """The supervisor's relay, statuses and signals, on shell commands; command_for(shell) is its
        command line running that shell command, program the name the 255 line gives."""
        for shell, status, message in self.SUPERVISED:
            with self.subTest(command=shell):
                got, err, after = ends(command_for(shell))
                self.assertEqual(got, status)
                self.assertEqual(err, message if message is not None else
                                 f"vdfhost: wine failed to start {program} (exit status 255)\n".encode())
                self.assertIsNotNone(after, "standard error is still held open")
                self.assertLess(after, 1.0)
        # A signal sent to the supervisor reaches the program, which ends by it.
        process = subprocess.Popen(command_for(self.FORWARDED), stderr=subprocess.PIPE)
        time.sleep(1)
        process.send_signal(signal.SIGTERM)
        self.assertEqual(process.wait(timeout=30), 3)
        self.assertEqual(process.stderr.read(), b"got TERM\n")
        process.stderr.close()

    def test_supervision(self):
        """supervise.py alone, on shell commands: the relay's end, signals, and wine's silent 255."""
        self.supervision(lambda shell: ["python3", SUPERVISE, "sh", "-c", shell], "-c")

    @unittest.skipUnless(os.path.isfile(FRONT_END), "the Linux program is built")
    def test_supervision_by_the_linux_program(self):
        """The Linux program passing info to vdfhost.exe, here a shell command in wine's place."""
        exe = os.path.realpath(os.environ["VDFHOST_EXE"])

        def command_for(shell):
            fake = self.path("wine-%d" % abs(hash(shell)))
            with open(fake, "w") as f:
                f.write("#!/bin/sh\nexec sh -c %s\n" % shlex.quote(shell))
            os.chmod(fake, 0o755)
            return ["env", f"VDFHOST_WINE={fake}", f"VDFHOST_WORKER_EXE={exe}", FRONT_END, "info", PLUGIN]

        self.supervision(command_for, exe)


class PartialFiles(Folder):
    def interrupted(self, sig, status, message):
        out = self.path("out.raw")
        with open(out, "wb") as f:
            f.write(b"earlier")
        run = subprocess.Popen([WRAPPER, "run", PLUGIN, "--raw", f"{W}x{H}", "-", out],
                               stdin=subprocess.PIPE, stderr=subprocess.PIPE)
        feed = SlowFeed(run, frames(400), seconds=40)
        self.assertTrue(self.wait_for_part("out.raw"), "no temporary file seen")
        time.sleep(0.5)
        run.send_signal(sig)
        self.assertEqual(run.wait(timeout=60), status)
        feed.join()
        self.assertEqual(run.stderr.read(), message)
        run.stderr.close()
        for _ in range(100):
            if not self.leftovers("out.raw"):
                break
            time.sleep(0.05)
        self.assertEqual(self.leftovers("out.raw"), [])
        with open(out, "rb") as f:
            self.assertEqual(f.read(), b"earlier")

    def test_ctrl_c_cancels_and_leaves_no_partial_file(self):
        self.interrupted(signal.SIGINT, 1, b"vdfhost: cancelled; no output written\n")

    def test_sigterm_leaves_no_partial_file(self):
        self.interrupted(signal.SIGTERM, -signal.SIGTERM, b"vdfhost: stopped by SIGTERM; no output written\n")

    def test_sighup_and_sigquit_leave_no_partial_file(self):
        for sig, message in ((signal.SIGHUP, b"vdfhost: stopped by SIGHUP (the terminal closed); no output written\n"),
                             (signal.SIGQUIT, b"vdfhost: stopped by SIGQUIT; no output written\n")):
            with self.subTest(sig=sig):
                self.interrupted(sig, -sig, message)

    def wait_past_env(self, pid):
        """Until the process runs something other than env, the interpreter of the wrapper's first line."""
        env = os.path.realpath(shutil.which("env"))
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                if os.readlink("/proc/%d/exe" % pid) != env:
                    return
            except OSError:  # between the two programs
                pass
        self.fail("the wrapper stays in env")

    def test_a_stop_right_after_the_start_is_not_lost(self):
        """The stops are blocked before bash starts: even one while bash starts gets its line."""
        out = self.path("out.raw")
        # "bash": as soon as env has handed the wrapper to bash, long before its first line runs.
        cases = [(signal.SIGINT, d) for d in ("bash", 0.01, 0.02, 0.03, 0.05, 0.1, 0.15, 0.2, 0.3)]
        cases += [(signal.SIGTERM, "bash"), (signal.SIGHUP, "bash")]
        said = {signal.SIGINT: (1, b"vdfhost: cancelled; no output written\n"),
                signal.SIGTERM: (-signal.SIGTERM, b"vdfhost: stopped by SIGTERM; no output written\n"),
                signal.SIGHUP: (-signal.SIGHUP, b"vdfhost: stopped by SIGHUP (the terminal closed); no output written\n")}
        for sig, delay in cases:
            with self.subTest(sig=sig, delay=delay):
                with open(out, "wb") as f:
                    f.write(b"earlier")
                run = subprocess.Popen([WRAPPER, "run", PLUGIN, "--raw", f"{W}x{H}", "-", out],
                                       stdin=subprocess.PIPE, stderr=subprocess.PIPE)
                feed = SlowFeed(run, frames(40), seconds=20)
                if delay == "bash":
                    self.wait_past_env(run.pid)
                else:
                    time.sleep(delay)
                run.send_signal(sig)
                status = run.wait(timeout=60)
                feed.join()
                err = run.stderr.read()
                run.stderr.close()
                self.assertEqual((status, err), said[sig])
                self.assertEqual(self.leftovers("out.raw"), [])
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), b"earlier")

    def test_a_ctrl_c_ignored_by_the_caller_stays_ignored(self):
        """A shell's background job ignores SIGINT and SIGQUIT: so do the wrapper and the Linux program."""
        out = self.path("out.raw")
        run = subprocess.Popen(["bash", "-c", 'trap "" INT QUIT; exec "$@"', "x", WRAPPER, "run", PLUGIN,
                                "--raw", f"{W}x{H}", "-", out], stdin=subprocess.PIPE, stderr=subprocess.PIPE)
        feed = SlowFeed(run, frames(20), seconds=2)
        for delay in (0.01, 0.1, 0.3, 0.3):
            time.sleep(delay)
            run.send_signal(signal.SIGINT)
        feed.join()
        self.assertEqual(run.wait(timeout=60), 0)
        self.assertEqual(run.stderr.read(), b"")
        run.stderr.close()
        self.assertEqual(os.path.getsize(out), 20 * FRAME)

    def test_a_stop_after_frames_went_to_standard_output_says_so(self):
        run = subprocess.Popen([WRAPPER, "run", PLUGIN, "--raw", f"{W}x{H}", "-", "-"],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        feed = SlowFeed(run, frames(200), seconds=30)
        self.assertEqual(len(run.stdout.read(FRAME)), FRAME)
        run.send_signal(signal.SIGINT)
        self.assertEqual(run.wait(timeout=60), 1)
        feed.join()
        err = run.stderr.read().decode()
        run.stdout.close()
        run.stderr.close()
        self.assertRegex(err, r"^vdfhost: cancelled; \d+ bytes had already gone to standard output\n$")

    def test_a_reader_that_stops_early_is_named_as_a_broken_pipe(self):
        source = self.path("in.raw")
        with open(source, "wb") as f:
            f.write(frames(50))
        run = subprocess.Popen([WRAPPER, "run", PLUGIN, "--raw", f"{W}x{H}", source, "-"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        run.stdout.read(FRAME)  # as `head -c` does
        run.stdout.close()
        self.assertEqual(run.wait(timeout=120), 2)
        self.assertEqual(run.stderr.read(),
                         b"vdfhost: cannot write standard output: the program reading it has closed it (broken pipe)\n")
        run.stderr.close()

    def test_links_planted_under_temporary_names_are_not_followed(self):
        victim = self.path("victim")
        with open(victim, "wb") as f:
            f.write(b"keep me")
        out = self.path("out.png")
        # Every name the process ids of a wine prefix could give the old scheme.
        for pid in range(0, 1 << 16, 4):
            os.symlink(victim, f"{out}.vdfhost-{pid}.part")
        r = vdfhost("pattern", "--size", "32x24", out)
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(victim, "rb") as f:
            self.assertEqual(f.read(), b"keep me")
        with open(out, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        self.assertFalse(os.path.islink(out))
        # Two runs at once into one name: each has a temporary of its own.
        runs = [subprocess.Popen([WRAPPER, "pattern", "--size", "64x48", out], stderr=subprocess.PIPE)
                for _ in range(2)]
        for run in runs:
            self.assertEqual(run.wait(timeout=120), 0, run.stderr.read())
            run.stderr.close()


class LinuxFiles(Folder):
    """The user's files as Linux has them: case, names Windows reserves or refuses, descriptors and
    FIFOs, modes and the umask."""

    def host(self, *args, **kwargs):
        return subprocess.run([WRAPPER, *args], capture_output=True, timeout=300, cwd=self.dir, **kwargs)

    def reference(self, data):
        r = self.host("run", PLUGIN, "--raw", f"{W}x{H}", "-", "-", input=data)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout

    def test_names_that_differ_in_case_are_other_files(self):
        raw = f"{W}x{H}"
        with open(self.path("in.raw"), "wb") as f:
            f.write(frames(2))
        self.assertEqual(self.host("pattern", "--size", "32x24", "in.png").returncode, 0)
        cases = [
            # the file there, the command
            ("notes.png", ["pattern", "--size", "32x24", "Notes.png"]),
            ("photo.png", ["run", PLUGIN, "in.png", "Photo.png"]),
            ("clip.raw", ["run", PLUGIN, "--raw", raw, "in.raw", "CLIP.RAW"]),
        ]
        for there, command in cases:
            with self.subTest(command=command):
                with open(self.path(there), "wb") as f:
                    f.write(b"my notes")
                r = self.host(*command)
                self.assertEqual(r.returncode, 0, r.stderr)
                with open(self.path(there), "rb") as f:
                    self.assertEqual(f.read(), b"my notes")
                self.assertGreater(os.path.getsize(self.path(command[-1])), 8)
        # A folder of another case is another folder: sub/ is not there.
        os.mkdir(self.path("Sub"))
        r = self.host("pattern", "--size", "32x24", "sub/x.png")
        self.assertEqual(r.returncode, 2)
        self.assertEqual(os.listdir(self.path("Sub")), [])

    def test_descriptors_and_fifos_are_read_as_linux_reads_them(self):
        data = frames(2)
        expected = self.reference(data)
        source = self.path("two.raw")
        with open(source, "wb") as f:
            f.write(data)
        fifo = self.path("fifo")
        os.mkfifo(fifo)
        out = self.path("out.raw")
        raw = f"{W}x{H}"
        cases = [
            ("/dev/stdin", f'"$0" run "$1" --raw {raw} /dev/stdin "$2" < "$3"'),
            ("/proc/self/fd/0", f'"$0" run "$1" --raw {raw} /proc/self/fd/0 "$2" < "$3"'),
            ("a process substitution", f'"$0" run "$1" --raw {raw} <(cat "$3") "$2"'),
            ("a FIFO", f'cat "$3" > "$4" & "$0" run "$1" --raw {raw} "$4" "$2"; wait'),
            ("a FIFO as OUTPUT", f'cat "$4" > "$2.copy" & "$0" run "$1" --raw {raw} "$3" "$4"; wait; mv "$2.copy" "$2"'),
        ]
        # A file's own total is the bar's, whatever --total says.
        r = self.host("run", PLUGIN, "--raw", raw, "--total", "99", "--progress", source, out)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn(b"2/2 frames", r.stderr)
        for what, command in cases:
            with self.subTest(input=what):
                if os.path.exists(out):
                    os.remove(out)
                # A FIFO that vdfhost never opens leaves its other end waiting: a minute is ample.
                r = subprocess.run(["bash", "-c", command, WRAPPER, PLUGIN, out, source, fifo], capture_output=True,
                                   timeout=60)
                self.assertEqual(r.returncode, 0, r.stderr)
                with open(out, "rb") as f:
                    self.assertTrue(f.read() == expected, what)

    def test_names_legal_on_linux(self):
        self.assertEqual(self.host("pattern", "--size", "32x24", "plain.png").returncode, 0)
        r = self.host("run", PLUGIN, "plain.png", "plain-out.png")
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(self.path("plain-out.png"), "rb") as f:
            expected = f.read()
        names = ["aux.png", "com1.png", "nul.png", "CON.png", "a:b.png", "a*b?.png", 'a"b.png', "a|b.png",
                 "a\nb.png", "a\\b.png", "n" * 247 + ".png"]
        for name in names:
            with self.subTest(name=name):
                r = self.host("pattern", "--size", "32x24", name)
                self.assertEqual(r.returncode, 0, r.stderr)
                out = name[:-4] + "-out.png"
                r = self.host("run", PLUGIN, name, out)
                self.assertEqual(r.returncode, 0, r.stderr)
                with open(self.path(out), "rb") as f:
                    self.assertTrue(f.read() == expected, name)
        # The plug-in too: any name Linux allows.
        plugin = self.path("\u00fcn\u00ef.vdf")
        shutil.copy(PLUGIN, plugin)
        r = self.host("run", plugin, "plain.png", "plugin-out.png")
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(self.path("plugin-out.png"), "rb") as f:
            self.assertTrue(f.read() == expected)

    def test_modes_and_the_umask(self):
        self.assertEqual(self.host("pattern", "--size", "32x24", "in.png").returncode, 0)
        for command in (["pattern", "--size", "32x24"], ["run", PLUGIN, "in.png"]):
            with self.subTest(command=command[0]):
                new = self.path("new.png")
                if os.path.exists(new):
                    os.remove(new)
                r = subprocess.run([WRAPPER, *command, "new.png"], capture_output=True, timeout=300, cwd=self.dir,
                                   preexec_fn=lambda: os.umask(0o077))
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(os.stat(new).st_mode & 0o777, 0o600)
                # A file replaced keeps its mode.
                os.chmod(new, 0o640)
                r = self.host(*command, "new.png")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(os.stat(new).st_mode & 0o777, 0o640)
                # A read-only one is refused unless asked.
                with open(self.path("kept.png"), "wb") as f:
                    f.write(b"kept")
                os.chmod(self.path("kept.png"), 0o444)
                r = self.host(*command, "kept.png")
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stderr, b"vdfhost: cannot write kept.png: it is read-only (--force replaces it)\n")
                with open(self.path("kept.png"), "rb") as f:
                    self.assertEqual(f.read(), b"kept")
                r = self.host(*command, "--force", "kept.png")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(os.stat(self.path("kept.png")).st_mode & 0o777, 0o444)
                os.remove(self.path("kept.png"))

    def test_vdfhost_exe_must_be_a_windows_program(self):
        env = dict(os.environ, VDFHOST_EXE="/bin/ls")
        del env["VDFHOST_WINEPREFIX"]
        r = subprocess.run([WRAPPER, "info", PLUGIN], capture_output=True, timeout=60, env=env)
        self.assertEqual(r.returncode, 2)
        self.assertEqual(r.stderr, b"vdfhost: /bin/ls is not a Windows program of i386 or x86-64 "
                                   b"(VDFHOST_EXE names vdfhost.exe)\n")
        self.assertFalse(os.path.exists("/usr/bin/vdfhost-wineprefix"))
        # Nor is a prefix named in a system folder made.
        r = subprocess.run([WRAPPER, "info", PLUGIN], capture_output=True, timeout=60,
                           env=dict(os.environ, VDFHOST_WINEPREFIX="/usr/lib/vdfhost-prefix"))
        self.assertEqual(r.returncode, 2)
        self.assertEqual(r.stderr, b"vdfhost: VDFHOST_WINEPREFIX=/usr/lib/vdfhost-prefix is in a system folder: "
                                   b"name a folder of your own\n")
        self.assertFalse(os.path.exists("/usr/lib/vdfhost-prefix"))


class Prefixes(Folder):
    """The wrapper's own prefix: made under a temporary name, never left half-made, rebuilt when broken.
    info is the command that needs it (--version and pattern start no wine)."""

    def env(self, prefix, **more):
        return dict(os.environ, VDFHOST_WINEPREFIX=prefix, **more)

    def test_a_failed_wineboot_leaves_no_prefix(self):
        bin_dir = self.path("bin")
        os.mkdir(bin_dir)
        with open(os.path.join(bin_dir, "wineboot"), "w") as f:
            f.write("#!/bin/sh\necho 'wineboot: no' >&2\nexit 1\n")
        os.chmod(os.path.join(bin_dir, "wineboot"), 0o755)
        prefix = self.path("prefix")
        r = subprocess.run([WRAPPER, "info", PLUGIN], capture_output=True, timeout=120,
                           env=self.env(prefix, PATH=bin_dir + ":" + os.environ["PATH"]))
        self.assertEqual(r.returncode, 2)
        self.assertIn(f"wine failed to prepare the prefix {prefix} (wineboot -i)".encode(), r.stderr)
        self.assertFalse(os.path.exists(prefix))
        self.assertEqual(glob.glob(prefix + ".part-*"), [])

    def test_a_stop_while_the_prefix_is_prepared_leaves_none_half_made(self):
        prefix = self.path("prefix")
        for sig, status in ((signal.SIGTERM, -signal.SIGTERM), (signal.SIGHUP, -signal.SIGHUP), (signal.SIGINT, 1)):
            with self.subTest(sig=sig):
                run = subprocess.Popen([WRAPPER, "info", PLUGIN], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                       env=self.env(prefix))
                wait_until(lambda: glob.glob(prefix + ".part-*/drive_c"), pause=0.025)
                started = time.monotonic()
                run.send_signal(sig)
                self.assertEqual(run.wait(timeout=60), status)
                self.assertLess(time.monotonic() - started, 10, "the stop waited for wineboot")
                err = run.stderr.read().decode()
                run.stderr.close()
                self.assertTrue(err.endswith("; no output written\n"), err)
                self.assertFalse(os.path.exists(prefix))
                self.assertEqual(glob.glob(prefix + ".part-*"), [])
                # No wine program stays behind in the half-made prefix.
                self.assertEqual(processes_in(prefix + ".part-*"), [])

    def test_a_broken_prefix_is_prepared_again_with_a_line_saying_so(self):
        prefix = self.path("prefix")
        clone_prefix(prefix)
        os.remove(os.path.join(prefix, "drive_c/windows/system32/kernel32.dll"))
        try:
            r = subprocess.run([WRAPPER, "info", PLUGIN], capture_output=True, timeout=300, env=self.env(prefix))
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertIn(b"filter: Chromelt\n", r.stdout)
            self.assertEqual(r.stderr, f"vdfhost: the wine prefix {prefix} is broken (it has lost the system wine "
                                       f"laid out in it): preparing it again\n".encode())
            self.assertTrue(os.path.isfile(os.path.join(prefix, "drive_c/windows/system32/kernel32.dll")))
        finally:
            stop_prefix(prefix)


class Bench(Folder):
    def test_bench_reports_the_workers_filter_and_its_own_times(self):
        """bench's frame loop is the Linux program's: what it prints comes from the worker's hello and times."""
        for args, head in (
                ((), r"^bench: Chromelt \(diam: 11, str: 200, inter: no\), 720x576 pattern, 30 frames, "
                     r"host reports MMX: yes\n"),
                (("--script", "Config(5, 90, 1)", "--no-mmx", "--size", "64x48", "--frames", "4"),
                 r"^bench: Chromelt \(diam: 5, str: 90, inter: yes\), 64x48 pattern, 4 frames, host reports MMX: no\n")):
            with self.subTest(args=args):
                r = vdfhost("bench", PLUGIN, *args)
                self.assertEqual(r.returncode, 0, r.stderr)
                out = r.stdout.decode()
                self.assertRegex(out, head + r"\d+\.\d\d ms per frame \(median\), \d+\.\d frames per second\n$")
                self.assertGreater(float(re.search(r"([\d.]+) ms per frame", out).group(1)), 0)


class Arguments(Folder):
    def test_arguments_beyond_the_command_line_limit_are_refused_with_a_message(self):
        args = []
        for _ in range(2000):
            args += ["--script", "Config(11, 200, 0)"]
        r = vdfhost("info", PLUGIN, *args)
        self.assertEqual(r.returncode, 2)
        self.assertRegex(r.stderr.decode(), r"^vdfhost: the arguments are too long \(\d+ characters; "
                                            r"a Windows program takes at most 32767\)")
        # Just within it, the program runs.
        r = vdfhost("info", PLUGIN, *args[:2 * 900])
        self.assertEqual(r.returncode, 0, r.stderr[:300])

    @unittest.skipIf(os.geteuid() == 0 and not shutil.which("unshare"), "root writes into read-only folders")
    def test_a_read_only_build_folder_moves_the_prefix_to_the_cache(self):
        build = self.path("build")
        os.mkdir(build)
        shutil.copy(os.environ["VDFHOST_EXE"], build)
        env = dict(os.environ, VDFHOST_EXE=os.path.join(build, "vdfhost.exe"), XDG_CACHE_HOME=self.path("cache"))
        del env["VDFHOST_WINEPREFIX"]
        if os.geteuid() == 0:
            # Root writes through permissions: the folder is made read-only by a mount of its own.
            command = ["unshare", "-m", "sh", "-c", 'mount --bind "$1" "$1" && mount -o remount,ro,bind "$1" && '
                       'shift && exec "$@"', "sh", build, WRAPPER, "--version"]
        else:
            os.chmod(build, 0o555)
            command = [WRAPPER, "--version"]
        try:
            r = subprocess.run(command, env=env, capture_output=True, timeout=300)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertEqual(r.stdout, b"vdfhost 1.0.0\n")
            self.assertTrue(os.path.isdir(self.path("cache/vdfhost/wineprefix/drive_c")))
        finally:
            os.chmod(build, 0o755)
            stop_prefix(self.path("cache/vdfhost/wineprefix"))


class ReadmePipeline(Folder):
    """The README's ffmpeg pipeline, as written there, on videos with and without sound."""

    def pipeline(self):
        with open(os.path.join(SOURCE, "README.md")) as f:
            blocks = re.findall(r"```sh\n(.*?)```", f.read(), re.S)
        block = next(b for b in blocks if "-i input.mkv" in b and "vdfhost" in b)
        return (block.replace("input.mkv", self.path("input.mkv")).replace("output.mkv", self.path("output.mkv"))
                .replace("720x576", f"{W}x{H}").replace("tools/vdfhost/vdfhost", WRAPPER)
                .replace("build/windows/Chromelt.vdf", PLUGIN))

    def video(self, sound):
        inputs = ["-f", "lavfi", "-i", f"testsrc=size={W}x{H}:rate=25"]
        if sound:
            inputs += ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "4", "-c:a", "aac"]
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", *inputs, "-frames:v", "100", "-c:v", "libx264",
                        "-pix_fmt", "yuv420p", self.path("input.mkv")], check=True)

    def count(self, stream):
        r = subprocess.run(["ffprobe", "-v", "error", "-select_streams", stream, "-count_frames", "-show_entries",
                            "stream=nb_read_frames", "-of", "csv=p=0", self.path("output.mkv")],
                           capture_output=True, check=True)
        return r.stdout.decode().strip()

    def check(self, sound):
        self.video(sound)
        r = subprocess.run(["bash", "-o", "pipefail", "-c", self.pipeline()], capture_output=True, timeout=300)
        self.assertEqual(r.returncode, 0, r.stderr.decode()[-2000:])
        self.assertEqual(self.count("v:0"), "100")
        self.assertEqual(self.count("a") != "", sound)

    def test_with_sound(self):
        self.check(sound=True)

    def test_without_sound(self):
        self.check(sound=False)


BUILD = os.path.dirname(os.path.dirname(os.environ.get("VDFHOST_EXE", "")))


@unittest.skipUnless(os.path.isdir(os.path.join(SOURCE, "build")) and os.path.isdir(BUILD) and
                     os.path.samefile(BUILD, os.path.join(SOURCE, "build")) and
                     all(os.path.isfile(os.path.join(BUILD, tree, name)) for tree in ("windows", "windows-x64")
                         for name in ("vdfhost.exe", "Chromelt.vdf")),
                     "both Windows builds in the source tree's build folder, where the wrapper looks")
class Architectures(unittest.TestCase):
    def test_the_plugins_header_picks_the_vdfhost(self):
        env = {k: v for k, v in os.environ.items() if k != "VDFHOST_EXE"}
        for tree, size in (("windows", 37), ("windows-x64", 57)):
            r = vdfhost("info", os.path.join(BUILD, tree, "Chromelt.vdf"), env=env)
            self.assertEqual(r.returncode, 0, r.stderr[:300])
            self.assertIn("instance data: %d bytes" % size, r.stdout.decode())

    def test_a_plugin_of_the_other_architecture_for_a_chosen_host_is_one_line(self):
        for tree, other, bits, own in (("windows", "windows-x64", 64, 32), ("windows-x64", "windows", 32, 64)):
            env = dict(os.environ, VDFHOST_EXE=os.path.join(BUILD, tree, "vdfhost.exe"))
            r = vdfhost("info", os.path.join(BUILD, other, "Chromelt.vdf"), env=env)
            self.assertEqual(r.returncode, 2)
            # The wrapper's own first-use note aside, one line.
            lines = [line for line in r.stderr.decode().splitlines() if "preparing the wine prefix" not in line]
            self.assertEqual(len(lines), 1, lines)
            self.assertIn("it is a %d-bit plug-in and this vdfhost is %d-bit" % (bits, own), lines[0])


def setUpModule():
    clone_prefix(PREFIX)


def tearDownModule():
    # This run's prefixes, which are these tests' own: the prefix and those of its displays.
    for path in [PREFIX] + glob.glob(PREFIX + "-display-*"):
        if os.path.isdir(path):
            stop_prefix(path)
            shutil.rmtree(path, ignore_errors=True)
        elif os.path.exists(path):
            os.remove(path)
    try:
        os.rmdir(os.path.dirname(PREFIX))  # the test's own folder, when nothing else is in it
    except OSError:
        pass


def names():
    """Every test's name, as unittest takes it on the command line."""
    def walk(suite):
        for item in suite:
            if isinstance(item, unittest.TestSuite):
                yield from walk(item)
            else:
                yield item.id().split(".", 1)[1]
    return list(walk(unittest.defaultTestLoader.loadTestsFromModule(sys.modules[__name__])))


if __name__ == "__main__":
    if sys.argv[1:] == ["--list"]:
        print("\n".join(names()))
        sys.exit(0)
    missing = [v for v in ("VDFHOST_EXE", "VDFHOST_WINEPREFIX", "CHROMELT_PLUGIN") if not os.environ.get(v)]
    if missing:
        sys.exit("set " + ", ".join(missing))
    unittest.main(verbosity=2)
