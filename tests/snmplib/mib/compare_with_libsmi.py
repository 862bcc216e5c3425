#!/usr/bin/python3
"""Holds our parser's node tree against libsmi's view of the same module files.

    compare_with_libsmi.py DUMP-TOOL DIRECTORY...

Every module file of the directories is read by our parser (the dump tool
prints the whole tree) and by libsmi (smidump -f identifiers for the nodes
and their OIDs, -f tree for access and index, -f python for types, enums,
ranges, hints, units and status). Every node libsmi lists must be in our
tree at the same OID and under the same label, every node of ours must be
one that libsmi lists for each module that defines it, and for the module
that defined it first (ours keeps that definition) the attributes must
agree. Our parser must report no error except those of ALLOWED_ERRORS,
each of which libsmi reports too.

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

# Where libsmi's view differs from the module text and ours keeps the text:
# (module, label) to the attribute. libsmi merges adjacent ranges, as in
# tcpMaxConn's (-1 | 0..2147483647), which it gives as (-1..2147483647).
LIBSMI_MERGED_RANGES = {
    ("TCP-MIB", "tcpMaxConn"),
}


def merged(ranges):
    """Adjacent or overlapping ranges joined, in the signed order libsmi
    sorts them in."""
    signed = sorted(((lo - (1 << 32) if lo >= 1 << 31 else lo),
                     (hi - (1 << 32) if hi >= 1 << 31 else hi)) for lo, hi in ranges)
    out = []
    for lo, hi in signed:
        if out and lo <= out[-1][1] + 1:
            out[-1] = (out[-1][0], max(out[-1][1], hi))
        else:
            out.append((lo, hi))
    return [(u32(lo), u32(hi)) for lo, hi in out]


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
        self.tree = {}
        self.errors = {}

    def load(self, module, path):
        out, err = run(["smidump", "-k", "-l", "3", "-f", "identifiers", path], self.env)
        self.errors[module] = err
        ids = {}
        for line in out.splitlines():
            f = line.split()
            if len(f) == 4 and f[0] == module and f[2] in KINDS:
                ids[f[1]] = (f[2], f[3])
        self.ids[module] = ids
        out, _ = run(["smidump", "-k", "-f", "tree", path], self.env)
        tree = {}
        for line in out.splitlines():
            m = re.search(r"\+--\s*(?:(\S{3}) (\S+)\s+)?([A-Za-z][-\w]*)\((\d+)\)(?:\s+\[(.*)\])?",
                          line)
            if m:
                tree[m.group(3)] = (m.group(1), m.group(5))
        self.tree[module] = tree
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
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    tool, dirs = sys.argv[1], sys.argv[2:]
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

    problems = []
    out, err = run([tool, "-w", "0"] + dirs)
    allowed = {(m, l, t) for m, l, t, _ in ALLOWED_ERRORS}
    for line in err.splitlines():
        if line.startswith("Created directory"):
            continue
        m = re.match(r"(.*): At line (\d+) in (.*)$", line)
        if m and (os.path.basename(m.group(3)), int(m.group(2)), m.group(1)) in allowed:
            continue
        problems.append("our parser reported: " + line)
    ours = parse_ours(out)

    smi = Libsmi(dirs)
    for module, path in files.items():
        smi.load(module, path)
    for module, line, _, theirs in ALLOWED_ERRORS:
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
                link = info.get("linkage", [])
                augments = [v["relatedNode"] for l in link if isinstance(l, dict)
                            for v in l.values() if v.get("indexkind") == "augments"]
                if augments:
                    if n["augments"] != augments[0]:
                        problems.append("%s: augments %s, libsmi %s" % (where, n["augments"], augments[0]))
                else:
                    want = [x if isinstance(x, str) else list(x.values())[0] for x in link]
                    want = [w if isinstance(w, str) else str(w) for w in want]
                    if info.get("implied") == "true" and want:
                        want[-1] = "*" + want[-1]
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
                if (module, label) in LIBSMI_MERGED_RANGES:
                    if n["ranges"] == expected_ranges(chain):
                        problems.append("%s: ranges agree with libsmi now; drop the allowance"
                                        % where)
                    elif merged(n["ranges"]) != expected_ranges(chain):
                        problems.append("%s: ranges %s, merged %s, libsmi %s"
                                        % (where, n["ranges"], merged(n["ranges"]),
                                           expected_ranges(chain)))
                elif n["ranges"] != expected_ranges(chain):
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

    for p in problems:
        print(p)
    print("%d modules, %d nodes in our tree, %d definitions compared, %d differences"
          % (len(files), len(ours), compared, len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
