"""SNMPv3 with USM between the library and snmpsimd.

snmpsimd serves one recorded file under a fixed engine ID, with user
"alice" (HMAC-MD5, no privacy) and user "bob" (no authentication). The
library's synchronous GET (usm_v3_tool) must discover the engine ID and the
engine's boots and time and return the recorded value, at noAuthNoPriv and
at authNoPriv; a wrong pass phrase must end the request with the error of
the agent's wrong-digest REPORT, which this side cannot verify; authPriv
must fail with the build's encryption error before a request leaves the
host.

Usage: snmpsim_usm_v3.py USM_V3_TOOL SNMPREC
"""

import os
import socket
import subprocess
import sys
import tempfile

import snmpsim_agent
from snmpsim_agent import Checks

ENGINE_ID = "8000aaaa0401020304"
SYS_DESCR = "1.3.6.1.2.1.1.1.0"
SYS_NAME = "1.3.6.1.2.1.1.5.0"
PHRASE = "maplesyrup"
# Library error codes the checks expect.
USM_ENCRYPTION_ERROR = -45
AUTHENTICATION_FAILURE = -35  # a usmStatsWrongDigests REPORT
STAT_SUCCESS, STAT_ERROR = 0, 1


def run_tool(tool, env, port, user, level, phrase, oid, engine=None):
    args = [tool, str(port), user, level, phrase, "usmmsg", oid]
    if engine:
        args.append(engine)
    out = subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         timeout=60, universal_newlines=True)
    fields = {}
    for line in out.stdout.splitlines():
        key, _, value = line.partition("=")
        fields.setdefault(key, value)
    fields["_stderr"] = out.stderr
    fields["_rc"] = out.returncode
    return fields


def error_code(fields):
    try:
        return int(fields.get("error", "0").split()[0])
    except ValueError:
        return None


# Every option after --v3-engine-id belongs to that engine.
ENGINE_ARGS = ["--v3-engine-id=" + ENGINE_ID,
               "--v3-user=alice", "--v3-auth-key=" + PHRASE, "--v3-auth-proto=MD5",
               "--v3-user=bob"]


def run(tool, snmprec, agent):
    with tempfile.TemporaryDirectory(prefix="usm-conf-") as conf:
        return checks(tool, agent.port, conf)


def checks(tool, port, conf):
    env = dict(os.environ)
    env["SNMPCONFPATH"] = conf
    env["SNMP_PERSISTENT_DIR"] = conf
    env.pop("HOME", None)
    c = Checks()

    # noAuthNoPriv: discovery, then the GET.
    r = run_tool(tool, env, port, "bob", "noAuthNoPriv", "-", SYS_DESCR)
    c.expect("noAuthNoPriv status", r.get("status") == str(STAT_SUCCESS), repr(r))
    c.expect("noAuthNoPriv value", r.get("value") == "varlune v3 interop agent", repr(r))
    c.expect("noAuthNoPriv engine", r.get("engine") == ENGINE_ID, repr(r))
    times = r.get("times", "").split()
    c.expect("noAuthNoPriv learned boots", len(times) == 3 and times[0] == "0"
             and int(times[1]) >= 1, repr(r))

    # authNoPriv/HMAC-MD5: discovery, time synchronisation, the GET.
    r = run_tool(tool, env, port, "alice", "authNoPriv", PHRASE, SYS_NAME)
    c.expect("authNoPriv status", r.get("status") == str(STAT_SUCCESS), repr(r))
    c.expect("authNoPriv value", r.get("value") == "usm-peer", repr(r))
    c.expect("authNoPriv engine", r.get("engine") == ENGINE_ID, repr(r))
    auth_times = r.get("authenticated_times", "").split()
    c.expect("authNoPriv authenticated boots and time",
             len(auth_times) == 3 and auth_times[0] == "0" and int(auth_times[1]) >= 1,
             repr(r))

    # A wrong pass phrase: the agent's usmStatsWrongDigests REPORT. This
    # agent signs that REPORT with the key the manager lacks, so the
    # REPORT fails its own digest check here and is no answer; it still
    # ends the request it names (its msgID, from the agent the request
    # went to) with the authentication error, and nothing of it reaches
    # the caller.
    r = run_tool(tool, env, port, "alice", "authNoPriv", "not-the-phrase", SYS_NAME)
    c.expect("wrong phrase status", r.get("status") == str(STAT_ERROR), repr(r))
    c.expect("wrong phrase error", error_code(r) == AUTHENTICATION_FAILURE, repr(r))
    c.expect("wrong phrase no value", "value" not in r, repr(r))
    c.expect("wrong phrase no answer", "command" not in r, repr(r))
    c.expect("wrong phrase REPORT unverified", int(r.get("wrong_digests", "0")) >= 1,
             repr(r))

    # authPriv: this build has no encryption; the request never leaves.
    r = run_tool(tool, env, port, "alice", "authPriv", PHRASE, SYS_NAME)
    c.expect("authPriv status", r.get("status") == str(STAT_ERROR), repr(r))
    c.expect("authPriv error", error_code(r) == USM_ENCRYPTION_ERROR, repr(r))
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as quiet:
        quiet.bind(("127.0.0.1", 0))
        quiet.settimeout(0.5)
        r = run_tool(tool, env, quiet.getsockname()[1], "alice", "authPriv", PHRASE,
                     SYS_NAME, ENGINE_ID)
        c.expect("authPriv local error", error_code(r) == USM_ENCRYPTION_ERROR, repr(r))
        try:
            quiet.recvfrom(65536)
            c.expect("authPriv sends nothing", False)
        except socket.timeout:
            c.expect("authPriv sends nothing", True)

    return c.finish()


if __name__ == "__main__":
    sys.exit(snmpsim_agent.main(__doc__, "usmmsg", run, engine_args=ENGINE_ARGS,
                                prefix="usm-snmpsim-"))
