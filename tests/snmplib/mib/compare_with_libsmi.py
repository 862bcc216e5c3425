#!/usr/bin/python3
"""Holds our parser's node tree against libsmi's view of the same module files.

    compare_with_libsmi.py [--strict] [--generated TEXTS COMPILED]
                           [--modules NAME,...] [--warnings LEVEL] DUMP-TOOL DIRECTORY...

Every module file of the directories (or, with --modules, the named ones and
what they import) is read by our parser (the dump tool prints the whole
tree) and by libsmi (smidump -f identifiers for the nodes
and their OIDs, -f tree for access and index, -f python for types, enums,
ranges, hints, units and status). Every node libsmi lists must be in our
tree at the same OID and under the same label, every node of ours must be
one that libsmi lists for each module that defines it, and for the module
that defined it first (ours keeps that definition) the attributes must
agree. Our parser must report no error except those of ALLOWED_ERRORS,
each of which libsmi reports too; with --warnings it runs at that MIB
warning level and must report no warning either.

With --strict no error is allowed. With --generated, the module texts in
TEXTS (written by scripts/mib-from-pysnmp from the compiled forms in
COMPILED) must be the ones the directories hold, get no warning from our
parser at level 1 either, pass smilint -l 3 with nothing said but
LINT_OF_THE_MODULES, and agree with pysnmp's compiled view of each module:
identifiers, kinds and OIDs, types and their hints, and per object the base
type, enumeration, range, index, access, units and whether it has a default.

Exit status: 0 agreement, 1 differences, 77 when smidump or the module
files are missing.
"""

import os
import re
import shutil
import subprocess
import sys

# Defects of the module files themselves, as both parsers see them:
# (module file, line, our message, what libsmi says about the same place).
ALLOWED_ERRORS = [
    ("SNMP-COMMUNITY-MIB", 331, "Undefined OBJECT-GROUP (snmpCommunitySecurityLevel)",
     "unknown object identifier label `snmpCommunitySecurityLevel'"),
]

# What smilint -l 3 says of a written module because the module says so
# itself (its compiled form, like its original text, has it): (module, words).
LINT_OF_THE_MODULES = [
    ("IF-MIB", "index element `ifRcvAddressAddress' of row `ifRcvAddressEntry' must have a size "
     "restriction"),
]

# What the warning levels add for any module that imports the SMI: a note
# for each MACRO definition of SNMPv2-SMI and SNMPv2-TC.
NOTES = [re.compile(r"\S+ MACRO \(lines \d+\.\.\d+ parsed and ignored\)\.$")]

# Our tree type codes for the SMI's own type names.
SMI_MODULES = {"", "SNMPv2-SMI", "RFC1155-SMI", "RFC1065-SMI"}
BASE_NAMES = {
    "ObjectIdentifier": {1},
    "OctetString": {2},
    "Integer32": {3, 16},
    "Enumeration": {3},
    "IpAddress": {5},
    "NetworkAddress": {4},
    "Counter32": {6},
    "Counter": {6},
    "Gauge32": {7},
    "Gauge": {7},
    "TimeTicks": {8},
    "Opaque": {9},
    "Counter64": {11},
    "Bits": {12},
    "Unsigned32": {15},
    "UInteger32": {14},
}
# libsmi gives read-create columns as readwrite (with "create" on the row).
ACCESS = {"readonly": {18}, "readwrite": {19, 48}, "writeonly": {20}, "noaccess": {21},
          "notifyonly": {67}}
STATUS = {"current": {57}, "deprecated": {39}, "obsolete": {25}}
# libsmi reads SMIv1 mandatory as current, optional and deprecated as obsolete.
STATUS_V1 = {"current": {23}, "obsolete": {24, 25, 39}}
TREE_ACCESS = {"---": {21}, "--n": {67}, "r-n": {18}, "rwn": {19, 48}, "-wn": {20}}
KINDS = {"node", "scalar", "table", "row", "column", "notification", "group", "compliance",
         "capabilities"}


def run(cmd, env=None):
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                       universal_newlines=True, errors="replace")
    return p.stdout, p.stderr


def module_name_of(path):
    with open(path, errors="replace") as f:
        for line in f:
            m = re.match(r"\s*([A-Za-z][-A-Za-z0-9]*)\s+DEFINITIONS", line)
            if m:
                return m.group(1)
    return None


def u32(text):
    return int(text) % (1 << 32)


class Libsmi:
    def __init__(self, dirs):
        self.env = dict(os.environ, SMIPATH=":".join(dirs))
        self.py = {}
        self.ids = {}
        self.types = {}
        self.tree = {}
        self.errors = {}

    def load(self, module, path):
        out, err = run(["smidump", "-k", "-l", "3", "-f", "identifiers", path], self.env)
        self.errors[module] = err
        ids = {}
        types = set()
        for line in out.splitlines():
            f = line.split()
            if len(f) == 4 and f[0] == module and f[2] in KINDS:
                ids[f[1]] = (f[2], f[3])
            elif len(f) == 3 and f[0] == module and f[2] == "type":
                types.add(f[1])
        self.ids[module] = ids
        self.types[module] = types
        out, _ = run(["smidump", "-k", "-f", "tree", path], self.env)
        tree = {}
        for line in out.splitlines():
            m = re.search(r"\+--\s*(?:(\S{3}) (\S+)\s+)?([A-Za-z][-\w]*)\((\d+)\)(?:\s+\[(.*)\])?",
                          line)
            if m:
                tree[m.group(3)] = (m.group(1), m.group(5))
        self.tree[module] = tree
        self.load_python(module, path)

    def load_python(self, module, path):
        out, _ = run(["smidump", "-k", "-f", "python", path], self.env)
        ns = {}
        try:
            exec(out, ns)  # the python format is a module that assigns MIB
        except Exception:
            pass
        self.py[module] = ns.get("MIB", {})

    def node(self, module, label):
        mib = self.py.get(module, {})
        for section in ("nodes", "notifications", "groups", "compliances"):
            if label in mib.get(section, {}):
                return mib[section][label]
        return None

    def typedef(self, module, name):
        if module and module not in self.py:
            # An imported module that is not compared itself: its types
            # are still needed to resolve the syntax of ours.
            self.load_python(module, module)
        return self.py.get(module, {}).get("typedefs", {}).get(name)

    def resolve(self, t, depth=0):
        """The chain of type records behind a syntax, nearest first."""
        chain = [t]
        while depth < 16:
            depth += 1
            if "parent module" in t:
                mod, name = t["parent module"]["name"], t["parent module"]["type"]
            elif "name" in t:
                mod, name = t.get("module", ""), t["name"]
            else:
                break
            if mod in SMI_MODULES and name in BASE_NAMES:
                chain.append({"smi": name})
                break
            td = self.typedef(mod, name)
            if td is None:
                chain.append({"unknown": name})
                break
            chain.append(td)
            t = td
        return chain


def describe(chain):
    return " <- ".join(t.get("smi") or t.get("unknown") or t.get("name") or t.get("basetype", "?")
                       for t in chain)


def expected_type(chain):
    for t in chain:
        if "smi" in t:
            return BASE_NAMES[t["smi"]]
    for t in chain:
        if "basetype" in t:
            if t["basetype"] == "Enumeration":
                return {3}
            return BASE_NAMES.get(t["basetype"], {-1})
    return {-1}


def expected_enums(chain):
    for t in chain:
        named = {k: v for k, v in t.items() if isinstance(v, dict) and v.get("nodetype") == "namednumber"}
        if named:
            return sorted((k, int(v["number"])) for k, v in named.items())
    return []


def expected_ranges(chain):
    for t in chain:
        if "smi" in t:
            return []
        if t.get("ranges"):
            return [(u32(r["min"]), u32(r["max"])) for r in t["ranges"]]
    return []


def expected_hint(chain):
    for t in chain:
        if "smi" in t:
            return None
        if t.get("format"):
            return t["format"]
    return None


def libsmi_linkage(info):
    """The row a row augments (or None) and its index, an implied one marked "*"."""
    link = info.get("linkage", [])
    augments = [v["relatedNode"] for l in link if isinstance(l, dict)
                for v in l.values() if v.get("indexkind") == "augments"]
    if augments:
        return augments[0], []
    want = [x if isinstance(x, str) else list(x.values())[0] for x in link]
    want = [w if isinstance(w, str) else str(w) for w in want]
    if info.get("implied") == "true" and want:
        want[-1] = "*" + want[-1]
    return None, want


def smi_base(chain):
    """libsmi's base type of a syntax: an SMI type name, or Enumeration."""
    for t in chain:
        if any(isinstance(v, dict) and v.get("nodetype") == "namednumber" for v in t.values()):
            bits = any(x.get("smi") == "Bits" or x.get("basetype") == "Bits" for x in chain)
            return "Bits" if bits else "Enumeration"
    for t in chain:
        if "smi" in t:
            return {"Counter": "Counter32", "Gauge": "Gauge32"}.get(t["smi"], t["smi"])
    for t in chain:
        if "basetype" in t:
            return t["basetype"]
    return "?"


# pysnmp's node classes as libsmi's identifier kinds.
PYSNMP_KINDS = {
    "MibIdentifier": "node", "ObjectIdentity": "node", "ModuleIdentity": "node",
    "MibScalar": "scalar", "MibTable": "table", "MibTableRow": "row", "MibTableColumn": "column",
    "NotificationType": "notification", "ObjectGroup": "group", "NotificationGroup": "group",
    "ModuleCompliance": "compliance",
}
# pysnmp's access words (of either compiler) as libsmi's; an object that
# sets none is not accessible.
PYSNMP_ACCESS = {None: "noaccess", "noaccess": "noaccess", "not-accessible": "noaccess",
                 "notifyonly": "notifyonly", "accessiblefornotify": "notifyonly",
                 "readonly": "readonly", "readwrite": "readwrite", "readcreate": "readwrite"}
PYSNMP_BASES = [("SNMPv2-SMI", n) for n in ("Integer32", "Unsigned32", "Gauge32", "Counter32",
                                             "Counter64", "TimeTicks", "IpAddress", "Opaque")] + \
    [("ASN1", "OctetString"), ("ASN1", "ObjectIdentifier")]


def pysnmp_base(mib_builder, syntax):
    named = getattr(syntax, "namedValues", None)
    mro = type(syntax).__mro__
    if mib_builder.original_bits in mro:
        return "Bits"
    if named is not None and len(named):
        return "Enumeration"
    bases = {mib_builder.mibSymbols[m][n]: n for m, n in PYSNMP_BASES}
    for c in mro:
        if c in bases:
            return bases[c]
    return "?"


def pysnmp_ranges(mib_builder, syntax):
    """The nearest size or range constraint of a syntax, as (low, high) pairs."""
    from pyasn1.type import constraint

    def flat(c):
        if isinstance(c, constraint.ConstraintsIntersection):
            return [y for x in c._values for y in flat(x)]
        return [c]

    def pairs(c):
        if isinstance(c, (constraint.ValueRangeConstraint, constraint.ValueSizeConstraint)):
            return [(u32(c._values[0]), u32(c._values[1]))]
        if isinstance(c, constraint.ConstraintsUnion):
            out = [pairs(x) for x in c._values]
            return None if None in out else [p for x in out for p in x]
        return None

    bases = {mib_builder.mibSymbols[m][n] for m, n in PYSNMP_BASES} | {mib_builder.original_bits}
    own = []
    for c in type(syntax).__mro__:
        if c in bases:
            own = flat(c.subtypeSpec)
            break
    given = flat(syntax.subtypeSpec)
    if given[:len(own)] == own:
        given = given[len(own):]
    for c in reversed(given):
        if pairs(c) is not None:
            return pairs(c)
    return []


def compare_generated(texts, compiled, dirs, smi, files):
    """The written modules against smilint and pysnmp's compiled view."""
    import importlib.machinery
    import importlib.util
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                          "scripts", "mib-from-pysnmp")
    loader = importlib.machinery.SourceFileLoader("mib_from_pysnmp", script)
    found = importlib.util.spec_from_loader("mib_from_pysnmp", loader)
    generator = importlib.util.module_from_spec(found)
    loader.exec_module(generator)
    modules = sorted(module_name_of(os.path.join(texts, f)) for f in os.listdir(texts))
    modules = [m for m in modules if m]
    problems = []
    if sorted(generator.MODULES) != modules:
        problems.append("written modules %s, the generator's list %s" % (modules, generator.MODULES))
    known_lint = {(m, w) for m, w in LINT_OF_THE_MODULES}
    for module in list(modules):
        with open(os.path.join(texts, module)) as f:
            text = f.read()
        if module not in files:
            problems.append("%s: written, not in %s" % (module, " ".join(dirs)))
            modules.remove(module)
            continue
        with open(files[module]) as f:
            if f.read() != text:
                problems.append("%s: %s is not the written text" % (module, files[module]))
        out, err = run(["smilint", "-l", "3", files[module]], smi.env)
        for line in (out + err).splitlines():
            said = re.sub(r"^[^:]*:\d+: ", "", line)
            if (module, said) not in known_lint:
                problems.append("smilint on %s: %s" % (module, line))
        for m, words in LINT_OF_THE_MODULES:
            if m == module and words not in out + err:
                problems.append("smilint no longer says %r of %s; drop it" % (words, module))
    mib_builder = generator.load(compiled, modules)
    for module, why in sorted(mib_builder.failed.items()):
        problems.append("%s: pysnmp cannot load the compiled form: %s" % (module, why))
        modules.remove(module)
    augmented = {}
    classes = {}
    for mod, syms in mib_builder.mibSymbols.items():
        for sym, obj in syms.items():
            if generator.is_type(obj) and mod not in ("ASN1", "SNMPv2-SMI"):
                classes.setdefault(obj, mod)
            if getattr(obj, "augmentingRows", None):
                augmented[(mod, sym)] = obj.augmentingRows
    compared = 0
    for module in modules:
        theirs = smi.ids.get(module, {})
        seen = set()
        for label, obj in mib_builder.mibSymbols[module].items():
            if isinstance(obj, type):
                if not generator.is_type(obj):
                    continue
                if label not in smi.types.get(module, set()):
                    problems.append("%s::%s: a type compiled, not in the text" % (module, label))
                    continue
                hint = getattr(obj, "displayHint", "") or None
                if hint != (smi.typedef(module, label) or {}).get("format"):
                    problems.append("%s::%s: compiled hint %s, the text %s" % (
                        module, label, hint, smi.typedef(module, label).get("format")))
                continue
            if not generator.is_node(obj) or obj.getLabel() != label:
                continue
            oid = ".".join(str(x) for x in obj.getName())
            kind = PYSNMP_KINDS.get(type(obj).__name__, "?")
            if label not in theirs:
                # A node of an imported module that the compiled form gives again.
                if not any(smi.ids[m].get(label, (None, None))[1] == oid for m in smi.ids):
                    problems.append("%s::%s (%s) at %s: compiled, not in the text"
                                    % (module, label, kind, oid))
                continue
            seen.add(label)
            compared += 1
            if theirs[label] != (kind, oid):
                problems.append("%s::%s: compiled %s at %s, the text %s at %s"
                                % ((module, label, kind, oid) + theirs[label]))
            where = "%s::%s" % (module, label)
            info = smi.node(module, label) or {}
            if kind == "row":
                base = [r for r, by in augmented.items() if (module, label) in by]
                augments, index = libsmi_linkage(info)
                if base:
                    if augments != base[0][1]:
                        problems.append("%s: compiled augments %s, the text %s"
                                        % (where, base[0][1], augments))
                else:
                    want = [("*" if implied else "") + n for implied, _, n in obj.getIndexNames()]
                    if index != want:
                        problems.append("%s: compiled index %s, the text %s" % (where, want, index))
            if kind in ("scalar", "column"):
                chain = smi.resolve(info.get("syntax", {}).get("type", {}))
                want, got = pysnmp_base(mib_builder, obj.getSyntax()), smi_base(chain)
                if want != got:
                    problems.append("%s: compiled base type %s, the text %s" % (where, want, got))
                named = getattr(obj.getSyntax(), "namedValues", None)
                want = sorted(named.items()) if named is not None else []
                # A type of a shipped module is pysnmp's own model of it
                # (its RowStatus has notExists(0)).
                shipped = [c for c in type(obj.getSyntax()).__mro__ if c in classes and
                           classes[c] not in modules and getattr(c, "namedValues", None) == named]
                if not shipped and want != expected_enums(chain):
                    problems.append("%s: compiled enums %s, the text %s"
                                    % (where, want, expected_enums(chain)))
                want = pysnmp_ranges(mib_builder, obj.getSyntax())
                shipped = [c for c in type(obj.getSyntax()).__mro__ if c in classes and
                           classes[c] not in modules and c.subtypeSpec == obj.getSyntax().subtypeSpec]
                if not shipped and want != expected_ranges(chain):
                    problems.append("%s: compiled ranges %s, the text %s"
                                    % (where, want, expected_ranges(chain)))
                syntax = obj.getSyntax()
                default = syntax.isValue and not type(syntax)().isValue
                if default != ("default" in info):
                    problems.append("%s: compiled default %s, the text's %s"
                                    % (where, syntax if default else None, info.get("default")))
                units = getattr(obj, "getUnits", lambda: "")() or None
                if units != info.get("units"):
                    problems.append("%s: compiled units %s, the text %s"
                                    % (where, units, info.get("units")))
                access = obj.__dict__.get("maxAccess")
                if PYSNMP_ACCESS.get(access) != info.get("access"):
                    problems.append("%s: compiled access %s, the text %s"
                                    % (where, access, info.get("access")))
        for label in sorted(set(theirs) - seen):
            problems.append("%s::%s: in the text, not compiled" % (module, label))
    print("%d written modules, %d compiled definitions compared" % (len(modules), compared))
    return problems


def parse_ours(text):
    nodes = []
    for line in text.splitlines():
        f = line.split("\t")
        if len(f) != 12:
            continue
        oid, label, mods, typ, acc, st, enums, ranges, idx, aug, hint, units = f
        nodes.append({
            "oid": oid, "label": label, "modules": mods.split(",") if mods != "-" else [],
            "type": int(typ), "access": int(acc), "status": int(st),
            "enums": [] if enums == "-" else sorted(
                (e.rsplit("(", 1)[0], int(e.rsplit("(", 1)[1].rstrip(")"))) for e in enums.split(",")),
            "ranges": [] if ranges == "-" else [
                tuple(u32(x) for x in r.split("..")) for r in ranges.split(",")],
            "index": [] if idx == "-" else idx.split(","),
            "augments": None if aug == "-" else aug,
            "hint": None if hint == "-" else hint,
            "units": None if units == "-" else units,
        })
    return nodes


def main():
    args = sys.argv[1:]
    strict = generated = only = None
    level = 0
    while args and args[0].startswith("--"):
        if args[0] == "--strict":
            strict, args = True, args[1:]
        elif args[0] == "--generated" and len(args) > 2:
            generated, args = (args[1], args[2]), args[3:]
        elif args[0] == "--modules" and len(args) > 1:
            only, args = args[1].split(","), args[2:]
        elif args[0] == "--warnings" and len(args) > 1:
            level, args = int(args[1]), args[2:]
        else:
            break
    if len(args) < 2:
        print(__doc__)
        return 2
    tool, dirs = args[0], args[1:]
    allowed_errors = [] if strict else ALLOWED_ERRORS
    if not shutil.which("smidump"):
        print("smidump not found (package smitools): skipped")
        return 77
    files = {}
    for d in dirs:
        if not os.path.isdir(d):
            print("no module files in %s: skipped" % d)
            return 77
        for entry in sorted(os.listdir(d)):
            path = os.path.join(d, entry)
            name = module_name_of(path) if os.path.isfile(path) else None
            if name:
                files[name] = path
    if not files:
        print("no module files found: skipped")
        return 77

    if generated and not all(os.path.isdir(d) for d in generated):
        print("no written modules in %s: skipped" % generated[0])
        return 77
    if generated and not shutil.which("smilint"):
        print("smilint not found (package smitools): skipped")
        return 77

    problems = []
    if generated:
        written = {os.path.realpath(files[m]) for m in
                   (module_name_of(os.path.join(generated[0], f)) for f in os.listdir(generated[0]))
                   if m in files}
        _, err = run([tool, "-w", "1"] + dirs)
        for line in err.splitlines():
            m = re.search(r"At line \d+ in (.*)$", line)
            if m and os.path.realpath(m.group(1)) in written:
                problems.append("our parser reported: " + line)
    reading = []
    if only is not None:
        problems += ["module %s is in none of the directories" % m for m in only if m not in files]
        files = {m: p for m, p in files.items() if m in only}
        for m in files:
            reading += ["-m", m]
    out, err = run([tool, "-w", str(level)] + reading + dirs)
    allowed = {(m, l, t) for m, l, t, _ in allowed_errors}
    for line in err.splitlines():
        if line.startswith("Created directory") or any(n.match(line) for n in NOTES):
            continue
        m = re.match(r"(.*): At line (\d+) in (.*)$", line)
        if m and (os.path.basename(m.group(3)), int(m.group(2)), m.group(1)) in allowed:
            continue
        problems.append("our parser reported: " + line)
    ours = parse_ours(out)

    smi = Libsmi(dirs)
    for module, path in files.items():
        smi.load(module, path)
    for module, line, _, theirs in allowed_errors:
        if module in smi.errors and theirs not in smi.errors[module]:
            problems.append("%s:%d: libsmi no longer reports %r; drop the allowance"
                            % (module, line, theirs))

    by_oid_label = {(n["oid"], n["label"]): n for n in ours}
    compared = 0
    for module in files:
        for label, (kind, oid) in smi.ids[module].items():
            n = by_oid_label.get((oid, label))
            if n is None:
                problems.append("%s::%s (%s) at %s is missing from our tree" % (module, label, kind, oid))
                continue
            if module not in n["modules"]:
                problems.append("%s::%s at %s: our modules are %s" % (module, label, oid, n["modules"]))
                continue
            if n["modules"][0] != module:
                continue  # ours keeps the first module's definition
            compared += 1
            where = "%s::%s" % (module, label)
            info = smi.node(module, label) or {}
            st = info.get("status")
            v1 = smi.py.get(module, {}).get(module, {}).get("language") == "SMIv1"
            allowed_status = (STATUS_V1 if v1 else STATUS).get(st, set())
            if st and n["status"] and n["status"] not in allowed_status:
                problems.append("%s: status %d, libsmi %s" % (where, n["status"], st))
            acc = info.get("access")
            if acc and n["access"] not in ACCESS.get(acc, set()):
                problems.append("%s: access %d, libsmi %s" % (where, n["access"], acc))
            tacc, tindex = smi.tree[module].get(label, (None, None))
            if tacc and n["access"] not in TREE_ACCESS.get(tacc, set()):
                problems.append("%s: access %d, libsmi tree %s" % (where, n["access"], tacc))
            if kind == "row":
                augments, want = libsmi_linkage(info)
                if augments:
                    if n["augments"] != augments:
                        problems.append("%s: augments %s, libsmi %s" % (where, n["augments"], augments))
                else:
                    if n["index"] != want:
                        problems.append("%s: index %s, libsmi %s" % (where, n["index"], want))
                    if tindex is not None and ",".join(n["index"]) != tindex:
                        problems.append("%s: index %s, libsmi tree [%s]" % (where, n["index"], tindex))
            syntax = info.get("syntax", {}).get("type")
            if kind in ("scalar", "column") and syntax:
                chain = smi.resolve(syntax)
                if n["type"] not in expected_type(chain):
                    problems.append("%s: type %d, libsmi %s" % (where, n["type"], describe(chain)))
                if n["enums"] != expected_enums(chain):
                    problems.append("%s: enums %s, libsmi %s" % (where, n["enums"], expected_enums(chain)))
                if n["ranges"] != expected_ranges(chain):
                    problems.append("%s: ranges %s, libsmi %s" % (where, n["ranges"], expected_ranges(chain)))
                if n["hint"] != expected_hint(chain):
                    problems.append("%s: hint %s, libsmi %s" % (where, n["hint"], expected_hint(chain)))
                if n["units"] != info.get("units"):
                    problems.append("%s: units %s, libsmi %s" % (where, n["units"], info.get("units")))

    # Every node of ours is one that libsmi knows, for each defining module;
    # only a name given inside an OID value, as in "{ iso org(3) dod(6) 1 }",
    # is a node of ours that libsmi does not list as an identifier.
    texts = {}
    for module, path in files.items():
        with open(path, errors="replace") as f:
            texts[module] = f.read()
    for n in ours:
        label = n["label"]
        if "." not in n["oid"] or label.endswith("#") or label.startswith("anonymous#"):
            continue
        for module in set(n["modules"]):
            known = smi.ids.get(module)
            if known is None:
                continue
            subid = n["oid"].rsplit(".", 1)[1]
            if label not in known and re.search(r"\b%s\s*\(\s*%s\s*\)" % (re.escape(label), subid),
                                                texts[module]):
                continue
            if label not in known:
                problems.append("%s::%s at %s is in our tree only" % (module, label, n["oid"]))
            elif known[label][1] != n["oid"]:
                problems.append("%s::%s at %s, libsmi %s" % (module, label, n["oid"], known[label][1]))

    if generated:
        problems += compare_generated(generated[0], generated[1], dirs, smi, files)

    for p in problems:
        print(p)
    print("%d modules, %d nodes in our tree, %d definitions compared, %d differences"
          % (len(files), len(ours), compared, len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
