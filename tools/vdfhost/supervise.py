#!/usr/bin/env python3
"""supervise.py PROGRAM [ARGS...]: runs PROGRAM (wine with vdfhost.exe) as a child and ends as it ends.

- wine hands its Unix standard error to the helpers it starts for a program, and its desktop process
  (explorer.exe /desktop) outlives the program by many seconds: were that a pipe of the caller's, the
  caller would wait for them to see its end. So when standard error is a pipe or a socket, the child
  writes into a pipe of ours, copied to it until the child has ended and its last bytes are through.
- Signals sent to this process (kill, a terminal's hang-up) go on to the child; a Ctrl-C typed at a
  terminal already reaches it, through its process group, and is not sent twice. A child ended by a
  signal ends this process by the same signal.
- Status 255 with nothing on standard error is wine failing to start the program (vdfhost itself
  ends with 0, 1 or 2): said in one line instead of silence.
- Pipes of 1 MiB instead of 64 KiB for standard input and output: through pipes, wine waits in its
  server each time a pipe runs empty or full, and larger ones let raw video through several times
  faster.
"""
import errno
import fcntl
import os
import select
import signal
import stat
import sys

F_SETPIPE_SZ = 1031
FORWARDED = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT)
SI_USER, SI_QUEUE, SI_TKILL = 0, -1, -6  # sent by a process, not by a terminal


def main(args):
    for fd in (0, 1):
        try:
            fcntl.fcntl(fd, F_SETPIPE_SZ, 1 << 20)  # refused for anything but a pipe
        except OSError:
            pass
    try:
        mode = os.fstat(2).st_mode
        relay = stat.S_ISFIFO(mode) or stat.S_ISSOCK(mode)
    except OSError:
        relay = False

    signal.pthread_sigmask(signal.SIG_BLOCK, FORWARDED + (signal.SIGCHLD,))
    if relay:
        read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        if relay:
            os.close(read_end)
            os.dup2(write_end, 2)
            os.close(write_end)
        signal.pthread_sigmask(signal.SIG_SETMASK, [])
        try:
            os.execvp(args[0], args)
        except OSError as e:
            os.write(2, ("vdfhost: cannot run %s: %s\n" % (args[0], e.strerror)).encode())
        os._exit(127)

    said = False
    if relay:
        os.close(write_end)

    def copy(block):
        nonlocal said
        while block:
            try:
                n = os.write(2, block)
            except OSError as e:
                if e.errno == errno.EINTR:
                    continue
                return  # our reader has gone; the child finds out on its own writes
            said = said or n > 0
            block = block[n:]

    status = None
    while status is None:
        if relay:
            ready, _, _ = select.select([read_end], [], [], 0.05)
            if ready:
                block = os.read(read_end, 1 << 16)
                if block:
                    copy(block)
                else:
                    os.close(read_end)
                    relay = False
        info = signal.sigtimedwait(FORWARDED + (signal.SIGCHLD,), 0 if relay else 0.05)
        if info and info.si_signo != signal.SIGCHLD:
            if info.si_signo != signal.SIGINT or info.si_code in (SI_USER, SI_QUEUE, SI_TKILL):
                os.kill(pid, info.si_signo)
        done, code = os.waitpid(pid, os.WNOHANG)
        if done:
            status = code

    if relay:
        # What the child wrote before it ended is in the pipe now; what its helpers write later is not ours.
        os.set_blocking(read_end, False)
        while True:
            try:
                block = os.read(read_end, 1 << 16)
            except BlockingIOError:
                break
            if not block:
                break
            copy(block)
        os.close(read_end)

    if os.WIFSIGNALED(status):
        sig = os.WTERMSIG(status)
        signal.signal(sig, signal.SIG_DFL)
        signal.pthread_sigmask(signal.SIG_UNBLOCK, [sig])
        os.kill(os.getpid(), sig)
        return 128 + sig
    code = os.WEXITSTATUS(status)
    if code == 255 and not said:
        copy(("vdfhost: wine failed to start %s (exit status 255)\n" % args[-1 if len(args) < 2 else 1]).encode())
    return code


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
