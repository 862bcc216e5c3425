"""zembrant against libsmi.

The MIB folders are the fetched IETF modules and the suite's own (mibs/).
For every node that smidump -f identifiers lists, zembrant -On
MODULE::name must print smidump's OID and zembrant OID one of the names
smidump gives that OID (the whole lists compared, one run each); -TB
prints every object whose label matches a regular expression, each once.
Then the options and their errors as one table."""

import os
import re
import shutil
import subprocess
import sys

import tools_testlib

SUITE_MIBS = os.path.join(tools_testlib.HERE, "..", "..", "mibs")


def smidump_nodes(dirs):
    """[(module, name, oid)] of every node smidump finds in the folders'
    modules; a module it cannot read is left out."""
    smidump = shutil.which("smidump")
    if smidump is None:
        return None
    env = dict(os.environ, SMIPATH=":".join(dirs))
    nodes = []
    for d in dirs:
        for module in sorted(os.listdir(d)):
            path = os.path.join(d, module)
            if not os.path.isfile(path) or module.endswith((".txt", ".cmake")):
                continue
            p = subprocess.run([smidump, "-f", "identifiers", path], env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                               universal_newlines=True, timeout=120)
            for line in p.stdout.splitlines():
                fields = line.split()
                if len(fields) == 4 and not line.startswith("#") and re.fullmatch(
                        r"[0-9.]+", fields[3]):
                    nodes.append((fields[0], fields[1], fields[3]))
    return nodes


def lists_checks(opts, tools, c):
    dirs = [opts.mibs, SUITE_MIBS]
    nodes = smidump_nodes(dirs)
    if nodes is None:
        print("smidump not installed: the comparison with libsmi is not made")
        return
    env = {"MIBDIRS": ";".join(dirs), "MIBS": "ALL"}
    c.expect("smidump lists the folders' nodes", len(nodes) > 300, "%d nodes" % len(nodes))

    names = ["%s::%s" % (m, n) for m, n, _ in nodes]
    r = tools.run("zembrant", "-On", *names, env=env, timeout=120)
    got = r.out.split("\n\n")
    want = ["." + o for _, _, o in nodes]
    wrong = [(n, g, w) for n, g, w in zip(names, [g.strip() for g in got], want) if g != w]
    c.expect("zembrant -On MODULE::name gives smidump's OID, for all %d nodes" % len(nodes),
             r.rc == 0 and len(got) == len(want) and not wrong,
             "rc=%r, %d of %d printed; first differences %r; %s" % (
                 r.rc, len(got), len(want), wrong[:5], r.err[-500:]))

    allowed = {}
    for m, n, o in nodes:
        allowed.setdefault(o, set()).add("%s::%s" % (m, n))
    oids = sorted(allowed, key=lambda o: [int(x) for x in o.split(".")])
    r = tools.run("zembrant", *["." + o for o in oids], env=env, timeout=120)
    got = [g.strip() for g in r.out.split("\n\n")]
    wrong = [(o, g) for o, g in zip(oids, got) if g not in allowed[o]]
    c.expect("zembrant OID gives one of smidump's MODULE::name, for all %d OIDs" % len(oids),
             r.rc == 0 and len(got) == len(oids) and not wrong,
             "rc=%r, %d of %d printed; first differences %r" % (r.rc, len(got), len(oids),
                                                               wrong[:5]))

    for pattern in ("sysD.*", "^vacm.*Status$", "usmuser.*key"):
        expected = sorted({"." + o for _, n, o in nodes if re.search(pattern, n, re.I)},
                          key=lambda o: [int(x) for x in o.strip(".").split(".")])
        r = tools.run("zembrant", "-On", "-TB", pattern, "SNMPv2-MIB::sysName", env=env)
        printed = r.out.splitlines()
        c.expect("-TB %r: every matching object once (%d)" % (pattern, len(expected)),
                 r.rc == 0 and len(printed) == len(set(printed))
                 and sorted(printed, key=lambda o: [int(x) for x in o.strip(".").split(".")])
                 == expected and len(expected) > 0, repr(r) + repr(expected))


def option_checks(opts, tools, c):
    usage_head = "USAGE: zembrant [OPTIONS] OID [OID]...\n\n  Version:  "
    usage_tail = "  -L LOGOPTS\t\tToggle various defaults controlling logging:\n"
    # (arguments, exit status, stdout test, stderr test)
    for args, rc, out, err in (
            ([], 1, "", lambda e: e.startswith(usage_head) and usage_tail in e),
            (["-h"], 1, "", lambda e: e.startswith(usage_head)),
            (["-V"], 0, "", lambda e: e.startswith("VARLUNE version: ")),
            (["-w", "0", "SNMPv2-MIB::sysName.0"], 1, "",
             lambda e: e == "Invalid width: 0\n"),
            (["-w", "-3", "SNMPv2-MIB::sysName.0"], 1, "",
             lambda e: e == "Invalid width: -3\n"),
            (["-Tq", "SNMPv2-MIB::sysName.0"], 1, "",
             lambda e: e.startswith("Invalid -T<lostpad> character: q\n" + usage_head)),
            (["-Ix", "SNMPv2-MIB::sysName.0"], 1, "",
             lambda e: e.startswith("Unknown OID option to -I: x.\n" + usage_head)),
            (["-Oy", "SNMPv2-MIB::sysName.0"], 1, "",
             lambda e: e.startswith("Unknown OID option to -O: y.\n" + usage_head)),
            (["-Py", "SNMPv2-MIB::sysName.0"], 1, "",
             lambda e: e.startswith("Unknown parser option to -P: y.\n" + usage_head)),
            (["-x"], 1, "", lambda e: "invalid option: -?\n" + usage_head in e),
            (["nosuch"], 2, "", lambda e: e.startswith("nosuch: ")),
            (["-IR", "nosuch"], 2, "", lambda e: e == "Unknown object identifier: nosuch\n"),
            (["-Lx", "SNMPv2-MIB::sysName.0"], 255, "", lambda e: True),
            (["-Tp"], 0, lambda o: o.startswith("+--iso(1)\n"), lambda e: True),
            (["-Tlop"], 0, lambda o: o.startswith("+--iso(1)\n"), lambda e: True),
            (["-Tlo"], 0, lambda o: "sysName" in o and not o.startswith("+--"), lambda e: True),
            (["-Tp", "SNMPv2-MIB::system"], 0,
             lambda o: o.startswith("+--system(1)\n") and "sysName(5)" in o, lambda e: e == ""),
            (["-Tp", ".5.5"], 1, "",
             lambda e: e == "Unable to find a matching object identifier for \".5.5\"\n"),
            (["SNMPv2-MIB::sysName.0", ".1.3.6.1.2.1.1.1"], 0,
             "SNMPv2-MIB::sysName.0\n\nSNMPv2-MIB::sysDescr\n", lambda e: e == ""),
            (["-On", "SNMPv2-MIB::sysName.0", "nosuch", "SNMPv2-MIB::sysDescr"], 2,
             ".1.3.6.1.2.1.1.5.0\n\n", lambda e: e.startswith("nosuch: ")),
            (["-Ib", "sysDes"], 0, "SNMPv2-MIB::sysDescr\n", lambda e: e == ""),
            (["-Ib", "zzqq"], 1, "",
             lambda e: e == "Unable to find a matching object identifier for \"zzqq\"\n"),
            (["-TB", "zzqq"], 1, "",
             lambda e: e == "Unable to find a matching object identifier for \"zzqq\"\n"),
            (["-Td", "SNMPv2-MIB::sysName"], 0,
             lambda o: o.startswith("SNMPv2-MIB::sysName\n") and "DESCRIPTION" in o,
             lambda e: e == ""),
            (["-M", "/nonexistent", "SNMPv2-MIB::sysName.0"], 2, "", lambda e: True),
            (["-m", "", "-On", "SNMPv2-MIB::sysName.0"], 0, ".1.3.6.1.2.1.1.5.0\n",
             lambda e: True)):
        r = tools.run("zembrant", *args)
        out_ok = out(r.out) if callable(out) else r.out == out
        c.expect("zembrant %s: exit %d" % (" ".join(args), rc),
                 r.rc == rc and out_ok and err(r.err), repr(r))


def checks(opts, tools, c):
    option_checks(opts, tools, c)
    lists_checks(opts, tools, c)


if __name__ == "__main__":
    sys.exit(tools_testlib.main(checks))
