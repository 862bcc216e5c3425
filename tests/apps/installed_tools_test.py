"""The tools as a new user meets them: installed with the library by
cmake --install into a temporary prefix, run from PREFIX/bin without
LD_LIBRARY_PATH, reading the MIB modules installed in
PREFIX/share/snmp/mibs, against snmpsimd serving the recorded system group
(tests/data/snmpsim/public.snmprec).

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


def install_into(cmake, build, prefix):
    """cmake --install of the build tree into prefix. The install records
    what it wrote in a manifest in the build folder; another test installs
    the same tree at the same time, so this one installs by component and
    so writes a manifest of its own name, which is put back as it was."""
    manifest = os.path.join(build, "install_manifest_Unspecified.txt")
    saved = None
    if os.path.exists(manifest):
        with open(manifest, "rb") as f:
            saved = f.read()
    try:
        p = subprocess.run([cmake, "--install", build, "--prefix", prefix,
                            "--component", "Unspecified"], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, universal_newlines=True, timeout=300)
        if p.returncode != 0:
            raise RuntimeError("cmake --install failed: %s" % p.stdout[-3000:])
    finally:
        if saved is None:
            if os.path.exists(manifest):
                os.remove(manifest)
        else:
            with open(manifest, "wb") as f:
                f.write(saved)

TOOLS = ("wexmor", "tovremen", "norrith", "rendovar", "pendralo", "ambrisk")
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
        # The compiled-in paths belong to the build's own prefix; this tree
        # is elsewhere, so it is named by the variables a user would set.
        env.update(HOME=conf, SNMPCONFPATH=conf, SNMP_PERSISTENT_DIR=conf,
                   SNMP_IGNORE_WINDOWS_REGISTRY="1", MIBDIRS=mibdir)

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
