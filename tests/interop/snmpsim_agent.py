"""snmpsimd started for one check, and everything it writes kept inside the
check's own temporary directory.

snmpsimd writes its data index into the cache directory and, as pysnmp's
engine, the engine's boot counter under the system temporary directory
(TMPDIR/__pysnmp/ENGINE-ID) when it runs with a fixed engine ID. Both are
pointed into the temporary directory here, owned by the user the agent runs
as, so that nothing is left behind. As root the agent must be told whom to
run as: it then drops to nobody before it reads the data.

    with SnmpsimAgent({"public": PATH_OF_SNMPREC}) as agent:
        ... agent.port ...

Raises AgentUnavailable when snmpsimd is not installed (the caller skips)
and AgentFailed when it does not come up. main() is the entry of a check
script that runs one tool against one agent and reports either way.
"""

import grp
import os
import pwd
import shutil
import socket
import subprocess
import sys
import tempfile
import time

SKIP = 77


class Checks:
    """The tally of an interoperability script: every check printed as it
    is made, and the exit status that ends the script."""

    def __init__(self):
        self.passed = 0
        self.failed = 0

    def expect(self, what, cond, detail=""):
        if cond:
            self.passed += 1
            print("ok: %s" % what)
        else:
            self.failed += 1
            print("FAIL: %s %s" % (what, detail))
        return cond

    def finish(self):
        print("%d passed, %d failed" % (self.passed, self.failed))
        if self.passed + self.failed == 0:
            print("nothing was checked")
            return 1
        return 1 if self.failed else 0


class AgentUnavailable(Exception):
    pass


class AgentFailed(Exception):
    pass


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def find_snmpsimd():
    return shutil.which("snmpsimd") or shutil.which("snmpsimd.py")


class SnmpsimAgent:
    """data: community (file stem) -> .snmprec path. engine_args: the
    options that configure the SNMP engine (--v3-engine-id, --v3-user ...);
    they come after the data directory because snmpsimd reads every option
    after --v3-engine-id as belonging to that engine."""

    def __init__(self, data, engine_args=(), prefix="snmpsim-", timeout=60):
        self.data = dict(data)
        self.engine_args = list(engine_args)
        self.prefix = prefix
        self.timeout = timeout
        self.work = None
        self.proc = None
        self.port = None
        self.log_path = None

    def _owned_by_agent(self, path, mode):
        os.chmod(path, mode)
        if os.geteuid() == 0:
            os.chown(path, pwd.getpwnam("nobody").pw_uid, grp.getgrnam("nogroup").gr_gid)

    def __enter__(self):
        program = find_snmpsimd()
        if program is None:
            raise AgentUnavailable("snmpsimd not installed")
        self.work = tempfile.mkdtemp(prefix=self.prefix)
        try:
            self._start(program)
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _start(self, program):
        # The agent, as nobody, must reach the folders below.
        os.chmod(self.work, 0o755)
        data_dir = os.path.join(self.work, "data")
        cache_dir = os.path.join(self.work, "cache")
        state_dir = os.path.join(self.work, "state")
        os.mkdir(data_dir)
        os.chmod(data_dir, 0o755)
        for d in (cache_dir, state_dir):
            os.mkdir(d)
            self._owned_by_agent(d, 0o700)
        for community, path in self.data.items():
            target = os.path.join(data_dir, community + ".snmprec")
            shutil.copy(path, target)
            os.chmod(target, 0o644)
        self.log_path = os.path.join(self.work, "snmpsimd.log")
        open(self.log_path, "w").close()
        self._owned_by_agent(self.log_path, 0o600)

        self.port = free_udp_port()
        args = [program]
        if os.geteuid() == 0:
            args += ["--process-user=nobody", "--process-group=nogroup"]
        args += ["--logging-method=file:" + self.log_path, "--cache-dir=" + cache_dir,
                 "--data-dir=" + data_dir] + self.engine_args
        args.append("--agent-udpv4-endpoint=127.0.0.1:%d" % self.port)
        env = dict(os.environ)
        env["TMPDIR"] = state_dir
        # Its search paths start under HOME, which it needs set: none of the
        # user's own data or variation modules may join in.
        env["HOME"] = state_dir
        self.proc = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, env=env)
        if not self._wait_listening(time.time() + self.timeout):
            raise AgentFailed("snmpsimd did not come up:\n" + self.log()[-2000:])

    def _wait_listening(self, deadline):
        while time.time() < deadline:
            if self.proc.poll() is not None:
                return False
            text = self.log()
            if "ERROR" in text:
                return False
            if "Listening at UDP/IPv4 endpoint" in text:
                # The socket is bound a moment before the loop serves it.
                time.sleep(0.5)
                return True
            time.sleep(0.1)
        return False

    def log(self):
        try:
            with open(self.log_path, errors="replace") as f:
                return f.read()
        except (OSError, TypeError):
            return ""

    def __exit__(self, *exc):
        if self.proc is not None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
            self.proc = None
        if self.work is not None:
            shutil.rmtree(self.work, ignore_errors=True)
            self.work = None
        return False


def main(doc, stem, run, **agent_options):
    """A check script's entry: its arguments are TOOL SNMPREC; the agent
    serves SNMPREC under stem (the community or context) and
    run(tool, snmprec, agent) checks and returns the exit status. Skips
    without snmpsimd, fails when the agent does not come up."""
    if len(sys.argv) != 3:
        print(doc)
        return 2
    tool, snmprec = sys.argv[1], sys.argv[2]
    try:
        with SnmpsimAgent({stem: snmprec}, **agent_options) as agent:
            return run(tool, snmprec, agent)
    except AgentUnavailable as error:
        print("skipped: %s" % error)
        return SKIP
    except AgentFailed as error:
        print("FAIL: %s" % error)
        return 1
