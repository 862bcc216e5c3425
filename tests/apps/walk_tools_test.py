"""rendovar (GETNEXT walk), pendralo (GETBULK walk) and ambrisk (one
GETBULK) against snmpsimd serving tests/data/snmpsim/tools.snmprec, over
SNMPv1, SNMPv2c and SNMPv3 (noAuthNoPriv, authNoPriv/HMAC-MD5): every
recorded binding of a subtree in order, the default root, the -C letters,
the closing GET of a walk that found nothing, and the "rendovar"
configuration file both walks read."""

import os
import re
import sys

import tools_testlib
from tools_testlib import VERSIONS, target, version_args


def recorded(opts, prefix):
    """The recorded OIDs below prefix, in the file's (increasing) order."""
    out = []
    with open(os.path.join(opts.data, "tools.snmprec")) as f:
        for line in f:
            name = line.split("|", 1)[0]
            if (name + ".").startswith(prefix.strip(".") + "."):
                out.append("." + name)
    return out


def oids_of(result):
    return [line.split(" = ", 1)[0] for line in result.lines()]


def checks(opts, tools, c):
    system = recorded(opts, "1.3.6.1.2.1.1")
    mib2 = recorded(opts, "1.3.6.1.2.1")
    enterprise = recorded(opts, "1.3.6.1.4.1.99999.3")
    c.expect("the data set has the subtrees the checks walk",
             len(system) == 7 and len(mib2) == 20 and len(enterprise) == 3, repr(mib2))
    with tools_testlib.agent(opts, "tools", v3=True) as agent:
        host = target(agent.port)
        for version in VERSIONS:
            a = version_args(version, "tools") + ["-On"]
            walkers = ["rendovar"] if version == "1" else ["rendovar", "pendralo"]
            for tool in walkers:
                r = tools.run(tool, *a, host, "system")
                c.expect("%s %s of system: every binding in order" % (tool, version),
                         r.rc == 0 and oids_of(r) == system and r.err == ""
                         and r.lines()[0] == ".1.3.6.1.2.1.1.1.0 = STRING: Varlune tools agent",
                         repr(r))
                r = tools.run(tool, *a, "-Cp", host)
                c.expect("%s %s without an OID walks mib-2, -Cp counts" % (tool, version),
                         r.rc == 0 and oids_of(r)[:-1] == mib2
                         and r.lines()[-1] == "Variables found: %d" % len(mib2), repr(r))
            if version == "1":
                # Counter64 has no SNMPv1 form: the agent skips that object.
                continue
            r = tools.run("pendralo", *a, "-Cr2", host, ".1.3.6.1.4.1.99999.3")
            c.expect("pendralo %s -Cr2 of the enterprise subtree" % version,
                     r.rc == 0 and oids_of(r) == enterprise, repr(r))
            r = tools.run("ambrisk", *a, "-Cn1", "-Cr2", host, "sysDescr.0", "sysName.0")
            c.expect("ambrisk %s -Cn1 -Cr2" % version,
                     r.rc == 0 and oids_of(r) == [".1.3.6.1.2.1.1.2.0", ".1.3.6.1.2.1.1.6.0",
                                                  ".1.3.6.1.2.1.1.7.0"], repr(r))

        a = version_args("2c", "tools") + ["-On"]
        leaf = ".1.3.6.1.2.1.1.3.0"
        leaf_line = leaf + " = Timeticks: (123456) 0:20:34.56"
        # A leaf instance: nothing below it, so the closing GET prints it
        # unless -CI; -Ci asks for it first, and then no closing GET.
        for tool, options, lines in (("rendovar", [], [leaf_line]),
                                     ("rendovar", ["-CI"], []),
                                     ("rendovar", ["-Ci"], [leaf_line]),
                                     ("rendovar", ["-Ci", "-Ci"], [leaf_line]),
                                     ("pendralo", [], [leaf_line]),
                                     ("pendralo", ["-Ci"], [leaf_line])):
            r = tools.run(tool, *a, *options, host, leaf)
            c.expect("%s %s of a leaf instance" % (tool, " ".join(options)),
                     r.rc == 0 and r.lines() == lines, repr(r))
        for tool in ("rendovar", "pendralo"):
            r = tools.run(tool, *a, "-Ci", host, "sysDescr")
            c.expect("%s -Ci: the root first, then the walk" % tool,
                     r.rc == 0 and oids_of(r) == [".1.3.6.1.2.1.1.1", ".1.3.6.1.2.1.1.1.0"],
                     repr(r))

        r = tools.run("rendovar", *a, "-CE", "sysContact.0", host, "system")
        c.expect("rendovar -CE ends before the end OID",
                 r.rc == 0 and oids_of(r) == system[:3], repr(r))
        r = tools.run("rendovar", *a, "-CEp", ".1.3.6.1.2.1.2.2.1.2", host)
        c.expect("rendovar -CEp: the E takes the next argument, p is still read",
                 r.rc == 0 and oids_of(r)[:-1] == mib2[:11]
                 and r.lines()[-1] == "Variables found: 11", repr(r))
        r = tools.run("rendovar", *a, "-Ct", host, "system")
        c.expect("rendovar -Ct prints the total time",
                 r.rc == 0 and oids_of(r) == system
                 and re.fullmatch(r"Total traversal time = \d+\.\d{6} seconds\n", r.err),
                 repr(r))
        r = tools.run("rendovar", *a, "-CT", host, "system")
        c.expect("rendovar -CT prints each request's time",
                 r.rc == 0 and len(r.lines()) == 7
                 and all(re.match(r"\d+\.\d{6} s: \.1\.3\.6\.1\.2\.1\.1\.", x) for x in r.lines()),
                 repr(r))
        for tool in ("rendovar", "pendralo"):
            r = tools.run(tool, *a, "-Cc", host, "system")
            c.expect("%s -Cc of an ordered agent" % tool, r.rc == 0 and oids_of(r) == system,
                     repr(r))

        # Both walks read the "rendovar" configuration type.
        with open(os.path.join(tools.conf, "rendovar.conf"), "w") as f:
            f.write("printStatistics yes\nincludeRequested 1\n")
        try:
            for tool in ("rendovar", "pendralo"):
                r = tools.run(tool, *a, host, "sysDescr")
                c.expect("%s reads rendovar.conf" % tool,
                         r.rc == 0 and r.lines() == [
                             ".1.3.6.1.2.1.1.1 = No Such Instance currently exists at this OID",
                             ".1.3.6.1.2.1.1.1.0 = STRING: Varlune tools agent",
                             "Variables found: 2"], repr(r))
        finally:
            os.remove(os.path.join(tools.conf, "rendovar.conf"))

        # A subtree the agent does not have: the walk finds nothing and the
        # closing GET prints what the agent says of the root itself.
        for tool in ("rendovar", "pendralo"):
            r = tools.run(tool, *a, "-Cp", host, ".1.3.6.1.2.1.1.99")
            c.expect("%s of an empty subtree" % tool,
                     r.rc == 0 and r.lines() == [
                         ".1.3.6.1.2.1.1.99 = No Such Instance currently exists at this OID",
                         "Variables found: 1"], repr(r))


if __name__ == "__main__":
    sys.exit(tools_testlib.main(checks))
