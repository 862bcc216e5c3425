"""The real orvand on 127.0.0.1, a free port and temporary directories.

Usage: orvand_test.py ORVAND GROUP, GROUP one of "notifications",
"command_line", "service" or "as_service". Notifications are caught by a
receiver built on pysnmp's message types (it acknowledges informs when told
to); the service verbs work on a registry directory of the test's own, and
the daemon run as a service is driven through the manager's control FIFO.
Exit 0 when every check passed, 1 on a failure, 77 without pysnmp.
"""

import os
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "install"))
from install_support import daemon_env  # noqa: E402

SKIP = 77

try:
    from pyasn1.codec.ber import decoder, encoder
    from pysnmp.proto import api
except ImportError as error:
    print("skipped: pysnmp not available (%s)" % error)
    sys.exit(SKIP)

COLD_START = "1.3.6.1.6.3.1.1.5.1"
SHUTDOWN = "1.3.6.1.4.1.8072.4.0.2"
RECONFIG = "1.3.6.1.4.1.8072.4.0.3"
SYSTEM_OID = "1.3.6.1.4.1.8072.3.2.13"
NOTIFICATION_PREFIX = "1.3.6.1.4.1.8072.4"
TRAP_OID_NAME = "1.3.6.1.6.3.1.1.4.1.0"

failures = []


def check(what, condition, detail=""):
    print("%s: %s%s" % ("ok" if condition else "FAIL", what,
                        "" if condition or not detail else " (%s)" % detail))
    if not condition:
        failures.append(what)


def check_repr(what, condition, detail=""):
    """check with the detail shown as its repr, for values rather than text."""
    check(what, condition, repr(detail) if detail != "" else "")


def verdict():
    """The exit status of a run: 1 and the failed checks named, or 0."""
    if failures:
        print("%d check(s) failed: %s" % (len(failures), ", ".join(failures)))
        return 1
    return 0


def free_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def dotted(value):
    return ".".join(str(x) for x in value)


class Receiver:
    """A notification receiver on a UDP port of its own."""

    def __init__(self, acknowledge=True):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.port = self.sock.getsockname()[1]
        self.acknowledge = acknowledge

    def close(self):
        self.sock.close()

    def receive(self, timeout):
        """Notifications until the time-out: (kind, details) tuples."""
        got = []
        end = time.time() + timeout
        while True:
            left = end - time.time()
            if left <= 0:
                return got
            self.sock.settimeout(left)
            try:
                data, peer = self.sock.recvfrom(65536)
            except socket.timeout:
                return got
            got.append(self.decode(data, peer))

    def wait_for(self, predicate, timeout):
        """Notifications received until one satisfies the predicate."""
        got = []
        end = time.time() + timeout
        while time.time() < end:
            batch = self.receive(min(0.2, end - time.time()))
            got.extend(batch)
            if any(predicate(n) for n in batch):
                break
        return got

    def decode(self, data, peer):
        version = int(api.decodeMessageVersion(data))
        module = api.protoModules[version]
        message, _ = decoder.decode(data, asn1Spec=module.Message())
        pdu = module.apiMessage.getPDU(message)
        if version == api.protoVersion1 and pdu.isSameTypeWith(module.TrapPDU()):
            trap = module.apiTrapPDU
            return ("v1trap", {
                "enterprise": dotted(trap.getEnterprise(pdu)),
                "generic": int(trap.getGenericTrap(pdu)),
                "specific": int(trap.getSpecificTrap(pdu)),
            })
        varbinds = dict((dotted(name), value)
                        for name, value in module.apiPDU.getVarBinds(pdu))
        trap_oid = varbinds.get(TRAP_OID_NAME)
        details = {
            "trapoid": dotted(trap_oid) if trap_oid is not None else None,
            "reqid": int(module.apiPDU.getRequestID(pdu)),
        }
        if pdu.isSameTypeWith(module.InformRequestPDU()):
            if self.acknowledge:
                response = module.apiMessage.getResponse(message)
                self.sock.sendto(encoder.encode(response), peer)
            return ("inform", details)
        return ("trap2", details)


class Orvand:
    """orvand in the foreground in a temporary directory of its own."""

    def __init__(self, binary, config="", args=(), stdin=subprocess.DEVNULL,
                 port=None, extra_env=None):
        self.dir = tempfile.mkdtemp(prefix="orvand-test-")
        self.port = port if port is not None else free_port()
        with open(os.path.join(self.dir, "orvand.conf"), "w") as f:
            f.write(config)
        env = dict(os.environ)
        env.update(daemon_env(self.dir))
        env.update(extra_env or {})
        self.command = [binary] + list(args)
        self.proc = subprocess.Popen(self.command, env=env, stdin=stdin,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     cwd=self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def finish(self, timeout=10):
        """(exit status, standard output, standard error) once it ended."""
        try:
            out, err = self.proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            out, err = self.proc.communicate()
            return None, out.decode(errors="replace"), err.decode(errors="replace")
        return self.proc.returncode, out.decode(errors="replace"), err.decode(errors="replace")

    def running_after(self, seconds):
        try:
            self.proc.wait(timeout=seconds)
            return False
        except subprocess.TimeoutExpired:
            return True

    def cleanup(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.communicate()
        shutil.rmtree(self.dir, ignore_errors=True)


def listening_args(port, *more):
    return ["-f", "-Le", "-C", "-c", "orvand.conf"] + list(more) + ["udp:127.0.0.1:%d" % port]


def run_case(binary, config, args, **kwargs):
    agent = Orvand(binary, config, args, **kwargs)
    return agent


# ---- notifications ----

def notifications(binary):
    # With "quit", the daemon sends cold start and shut-down at once and ends.
    cases = [
        ("trap2sink", "trap2sink 127.0.0.1:%d public\n",
         lambda n: [d["trapoid"] for k, d in n if k == "trap2"], [COLD_START, SHUTDOWN]),
        ("trapsess", "trapsess -v 2c -c public 127.0.0.1:%d\n",
         lambda n: [d["trapoid"] for k, d in n if k == "trap2"], [COLD_START, SHUTDOWN]),
        ("trapsess -Ci", "trapsess -Ci -v 2c -c public 127.0.0.1:%d\n",
         lambda n: [d["trapoid"] for k, d in n if k == "inform"], [COLD_START, SHUTDOWN]),
        ("trapsink", "trapsink 127.0.0.1:%d public\n",
         lambda n: [(d["enterprise"], d["generic"], d["specific"]) for k, d in n
                    if k == "v1trap"],
         [(SYSTEM_OID, 0, 0), (NOTIFICATION_PREFIX, 6, 2)]),
    ]
    for name, line, pick, expected in cases:
        receiver = Receiver()
        agent = run_case(binary, "quit yes\n" + line % receiver.port,
                         listening_args(free_port()))
        try:
            status, _, err = agent.finish()
            got = receiver.wait_for(lambda n: pick([n]) == expected[-1:], 5)
            check("%s with quit: exit 0" % name, status == 0, err)
            check("%s with quit: cold start, then shut-down" % name, pick(got) == expected,
                  "%r" % (got,))
        finally:
            agent.cleanup()
            receiver.close()

    # Informs are sent again until acknowledged; an acknowledged cold start
    # arrives once, an unacknowledged one keeps coming.
    for acknowledge in (True, False):
        receiver = Receiver(acknowledge=acknowledge)
        agent = run_case(binary, "informsink 127.0.0.1:%d public\n" % receiver.port,
                         listening_args(free_port()))
        try:
            got = receiver.receive(3.5)
            cold = [d for k, d in got if k == "inform" and d["trapoid"] == COLD_START]
            if acknowledge:
                check("informsink: acknowledged cold start arrives once", len(cold) == 1,
                      "%r" % (got,))
            else:
                check("informsink: an unacknowledged inform is sent again", len(cold) > 1,
                      "%r" % (got,))
                check("informsink: its copies keep the request id",
                      len(set(d["reqid"] for d in cold)) == 1, "%r" % (cold,))
            agent.proc.send_signal(signal.SIGTERM)
            status, _, err = agent.finish()
            check("informsink: SIGTERM ends the daemon with 0", status == 0, err)
        finally:
            agent.cleanup()
            receiver.close()

    # SIGHUP re-reads the configuration and says so with notification 3.
    receiver = Receiver()
    agent = run_case(binary, "trap2sink 127.0.0.1:%d public\n" % receiver.port,
                     listening_args(free_port()))
    try:
        first = receiver.wait_for(lambda n: n[1].get("trapoid") == COLD_START, 5)
        check("trap2sink without quit: cold start",
              any(d.get("trapoid") == COLD_START for _, d in first), "%r" % (first,))
        agent.proc.send_signal(signal.SIGHUP)
        got = receiver.wait_for(lambda n: n[1].get("trapoid") == RECONFIG, 5)
        check("SIGHUP: reconfiguration notification",
              any(d.get("trapoid") == RECONFIG for _, d in got), "%r" % (got,))
        check("SIGHUP: the daemon keeps running", agent.running_after(0.5))
        agent.proc.send_signal(signal.SIGTERM)
        status, _, err = agent.finish()
        check("SIGHUP: reconfigured from the file again",
              "Reconfiguring daemon" in err and status == 0, err)
    finally:
        agent.cleanup()
        receiver.close()


# ---- command line ----

def command_line(binary):
    # -D's tokens are no option letters: "p" ending "-Dtrap" takes no word.
    for args in (["-v"], ["-Dtrap", "--version"]):
        agent = run_case(binary, "", args)
        try:
            status, out, _ = agent.finish()
            check("%s: version, exit 0" % " ".join(args),
                  status == 0 and "\nVARLUNE version:  " in out, out)
        finally:
            agent.cleanup()

    agent = run_case(binary, "", ["--help"])
    try:
        status, out, _ = agent.finish()
        check("--help: usage, exit 1",
              status == 1 and out.startswith("\nUsage:  ")
              and "  -h, --help\t\tdisplay this usage message\n" in out
              and "  -unregister\t\tunregister as a Windows service\n" in out, out)
    finally:
        agent.cleanup()

    # A long option is a configuration line: --quit=yes ends right after start-up.
    agent = run_case(binary, "", ["--quit=yes"] + listening_args(free_port()))
    try:
        status, _, err = agent.finish()
        check("--quit=yes: a configuration line, ends at once with 0", status == 0, err)
    finally:
        agent.cleanup()

    agent = run_case(binary, "quit yes\n",
                     ["-Dmib_init", "-I", "sysORTable,snmp_mib"] + listening_args(free_port()))
    try:
        status, _, err = agent.finish()
        lines = err.splitlines()
        check("-Dmib_init -I: the two modules initialised",
              "mib_init: initializing: sysORTable" in lines
              and "mib_init: initializing: snmp_mib" in lines, err)
        check("-Dmib_init -I: the others skipped",
              "mib_init: skipping:     system_mib" in lines
              and not any("initializing: system_mib" in l for l in lines), err)
        check("-Dmib_init -I: exit 0", status == 0, err)
    finally:
        agent.cleanup()

    # -D takes only an attached argument: a separate word is the next argument.
    agent = run_case(binary, "quit yes\n", ["-f", "-Le", "-C", "-D", "mib_init"])
    try:
        status, _, err = agent.finish()
        check("-D with a separate word: that word is a listening address",
              status == 1 and 'Error opening specified endpoint "mib_init"' in err, err)
    finally:
        agent.cleanup()

    # The pid file: 0600 "<pid>\n", gone after SIGTERM unless -U.
    for leave in (False, True):
        port = free_port()
        extra = ["-p", "pid"] + (["-U"] if leave else [])
        agent = run_case(binary, "", listening_args(port, *extra))
        try:
            pidfile = agent.path("pid")
            end = time.time() + 5
            while not os.path.exists(pidfile) and time.time() < end:
                time.sleep(0.05)
            time.sleep(0.1)
            content = open(pidfile).read() if os.path.exists(pidfile) else None
            mode = stat.S_IMODE(os.stat(pidfile).st_mode) if content is not None else None
            name = "pid file%s" % (" with -U" if leave else "")
            check(name + ": holds the pid and a line feed",
                  content == "%d\n" % agent.proc.pid, repr(content))
            check(name + ": mode 0600", mode == 0o600, oct(mode or 0))
            agent.proc.send_signal(signal.SIGTERM)
            status, _, err = agent.finish()
            check(name + ": SIGTERM, exit 0", status == 0, err)
            check(name + (": left in place" if leave else ": removed"),
                  os.path.exists(pidfile) == leave)
        finally:
            agent.cleanup()

    # A byte on standard input stops the daemon; end of file does not.
    agent = run_case(binary, "", listening_args(free_port()), stdin=subprocess.PIPE)
    try:
        check("stdin: running before the byte", agent.running_after(0.7))
        agent.proc.stdin.write(b"x")
        agent.proc.stdin.close()
        agent.proc.stdin = None
        status, _, err = agent.finish(5)
        check("stdin: a byte stops it with 0", status == 0, err)
    finally:
        agent.cleanup()
    agent = run_case(binary, "", listening_args(free_port()), stdin=subprocess.PIPE)
    try:
        agent.proc.stdin.close()
        agent.proc.stdin = None
        check("stdin: end of file leaves it running", agent.running_after(1.5))
        agent.proc.send_signal(signal.SIGTERM)
        status, _, err = agent.finish()
        check("stdin: after end of file SIGTERM still stops it", status == 0, err)
    finally:
        agent.cleanup()

    # "agentaddress" adds to the command line's addresses: all of them listen.
    ports = [free_port() for _ in range(3)]
    agent = run_case(binary, "agentaddress udp:127.0.0.1:%d\nagentaddress udp:127.0.0.1:%d\n"
                     % (ports[1], ports[2]), listening_args(ports[0]))
    try:
        time.sleep(0.7)
        taken_now = []
        for port in ports:
            probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
            try:
                probe.bind(("127.0.0.1", port))
                taken_now.append(False)
            except OSError:
                taken_now.append(True)
            finally:
                probe.close()
        check("agentaddress: its addresses and the command line's all listen",
              taken_now == [True, True, True], "%r" % taken_now)
    finally:
        agent.cleanup()

    # A port already taken.
    taken = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    taken.bind(("127.0.0.1", 0))
    port = taken.getsockname()[1]
    agent = run_case(binary, "", listening_args(port))
    try:
        status, _, err = agent.finish()
        check("taken port: exit 1", status == 1, "status %r" % status)
        check("taken port: names the endpoint",
              'Error opening specified endpoint "udp:127.0.0.1:%d"' % port in err, err)
    finally:
        agent.cleanup()
        taken.close()


# ---- service verbs ----

SERVICE_KEY = "[SYSTEM\\CurrentControlSet\\Services\\Varlune Agent]"
PARAMS_KEY = "[SYSTEM\\CurrentControlSet\\Services\\Varlune Agent\\Parameters]"


def hive_sections(path):
    """{key line: [value lines]} of a hive file."""
    sections = {}
    current = None
    if not os.path.exists(path):
        return sections
    for line in open(path).read().splitlines():
        if line.startswith("["):
            current = line
            sections[current] = []
        elif current is not None and "=" in line:
            sections[current].append(line)
    return sections


def service(binary):
    home = tempfile.mkdtemp(prefix="orvand-service-")
    env = {"VARLUNE_REGISTRY_DIR": os.path.join(home, "registry"),
           "VARLUNE_EVENTLOG_FILE": os.path.join(home, "events")}
    hive = os.path.join(home, "registry", "local_machine.txt")

    def verb(*args):
        agent = Orvand(binary, "", args, extra_env=env)
        try:
            return agent.finish()
        finally:
            agent.cleanup()

    try:
        status, _, err = verb("-register", "-quiet", "-p", "F")
        check("-register -quiet -p F: exit 0", status == 0, err)
        sections = hive_sections(hive)
        check("-register: Param1 and Param2 stored",
              sections.get(PARAMS_KEY) == ["Param1=-p", "Param2=F"], "%r" % sections)
        image = [v for v in sections.get(SERVICE_KEY, []) if v.startswith("ImagePath=")]
        check("-register: the program path is quoted",
              image == ['ImagePath="%s" -service' % os.path.realpath(binary)], "%r" % image)
        check("-register -quiet: the message on standard error",
              "Varlune Agent successfully registered as a service" in err, err)
        status, _, err = verb("-register", "-quiet", "-p", "F")
        check("-register again: exit 2", status == 2, err)
        status, _, err = verb("-unregister", "-quiet")
        check("-unregister -quiet: exit 0", status == 0, err)
        check("-unregister: the records are gone",
              SERVICE_KEY not in hive_sections(hive) and PARAMS_KEY not in hive_sections(hive))
        status, _, err = verb("-unregister", "-quiet")
        check("-unregister again: exit 4", status == 4, err)

        # A service already marked for deletion cannot be deleted again: the
        # verb fails and says so.
        status, _, err = verb("-register", "-quiet")
        text = open(hive).read().replace(SERVICE_KEY + "\n", SERVICE_KEY + "\nDeleteFlag=1\n")
        with open(hive, "w") as f:
            f.write(text)
        status, _, err = verb("-unregister", "-quiet")
        check("-unregister of a service marked for deletion: exit 5", status == 5, err)
        check("-unregister of a service marked for deletion: reported",
              "Can't delete service Varlune Agent" in err, err)
        events = open(env["VARLUNE_EVENTLOG_FILE"]).read()
        check("service shell reports reach the event log with id 100",
              "|100|Varlune Agent successfully registered as a service" in events, events)
    finally:
        shutil.rmtree(home, ignore_errors=True)


def answers_get(port):
    """Whether the agent answers a v2c GET of sysUpTime.0."""
    module = api.protoModules[api.protoVersion2c]
    pdu = module.GetRequestPDU()
    module.apiPDU.setDefaults(pdu)
    module.apiPDU.setVarBinds(pdu, [("1.3.6.1.2.1.1.3.0", module.Null(""))])
    message = module.Message()
    module.apiMessage.setDefaults(message)
    module.apiMessage.setCommunity(message, "public")
    module.apiMessage.setPDU(message, pdu)
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        sock.settimeout(2)
        sock.sendto(encoder.encode(message), ("127.0.0.1", port))
        data, _ = sock.recvfrom(65536)
        answer, _ = decoder.decode(data, asn1Spec=module.Message())
        got = module.apiMessage.getPDU(answer)
        return (module.apiPDU.getRequestID(got) == module.apiPDU.getRequestID(pdu)
                and int(module.apiPDU.getErrorStatus(got)) == 0)
    except (OSError, socket.timeout):
        return False
    finally:
        sock.close()


def status_lines(path):
    return open(path).read().splitlines() if os.path.exists(path) else []


def wait_for_lines(path, count, seconds=10):
    end = time.time() + seconds
    while time.time() < end and len(status_lines(path)) < count:
        time.sleep(0.05)
    return status_lines(path)


def as_service(binary):
    """orvand registered with its start parameters and run with -service."""
    home = tempfile.mkdtemp(prefix="orvand-as-service-")
    control = os.path.join(home, "control")
    status_file = os.path.join(home, "status")
    os.mkfifo(control)
    env = {"VARLUNE_REGISTRY_DIR": os.path.join(home, "registry"),
           "VARLUNE_EVENTLOG_FILE": os.path.join(home, "events"),
           "VARLUNE_SERVICE_CONTROL": control,
           "VARLUNE_SERVICE_STATUS": status_file}
    conf = os.path.join(home, "orvand.conf")
    with open(conf, "w") as f:
        f.write("rocommunity public 127.0.0.1\n")
    try:
        for how in ("control channel", "SIGTERM"):
            port = free_port()
            registering = Orvand(binary, "", ["-register", "-quiet", "-f", "-Le", "-C", "-c",
                                              conf, "udp:127.0.0.1:%d" % port], extra_env=env)
            try:
                status, _, err = registering.finish()
            finally:
                registering.cleanup()
            check("%s: registered" % how, status == 0, err)
            if os.path.exists(status_file):
                os.unlink(status_file)
            agent = Orvand(binary, "", ["-service"], port=port, extra_env=env)
            try:
                lines = wait_for_lines(status_file, 2)
                running = [l.split()[0] for l in lines] == ["START_PENDING", "RUNNING"]
                check("%s: START_PENDING, then RUNNING" % how, running, "%r" % lines)
                # RUNNING is told as the worker starts: the port comes a moment later.
                end = time.time() + 10
                served = False
                while not served and time.time() < end and agent.proc.poll() is None:
                    served = answers_get(port)
                check("%s: the service answers with its start parameters" % how, served)
                if how == "SIGTERM":
                    agent.proc.send_signal(signal.SIGTERM)
                    told = 2
                else:
                    # PAUSE and CONTINUE are refused; INTERROGATE tells RUNNING again.
                    with open(control, "w") as channel:
                        channel.write("pause\ncontinue\ninterrogate\n")
                    lines = wait_for_lines(status_file, 3)
                    check("control channel: INTERROGATE tells the last status",
                          len(lines) == 3 and lines[2] == lines[1], "%r" % lines)
                    check("control channel: still serving after PAUSE", answers_get(port))
                    with open(control, "w") as channel:
                        channel.write("stop\n")
                    told = 3
                started = time.time()
                status, _, err = agent.finish(timeout=5)
                check("%s: the daemon ends within 5 s of STOP" % how,
                      status is not None and time.time() - started <= 5, err)
                states = [l.split()[0] for l in status_lines(status_file)]
                check("%s: STOP_PENDING, then STOPPED" % how,
                      states[:told] == ["START_PENDING", "RUNNING", "RUNNING"][:told]
                      and states[told:] == ["STOP_PENDING", "STOPPED"], "%r" % states)
            finally:
                agent.cleanup()
            unregistering = Orvand(binary, "", ["-unregister", "-quiet"], extra_env=env)
            try:
                unregistering.finish()
            finally:
                unregistering.cleanup()
    finally:
        shutil.rmtree(home, ignore_errors=True)


def main():
    if len(sys.argv) != 3:
        print("usage: orvand_test.py ORVAND notifications|command_line|service|as_service")
        return 2
    binary, group = os.path.abspath(sys.argv[1]), sys.argv[2]
    {"notifications": notifications, "command_line": command_line,
     "service": service, "as_service": as_service}[group](binary)
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
