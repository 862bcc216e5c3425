#!/usr/bin/python3
"""Holds our name-to-OID translation against pysnmp's resolver.

    compare_with_pysnmp.py NAMES-TOOL DIRECTORY

pysmi compiles every module file of DIRECTORY for pysnmp (the SMI's own
modules stay the ones pysnmp ships), and pysnmp's MIB view resolves, for
every object those modules define, "MODULE::label" to its OID, and a table
of instance names with index values of each kind to theirs. Our names tool
translates the same names with the same modules; every OID must agree.

Exit status: 0 agreement, 1 differences, 77 when pysnmp, pysmi or the
module files are missing.
"""

import os
import subprocess
import sys
import tempfile

try:
    from pysmi.codegen import PySnmpCodeGen
    from pysmi.compiler import MibCompiler
    from pysmi.parser import SmiStarParser
    from pysmi.reader import FileReader
    from pysmi.searcher import StubSearcher
    from pysmi.writer import PyFileWriter
    from pysnmp.smi import builder, view
    from pysnmp.smi.rfc1902 import ObjectIdentity
except ImportError as e:
    print("skipped: %s" % e)
    sys.exit(77)

# Instance names of every index kind, as our parser reads them and as
# pysnmp is given the same index values.
INDEX_CASES = [
    # IpAddress index
    ("RFC1213-MIB::ipAdEntNetMask.10.0.0.1", ("RFC1213-MIB", "ipAdEntNetMask", "10.0.0.1")),
    # IMPLIED string index, quoted
    ("SNMP-TARGET-MIB::snmpTargetAddrTDomain.'router1'",
     ("SNMP-TARGET-MIB", "snmpTargetAddrTDomain", "router1")),
    ("SNMP-COMMUNITY-MIB::snmpCommunityName.'c1'",
     ("SNMP-COMMUNITY-MIB", "snmpCommunityName", "c1")),
    # two variable strings, an integer and an enumeration given by label
    ('SNMP-VIEW-BASED-ACM-MIB::vacmAccessContextMatch."grp"."".3.noAuthNoPriv',
     ("SNMP-VIEW-BASED-ACM-MIB", "vacmAccessContextMatch", "grp", "", 3, "noAuthNoPriv")),
    ('SNMP-VIEW-BASED-ACM-MIB::vacmAccessReadViewName."a.b"."ctx".2.authNoPriv',
     ("SNMP-VIEW-BASED-ACM-MIB", "vacmAccessReadViewName", "a.b", "ctx", 2, "authNoPriv")),
    # a string and an OID index
    ('SNMP-VIEW-BASED-ACM-MIB::vacmViewTreeFamilyMask."all".4.1.3.6.1',
     ("SNMP-VIEW-BASED-ACM-MIB", "vacmViewTreeFamilyMask", "all", "1.3.6.1")),
    # an engine ID given as numbers, then a quoted user name
    ('SNMP-USER-BASED-SM-MIB::usmUserStatus.5.128.0.31.136.4."bob"',
     ("SNMP-USER-BASED-SM-MIB", "usmUserStatus", b"\x80\x00\x1f\x88\x04", "bob")),
    # integer index given in hex and octal
    ("SNMPv2-MIB::sysORDescr.0x10", ("SNMPv2-MIB", "sysORDescr", 16)),
    ("SNMPv2-MIB::sysORDescr.010", ("SNMPv2-MIB", "sysORDescr", 8)),
    # scalars in every name form
    ("SNMPv2-MIB::sysDescr.0", ("SNMPv2-MIB", "sysDescr", 0)),
    ("SNMPv2-MIB:sysDescr.0", ("SNMPv2-MIB", "sysDescr", 0)),
    ("sysDescr.0", ("SNMPv2-MIB", "sysDescr", 0)),
    ("system.sysDescr.0", ("SNMPv2-MIB", "sysDescr", 0)),
    (".1.3.6.1.2.1.1.1.0", ("SNMPv2-MIB", "sysDescr", 0)),
]


def compile_modules(src, dst):
    compiler = MibCompiler(SmiStarParser(), PySnmpCodeGen(), PyFileWriter(dst))
    compiler.addSources(FileReader(src))
    compiler.addSearchers(StubSearcher(*PySnmpCodeGen.baseMibs))
    names = sorted(f for f in os.listdir(src) if not f.startswith("."))
    status = compiler.compile(*names, rebuild=True, ignoreErrors=True, genTexts=False)
    # The SMI's own modules stay pysnmp's (its classes live there); only
    # what pysmi compiled from these files is compared object by object.
    return sorted(m for m, s in status.items() if s == "compiled")


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    tool, src = sys.argv[1], sys.argv[2]
    if not os.path.isdir(src):
        print("skipped: no module files in %s" % src)
        return 77
    with tempfile.TemporaryDirectory() as out:
        modules = compile_modules(src, out)
        mib_builder = builder.MibBuilder()
        # Ahead of the copies pysnmp ships, so that these files decide.
        mib_builder.setMibSources(builder.DirMibSource(out), *mib_builder.getMibSources())
        mib_view = view.MibViewController(mib_builder)

        names, expected = [], []
        for module in modules:
            try:
                mib_builder.loadModules(module)
            except Exception:  # a module pysnmp cannot load names nothing
                continue
            for label, symbol in sorted(mib_builder.mibSymbols.get(module, {}).items()):
                if isinstance(symbol, type) or not hasattr(symbol, "getName"):
                    continue
                oid = tuple(symbol.getName())
                if not oid or label == "PYSNMP_MODULE_ID":  # pysmi's alias of the module identity
                    continue
                names.append("%s::%s" % (module, label))
                expected.append(".".join(str(x) for x in oid))
        for text, args in INDEX_CASES:
            identity = ObjectIdentity(*args).resolveWithMib(mib_view)
            names.append(text)
            expected.append(".".join(str(x) for x in identity.getOid()))

        env = dict(os.environ, MIBDIRS=src, MIBS="ALL")
        run = subprocess.run([tool], input="\n".join(names) + "\n", capture_output=True,
                             text=True, env=env, check=False)
        if run.returncode != 0:
            print("names tool failed (%d): %s" % (run.returncode, run.stderr))
            return 1
        ours = run.stdout.splitlines()
        differences = [(n, e, o) for n, e, o in zip(names, expected, ours) if e != o]
        if len(ours) != len(names):
            print("names tool printed %d lines for %d names" % (len(ours), len(names)))
            return 1
        for name, theirs, mine in differences:
            print("%s: pysnmp %s, ours %s" % (name, theirs, mine))
        print("%d names compared, %d differ" % (len(names), len(differences)))
        return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
