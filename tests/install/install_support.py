"""What the checks of the installed tree share: cmake --install into a
temporary prefix, and the agent started from a tree on a free loopback port.
The daemons' end-to-end checks and benchmarks share the environment that
keeps a daemon in a directory of its own, and the way to stop it.
"""

import os
import shlex
import socket
import subprocess
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.normpath(os.path.join(HERE, "..", ".."))
DEMO_CONF = os.path.join(SOURCE_DIR, "tests", "data", "demo", "orvand.conf")


class Checks:
    """The tally of a script: every check printed as it is made."""

    def __init__(self):
        self.failed = []

    def __call__(self, what, cond, detail=""):
        print("%s: %s%s" % ("ok" if cond else "FAIL", what, "" if cond else " " + detail))
        if not cond:
            self.failed.append(what)
        return cond

    def finish(self):
        print("%d check(s) failed" % len(self.failed) if self.failed else "all checks passed")
        return 1 if self.failed else 0


def run(args, what, env=None, cwd=None, timeout=300):
    result = subprocess.run(args, env=env, cwd=cwd, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, universal_newlines=True,
                            timeout=timeout, stdin=subprocess.DEVNULL)
    if result.returncode != 0:
        raise RuntimeError("%s failed (%d): %s\n%s" % (what, result.returncode,
                                                       " ".join(map(shlex.quote, args)),
                                                       result.stdout[-4000:]))
    return result.stdout


def install_into(cmake, build, prefix, command=None):
    """cmake --install of the build tree into prefix (command: the install
    command line to run instead, as a user types it). The install records
    what it wrote in the build folder's install_manifest*.txt, which belongs
    to the build's own installs: those files are put back as they were. The
    tests that install hold one CTest resource lock, so that no two write a
    manifest at once."""
    saved = {}
    for name in os.listdir(build):
        if name.startswith("install_manifest") and name.endswith(".txt"):
            with open(os.path.join(build, name), "rb") as f:
                saved[name] = f.read()
    try:
        run(command or [cmake, "--install", build, "--prefix", prefix], "cmake --install")
    finally:
        for name in os.listdir(build):
            if name.startswith("install_manifest") and name.endswith(".txt"):
                if name not in saved:
                    os.remove(os.path.join(build, name))
        for name, data in saved.items():
            with open(os.path.join(build, name), "wb") as f:
                f.write(data)


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def port_taken(port):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        try:
            s.bind(("127.0.0.1", port))
        except OSError:
            return True
    return False


def daemon_env(directory):
    """What points a daemon's configuration, persistent data, registry,
    event log and MIB search at a directory of the test's own."""
    return {
        "SNMPCONFPATH": directory,
        "SNMP_PERSISTENT_DIR": os.path.join(directory, "persist"),
        "SNMP_IGNORE_WINDOWS_REGISTRY": "1",
        "VARLUNE_REGISTRY_DIR": os.path.join(directory, "registry"),
        "VARLUNE_EVENTLOG_FILE": os.path.join(directory, "events"),
        "MIBS": "",
        "MIBDIRS": "",
    }


def stop(proc, timeout=10):
    """Ends a program with SIGTERM, or with SIGKILL when it is still there
    after timeout seconds, and reaps it."""
    if proc.poll() is None:
        proc.terminate()
    try:
        proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


class Agent:
    """An agent started by the command line given, listening on port; its
    standard error goes to a file of the caller's."""

    def __init__(self, argv, port, env, cwd, err_path):
        self.port = port
        self.err_path = err_path
        with open(err_path, "w") as err:
            self.proc = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=err)

    def listening(self, seconds=20):
        end = time.time() + seconds
        while time.time() < end and self.proc.poll() is None:
            if port_taken(self.port):
                time.sleep(0.2)  # bound before its loop starts: a moment more
                return True
            time.sleep(0.05)
        return False

    def errors(self):
        with open(self.err_path, errors="replace") as f:
            return f.read()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        stop(self.proc)
