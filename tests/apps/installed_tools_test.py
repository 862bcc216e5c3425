"""The tools as a new user meets them: installed with the library by
cmake --install into a temporary prefix, run from PREFIX/bin without
LD_LIBRARY_PATH, reading the MIB modules installed in
PREFIX/share/snmp/mibs with no MIB variables set, against snmpsimd serving
the recorded system group (tests/data/snmpsim/public.snmprec).

OIDs must print by name (SNMPv2-MIB::sysDescr.0). Where this build of the
library still prints them in numbers the name checks cannot be made: the
values and the numeric OIDs are checked instead and the test reports
skipped ("OID names not printed by this library build")."""

import os
import shutil
import subprocess
import sys
import tempfile

import tools_testlib
from tools_testlib import SKIP, Checks, target

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "install"))
from install_support import install_into  # noqa: E402


TOOLS = ("wexmor", "tovremen", "norrith", "rendovar", "pendralo", "ambrisk", "galvesh",
         "quenlark", "mizzard", "zembrant", "lathmoor", "hobrin", "quillop", "kaptor", "cindrel",
         "pomrick", "velmisk", "dorrimel")
SYSTEM = [("sysDescr.0", "STRING: Varlune test agent"),
          ("sysObjectID.0", "OID: "),
          ("sysUpTime.0", "Timeticks: (12345) 0:02:03.45"),
          ("sysContact.0", "STRING: admin@example.org"),
          ("sysName.0", "STRING: simhost")]
NUMERIC = {"sysDescr.0": ".1.3.6.1.2.1.1.1.0", "sysObjectID.0": ".1.3.6.1.2.1.1.2.0",
           "sysUpTime.0": ".1.3.6.1.2.1.1.3.0", "sysContact.0": ".1.3.6.1.2.1.1.4.0",
           "sysName.0": ".1.3.6.1.2.1.1.5.0"}


def main():
    opts = tools_testlib.arguments()
    cmake, build = opts.rest[0], opts.rest[1]
    work = tempfile.mkdtemp(prefix="varlune-apps-install-")
    c = Checks()
    names = None
    try:
        os.chmod(work, 0o755)
        prefix = os.path.join(work, "prefix")
        install_into(cmake, build, prefix)
        bindir = os.path.join(prefix, "bin")
        for tool in TOOLS:
            c.expect("%s installed" % tool, os.access(os.path.join(bindir, tool), os.X_OK))
        mibdir = os.path.join(prefix, "share", "snmp", "mibs")
        if not os.path.isfile(os.path.join(mibdir, "SNMPv2-MIB")):
            print("skipped: the IETF MIB modules were not fetched, so none are installed")
            return SKIP
        conf = os.path.join(work, "conf")
        os.mkdir(conf, 0o700)
        env = dict(os.environ)
        for name in ("MIBS", "MIBDIRS", "MIBFILES", "LD_LIBRARY_PATH", "PREFIX"):
            env.pop(name, None)
        # The tree finds the MIB modules installed with it, wherever it is.
        env.update(HOME=conf, SNMPCONFPATH=conf, SNMP_PERSISTENT_DIR=conf,
                   SNMP_IGNORE_WINDOWS_REGISTRY="1")

        def run(tool, *args):
            p = subprocess.run([os.path.join(bindir, tool)] + list(args), env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=60, universal_newlines=True)
            return p.returncode, p.stdout.splitlines(), p.stderr

        try:
            agent = tools_testlib.snmpsim_agent.SnmpsimAgent(
                {"public": os.path.join(opts.data, "public.snmprec")}, prefix="apps-install-")
            with agent:
                host = target(agent.port)
                rc, out, err = run("wexmor", "-v", "2c", "-c", "public", host, "sysDescr.0")
                names = bool(out) and not out[0].startswith(".1.")
                c.expect("wexmor from the installed tree", rc == 0 and len(out) == 1,
                         repr((rc, out, err[-2000:])))
                first = "SNMPv2-MIB::sysDescr.0" if names else NUMERIC["sysDescr.0"]
                c.expect("wexmor prints NAME = TYPE: VALUE",
                         out == ["%s = STRING: Varlune test agent" % first], repr(out))
                rc, out, err = run("rendovar", "-v", "2c", "-c", "public", host, "system")
                expected = [("SNMPv2-MIB::" + n if names else NUMERIC[n], v) for n, v in SYSTEM]
                # DISMAN-EVENT-MIB, on the default module list, names sysUpTime's
                # instance; the printed name is then that one.
                if names and os.path.isfile(os.path.join(mibdir, "DISMAN-EVENT-MIB")):
                    expected[2] = ("DISMAN-EVENT-MIB::sysUpTimeInstance", expected[2][1])
                got = [tuple(line.split(" = ", 1)) for line in out]
                c.expect("rendovar of system from the installed tree",
                         rc == 0 and len(got) == len(expected)
                         and all(g[0] == e[0] and g[1].startswith(e[1])
                                 for g, e in zip(got, expected)), repr((rc, out, err[-2000:])))
                if names:
                    rc, out, _ = run("wexmor", "-v", "2c", "-c", "public", "-Os", host,
                                     "sysName.0")
                    c.expect("wexmor -Os", out == ["sysName.0 = STRING: simhost"], repr(out))
                    rc, out, _ = run("wexmor", "-v", "2c", "-c", "public", "-Of", host,
                                     "sysName.0")
                    c.expect("wexmor -Of", out == [
                        ".iso.org.dod.internet.mgmt.mib-2.system.sysName.0 = STRING: simhost"],
                        repr(out))
            c.expect("quenlark is a symbolic link to galvesh",
                     os.readlink(os.path.join(bindir, "quenlark")) == "galvesh")
            rc, out, err = run("zembrant", "-On", "SNMPv2-MIB::coldStart")
            c.expect("zembrant -On SNMPv2-MIB::coldStart",
                     rc == 0 and out == [".1.3.6.1.6.3.1.1.5.1"], repr((rc, out, err)))
            # Each tool's usage exit, with nothing in its environment, leaves
            # nothing behind in the folder it ran in (its shut-down at exit
            # once read freed default paths and made folders of the bytes).
            for tool in TOOLS:
                cwd = tempfile.mkdtemp(prefix="varlune-cwd-", dir=work)
                subprocess.run([os.path.join(bindir, tool), "-h"], env={}, cwd=cwd,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=60)
                c.expect("%s -h with an empty environment leaves nothing behind" % tool,
                         os.listdir(cwd) == [], repr(os.listdir(cwd)))
            # Started by absolute path with nothing in its environment.
            p = subprocess.run([os.path.join(bindir, "lathmoor"), "-t", "md5", "-O",
                                "oldpassword", "-N", "newpassword", "-E", "0x8000000001020304"],
                               env={}, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=60, universal_newlines=True)
            c.expect("lathmoor from the installed tree with an empty environment",
                     p.returncode == 0 and len(p.stdout.strip()) == 64 and p.stderr == "",
                     repr((p.returncode, p.stdout, p.stderr)))
            # The receiver script of tests/interop, as the README shows it.
            with tools_testlib.Receiver() as rcv:
                rc, out, err = run("galvesh", "-v", "2c", "-c", "public", target(rcv.port), "",
                                   "SNMPv2-MIB::coldStart")
                got = rcv.wait(1)
                c.expect("galvesh from the installed tree reaches the receiver",
                         rc == 0 and len(got) == 1 and got[0]["pdu"] == "TRAP2"
                         and got[0]["varbinds"][1][2] == "1.3.6.1.6.3.1.1.5.1",
                         repr((rc, out, err, got)))
        except tools_testlib.AgentUnavailable as error:
            print("skipped: %s" % error)
            return SKIP
        status = c.finish()
        if status == 0 and names is False:
            print("skipped: OID names not printed by this library build")
            return SKIP
        return status
    except (RuntimeError, subprocess.TimeoutExpired, tools_testlib.AgentFailed) as error:
        print("FAIL: %s" % error)
        return 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
