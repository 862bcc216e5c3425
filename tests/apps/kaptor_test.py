"""kaptor against snmpsimd serving snmpsim's Linux recording (RFC1213-MIB's
ifTable and tcpConnTable, the host resources storage table) and small data
sets written here, and against scripted agents whose answers lead back or
carry more than was asked for."""

import os
import re

import tools_testlib
import snmpsim_agent  # noqa: E402 (found through tools_testlib)
from scripted_agent import (ScriptedAgent, Reply, GETBULK, GETNEXT, integer, string, varbind,
                            exception, END_OF_MIB_VIEW)
from tools_testlib import target

IF_TABLE = ("RFC1213-MIB::ifTable", "1.3.6.1.2.1.2.2.1")
TCP_TABLE = ("RFC1213-MIB::tcpConnTable", "1.3.6.1.2.1.6.13.1")
STORAGE_TABLE = ("HOST-RESOURCES-MIB::hrStorageTable", "1.3.6.1.2.1.25.2.3.1")
IF_LABELS = ["ifIndex", "ifDescr", "ifType", "ifMtu", "ifSpeed", "ifPhysAddress",
             "ifAdminStatus", "ifOperStatus", "ifLastChange", "ifInOctets", "ifInUcastPkts",
             "ifInNUcastPkts", "ifInDiscards", "ifInErrors", "ifInUnknownProtos", "ifOutOctets",
             "ifOutUcastPkts", "ifOutNUcastPkts", "ifOutDiscards", "ifOutErrors", "ifOutQLen",
             "ifSpecific"]
TCP_LABELS = ["tcpConnState", "tcpConnLocalAddress", "tcpConnLocalPort", "tcpConnRemAddress",
              "tcpConnRemPort"]
STORAGE_LABELS = ["hrStorageIndex", "hrStorageType", "hrStorageDescr",
                  "hrStorageAllocationUnits", "hrStorageSize", "hrStorageUsed",
                  "hrStorageAllocationFailures"]


def recorded_table(path, entry):
    """{index text: {column number: (tag, value)}} of the entry's rows."""
    rows = {}
    with open(path, errors="replace") as f:
        for line in f:
            name, tag, value = line.rstrip("\n").split("|", 2)
            if name.startswith(entry + "."):
                column, index = name[len(entry) + 1:].split(".", 1)
                rows.setdefault(index, {})[int(column)] = (tag, value)
    return rows


def expected_cell(tag, value):
    """The text a cell must show, or None where only its presence is checked
    (enumerations, time ticks, OIDs print by the MIB)."""
    if tag in ("65", "66", "70"):
        return value
    if tag == "4":
        return '"%s"' % value
    if tag == "64x":
        return ".".join(str(int(value[i:i + 2], 16)) for i in range(0, 8, 2))
    return None


def parsed(result, separator="|"):
    """(title lines, header cells, rows of cells) of a -Ci -Cf run."""
    lines = result.lines()
    if len(lines) < 3 or not lines[0].startswith("SNMP table: ") or lines[1] != "":
        return None, None, None
    return lines[:2], lines[2].split(separator), [l.split(separator) for l in lines[3:]]


def check_table(c, run, agent_args, table, labels, rows, mode, enums):
    name, entry = table
    r = run(*agent_args[:-1], *mode, "-Ci", "-Cf", "|", agent_args[-1], name)
    title, header, cells = parsed(r)
    if not c.expect("%s %s: a title, a header and one line per row" % (name, mode),
                    r.rc == 0 and header is not None and len(cells) == len(rows), repr(r)):
        return header
    # The columns are numbered 1, 2, ... in each of these tables.
    numbers = list(range(1, len(labels) + 1))
    c.expect("%s %s: the MIB's columns, in ascending number" % (name, mode),
             header == ["index"] + labels, repr(header))
    bad = []
    for line in cells:
        row = rows.get(line[0])
        if row is None or len(line) != len(header):
            bad.append(line)
            continue
        for position, number in enumerate(numbers, start=1):
            if number not in row:
                if line[position] != "?":
                    bad.append((line[0], number, line[position]))
                continue
            tag, value = row[number]
            want = expected_cell(tag, value)
            got = line[position]
            if tag == "4":
                ok = got in (value, want)
            elif tag == "2":
                ok = got == value or (number in enums and re.fullmatch(r"[a-zA-Z][-\w]*", got))
            else:
                ok = got == want if want is not None else got not in ("", "?")
            if not ok:
                bad.append((line[0], number, tag, value, got))
    c.expect("%s %s: every cell by its type" % (name, mode), not bad, repr(bad[:5]))
    return header


def fixture(path, extra_column=False):
    """Six storage rows without hrStorageType and hrStorageAllocationFailures
    (sparse cells), optionally with a column the MIB does not have."""
    lines = []
    entry = STORAGE_TABLE[1]
    for i in range(1, 7):
        lines += ["%s.1.%d|2|%d" % (entry, i, i), "%s.3.%d|4|area %d" % (entry, i, i),
                  "%s.4.%d|2|4096" % (entry, i), "%s.5.%d|2|%d" % (entry, i, 1000 * i),
                  "%s.6.%d|2|%d" % (entry, i, 10 * i)]
        if extra_column:
            lines.append("%s.9.%d|2|99" % (entry, i))
    lines.append("1.3.6.1.2.1.25.3.1.0|2|1")
    lines.sort(key=lambda l: [int(x) for x in l.split("|")[0].split(".")])
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def checks(opts, tools, c):
    work = os.path.dirname(tools.conf)
    env = {"MIBDIRS": opts.rest[0]}
    data = {"linux": tools_testlib.linux_recording(work),
            "six": os.path.join(work, "six.snmprec"), "extra": os.path.join(work, "extra.snmprec")}
    fixture(data["six"])
    fixture(data["extra"], extra_column=True)

    def run(*args, **kw):
        return tools.run("kaptor", *args, env=env, **kw)
    with snmpsim_agent.SnmpsimAgent(data, prefix="apps-snmpsim-") as agent:
        host = target(agent.port)
        linux = ["-v", "2c", "-c", "linux", host]
        for table, labels, enums in ((IF_TABLE, IF_LABELS, {3, 7, 8}),
                                     (TCP_TABLE, TCP_LABELS, {1}),
                                     (STORAGE_TABLE, STORAGE_LABELS, set())):
            rows = recorded_table(data["linux"], table[1])
            for mode in ([], ["-CB"]):
                check_table(c, run, linux, table, labels, rows, mode, enums)
            if table is TCP_TABLE:
                c.expect("tcpConnTable has its 26 rows with dotted indexes", len(rows) == 26
                         and all(i.count(".") == 9 for i in rows), repr(sorted(rows)[:3]))
        r = run("-v", "1", "-c", "linux", "-Ci", "-Cf", "|", host, IF_TABLE[0])
        c.expect("SNMPv1: the table by GETNEXT", r.rc == 0 and len(r.lines()) == 5, repr(r))

        def six(*args):
            return ["-v", "2c", "-c", "six"] + list(args) + [host, STORAGE_TABLE[0]]
        title = "SNMP table: HOST-RESOURCES-MIB::hrStorageTable"
        for mode in ([], ["-CB"]):
            r = run(*six(*mode))
            lines = r.lines()
            c.expect("sparse cells print ? %s" % mode,
                     r.rc == 0 and len(lines) == 9 and lines[0] == title
                     and all(l.split()[1] == "?" and l.split()[-1] == "?" for l in lines[3:]),
                     repr(r))
        r = run(*six("-CB", "-Cr", "2"))
        lines = r.lines()
        c.expect("-CB -Cr 2 over six rows: title and header once, the empty last batch silent",
                 r.rc == 0 and lines[:2] == [title, ""] and len(lines) == 9
                 and lines.count(title) == 1
                 and sum(1 for l in lines if "hrStorageIndex" in l) == 1, repr(r))
        r = run(*six("-Cr", "2"))
        c.expect("GETBULK -Cr 2: the same lines", r.rc == 0 and r.lines() == lines, repr(r))
        r = run(*six("-Cw", "40"))
        lines = r.lines()
        parts = [l for l in lines if l.startswith("SNMP table HOST-RESOURCES-MIB::hrStorageTable,"
                                                  " part ")]
        c.expect("-Cw 40: parts no wider than 40",
                 r.rc == 0 and len(parts) >= 2 and all(len(l) <= 40 for l in lines
                                                       if l and not l.startswith("SNMP")),
                 repr(r))
        r = run(*six("-Cc", "12"))
        body = r.lines()[2:]
        c.expect("-Cc 12: every field 12 wide holding at most 11 characters",
                 r.rc == 0 and len(body) == 7 and all(len(l) == 12 * 7 for l in body)
                 and body[0].split() == [l[:11] for l in STORAGE_LABELS]
                 and body[1][:24] == "           1           ?", repr(r))
        r = run(*six("-Cl"))
        lines = r.lines()
        c.expect("-Cl: left justified", r.rc == 0 and lines[2].startswith("hrStorageIndex ")
                 and lines[3].startswith("1 "), repr(r))
        r = run(*six("-Cb"))
        c.expect("-Cb: the common prefix goes", r.rc == 0 and r.lines()[2].split() ==
                 [l[len("hrStorage"):] for l in STORAGE_LABELS], repr(r))
        r = run(*six("-Ci"))
        c.expect("-Ci: the index first", r.rc == 0 and r.lines()[2].split()[0] == "index"
                 and [l.split()[0] for l in r.lines()[3:]] == [str(i) for i in range(1, 7)],
                 repr(r))
        r = run(*six("-Ch"))
        c.expect("-Ch: the header line only, then no entries",
                 r.rc == 0 and r.lines() == [r.lines()[0], "HOST-RESOURCES-MIB::hrStorageTable:"
                                             " No entries"]
                 and r.lines()[0].split() == STORAGE_LABELS, repr(r))
        r = run(*six("-CH"))
        c.expect("-CH: no title and no header", r.rc == 0 and len(r.lines()) == 6
                 and r.lines()[0].split()[0] == "1", repr(r))
        r = run(*six("-Cf", "%n%s%x"))
        lines = r.lines()
        c.expect("-Cf '%n%s%x' is printed as it stands between cells",
                 r.rc == 0 and lines[2] == "%n%s%x".join(STORAGE_LABELS)
                 and lines[3] == "%n%s%x".join(["1", "?", "area 1", "4096", "1000", "10", "?"]),
                 repr(r))
        r = run("-v", "2c", "-c", "extra", host, STORAGE_TABLE[0])
        c.expect("a column the MIB lacks: skipped, the warning after the table",
                 r.rc == 0 and len(r.lines()) == 10 and r.lines()[-1] ==
                 "HOST-RESOURCES-MIB::hrStorageTable: WARNING: More columns on agent than in MIB",
                 repr(r))
        for args, rc, err in ((["-Cc", "2"], 1, "Bad -Cc option: 2\n"),
                              (["-Cz"], 1, "Bad option after -C: z\n"),
                              (["-Cr", "0"], 1, "Bad -Cr option: 0\n"),
                              (["-On"], 1, "Was that a table? .1.3.6.1.2.1.25.2.3\n")):
            r = run(*six(*args))
            c.expect("refused: %s" % args, r.rc == rc and r.out == ""
                     and (r.err.endswith(err) or r.err.startswith(err)), repr(r))

        r = run("-v", "2c", "-c", "six", "-Cw")
        c.expect("-Cw as the last word", r.rc == 1 and r.out == ""
                 and r.err.endswith("Bad -Cw option: no argument given\n"), repr(r))
        r = run("-v", "2c", "-c", "six", "-Cw")
        c.expect("-Cw as the last word", r.rc == 1 and r.out == ""
                 and r.err.endswith("Bad -Cw option: no argument given\n"), repr(r))
    entry = STORAGE_TABLE[1]

    def looping(request):
        # Each answer starts the table again.
        if request.command == GETBULK:
            return Reply([varbind(entry + ".1.1", integer(1)), varbind(entry + ".3.1",
                                                                       string("again"))])
        # One binding more than asked for: no column takes it.
        return Reply([varbind(entry + ".%d.1" % c, integer(c)) for c in range(1, 8)]
                     + [varbind(entry + ".8.1", integer(5))])
    with ScriptedAgent(looping) as agent:
        for mode in ([], ["-CB"]):
            r = run("-v", "2c", "-c", "public", "-t", "1", "-r", "0", *mode, target(agent.port),
                    STORAGE_TABLE[0], timeout=20)
            last = r.lines()[-1] if r.lines() else ""
            row_ok = (last.split() == ["1", "?", "again", "?", "?", "?", "?"] if not mode
                      else last.endswith(" 4             5             6 Wrong Type (should be"
                                         " Counter32): 7"))
            c.expect("an agent that leads back: one row, the retrieval ends %s" % mode,
                     r.rc == 0 and len(r.lines()) == 4 and row_ok and len(agent.requests) == 2,
                     repr(r))
            agent.requests.clear()

    def endless(request):
        # Every answer carries the next 30 rows, each with a long value.
        last = request.oids()[0]
        after = last[-1] if len(last) > len(entry.split(".")) + 1 else 0
        return Reply([varbind(entry + ".3.%d" % (after + k), string("x" * 2000))
                      for k in range(1, 31)])
    with ScriptedAgent(endless) as agent:
        r = run("-v", "2c", "-c", "public", "-t", "1", "-r", "0", "-CH", target(agent.port),
                STORAGE_TABLE[0], timeout=120)
        c.expect("an endless table of long values: retrieval stops at the bound",
                 r.rc == 0 and r.err.endswith("octets, the rest left out\n")
                 and 30000 <= len(r.lines()) <= 40000, repr(r)[:300])

    def empty(request):
        return Reply([])
    with ScriptedAgent(empty) as agent:
        r = run("-v", "2c", "-c", "public", "-t", "1", "-r", "0", target(agent.port),
                STORAGE_TABLE[0], timeout=20)
        c.expect("an empty GETBULK answer ends the table",
                 r.rc == 0 and r.lines() == ["HOST-RESOURCES-MIB::hrStorageTable: No entries"]
                 and len(agent.requests) == 1, repr(r))


if __name__ == "__main__":
    raise SystemExit(tools_testlib.main(checks))
