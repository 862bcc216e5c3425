"""Out of the box: every program with the default module list prints no
line on standard error, from the build tree and from an installed tree,
and the default modules resolve names of their own.

Both trees run with no MIB variables set: the build tree's programs find
its MIB folder by themselves, the installed ones (cmake --install into a
temporary prefix) run with an empty environment. In each tree the agent
starts on the demo configuration; every request tool asks it something it
answers, `orvand -H` on that configuration lists the directives (on
standard error, as it should: nothing else may stand there), and wexmor -On
turns names of
the default modules into their numbers. The agent's own log holds only its
start and stop lines.

Usage: default_modules_test.py BUILD_DIR CMAKE
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

from install_support import DEMO_CONF, SOURCE_DIR, Agent, Checks, free_udp_port, install_into

# Each tool with a request the demo agent answers (the host goes first).
TOOL_RUNS = [
    ("wexmor", ["-v", "2c", "-c", "public", "{host}", "sysDescr.0", "sysName.0"]),
    ("tovremen", ["-v", "2c", "-c", "public", "{host}", "sysDescr.0"]),
    ("norrith", ["-v", "2c", "-c", "private", "{host}", "sysContact.0", "s", "admin"]),
    ("rendovar", ["-v", "2c", "-c", "public", "{host}", "system"]),
    ("pendralo", ["-v", "2c", "-c", "public", "-Cr25", "{host}", "system"]),
    ("ambrisk", ["-v", "2c", "-c", "public", "-Cn1", "-Cr5", "{host}", "sysUpTime.0",
                 "sysORTable"]),
]
# Names of the default modules and their numbers.
RESOLVED = [
    ("IF-MIB::ifDescr.1", ".1.3.6.1.2.1.2.2.1.2.1"),
    ("HOST-RESOURCES-MIB::hrSystemUptime.0", ".1.3.6.1.2.1.25.1.1.0"),
    ("QEL-SNMP-MIB::laLoad.1", ".1.3.6.1.4.1.2021.10.1.3.1"),
    ("VARLUNE-AGENT-MIB::vlModuleTable", ".1.3.6.1.4.1.8072.1.2.1"),
]
# What the agent logs of itself when all is well.
AGENT_LINES = ("VARLUNE version ", "Received TERM or STOP signal")

check = Checks()


def run(argv, env):
    try:
        p = subprocess.run(argv, env=env, cwd=SOURCE_DIR, stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           universal_newlines=True, timeout=60)
    except subprocess.TimeoutExpired:
        return None, "", "did not end within 60 s"
    return p.returncode, p.stdout, p.stderr


def out_of_the_box(tree, bindir, orvand, env, work):
    port = free_udp_port()
    host = "127.0.0.1:%d" % port

    # Its listing goes to standard error, each directive line indented:
    # any other line there is a complaint.
    rc, out, err = run([orvand, "-c", DEMO_CONF, "-H"], env)
    lines = err.splitlines()
    check("%s: orvand -H lists the directives and nothing else" % tree,
          rc == 0 and lines[:1] == ["Configuration directives understood:"] and len(lines) > 1
          and all(line.startswith("  ") for line in lines[1:]),
          repr((rc, [line for line in lines if not line.startswith("  ")][:20])))

    agent_argv = [orvand, "-f", "-Le", "-c", DEMO_CONF, "udp:" + host]
    with Agent(agent_argv, port, env, SOURCE_DIR, os.path.join(work, tree + ".err")) as agent:
        if not check("%s: orvand listens" % tree, agent.listening(), agent.errors()[-3000:]):
            return
        for tool, args in TOOL_RUNS:
            argv = [os.path.join(bindir, tool)] + [a.format(host=host) for a in args]
            rc, out, err = run(argv, env)
            check("%s: %s answers, nothing on standard error" % (tree, tool),
                  rc == 0 and out and err == "", repr((rc, out[-300:], err[-3000:])))
        rc, out, err = run([os.path.join(bindir, "wexmor"), "-On", "-v", "2c", "-c", "public",
                            host] + [name for name, _ in RESOLVED], env)
        lines = out.splitlines()
        for i, (name, number) in enumerate(RESOLVED):
            check("%s: %s is %s" % (tree, name, number),
                  i < len(lines) and lines[i].startswith(number + " = "),
                  repr((rc, lines, err[-2000:])))
    logged = [line for line in agent.errors().splitlines() if not line.startswith(AGENT_LINES)]
    check("%s: the agent logs nothing but its start and stop" % tree, not logged,
          "\n".join(logged[:40]))


def receiver_quiet(tree, brisold, galvesh, env):
    """brisold with its default configuration (none): it starts, takes a
    trap (and, refusing it for want of access rules, logs that to the event
    log, not to standard error) and stops on SIGTERM without a word there."""
    port = free_udp_port()
    proc = subprocess.Popen([brisold, "-f", "udp:127.0.0.1:%d" % port], env=env, cwd=SOURCE_DIR,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, universal_newlines=True)
    try:
        time.sleep(1)
        run([galvesh, "-v", "2c", "-c", "public", "127.0.0.1:%d" % port, "",
             "1.3.6.1.6.3.1.1.5.1"], env)
        time.sleep(0.5)
        proc.terminate()
        out, err = proc.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = proc.communicate()
        err += "(did not stop within 10 s)"
    check("%s: brisold runs and stops, nothing on standard error" % tree,
          proc.returncode == 0 and err == "", repr((proc.returncode, out[-500:], err[-3000:])))


def main():
    build, cmake = os.path.abspath(sys.argv[1]), sys.argv[2]
    work = tempfile.mkdtemp(prefix="varlune-quiet-")
    try:
        # From the build tree: no MIB variables; the persistent files in a
        # folder of the test's, so that the build tree keeps none.
        env = dict(os.environ)
        for name in ("MIBS", "MIBDIRS", "MIBFILES", "PREFIX", "SNMPCONFPATH"):
            env.pop(name, None)
        persist = os.path.join(work, "persist")
        os.makedirs(os.path.join(persist, "mib_indexes"), 0o700)
        env.update(SNMP_PERSISTENT_DIR=persist, HOME=work, SNMP_IGNORE_WINDOWS_REGISTRY="1")
        out_of_the_box("build tree", os.path.join(build, "apps"),
                       os.path.join(build, "agent", "orvand"), env, work)
        receiver_quiet("build tree", os.path.join(build, "apps", "brisold"),
                       os.path.join(build, "apps", "galvesh"), env)

        prefix = os.path.join(work, "prefix")
        install_into(cmake, build, prefix)
        out_of_the_box("installed", os.path.join(prefix, "bin"),
                       os.path.join(prefix, "sbin", "orvand"), {}, work)
        receiver_quiet("installed", os.path.join(prefix, "sbin", "brisold"),
                       os.path.join(prefix, "bin", "galvesh"), {})
    except (RuntimeError, OSError) as error:
        check("the trees run", False, str(error))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return check.finish()


if __name__ == "__main__":
    sys.exit(main())
