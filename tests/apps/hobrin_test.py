"""hobrin against snmpsimd serving snmpsim's Linux recording and the small
storage and disk-table data sets of tests/data/snmpsim, and against a
scripted agent whose index column leads the walk back. The host resources
module is the text written from pysnmp's compiled form, the disk table
that of our own module; both come from the build's MIB folder."""

import os

import tools_testlib
from scripted_agent import ScriptedAgent, Reply, GET, GETNEXT, integer, string, varbind
from tools_testlib import target

STORAGE = "1.3.6.1.2.1.25.2.3.1"


def kilobytes(count, units):
    return count if units == 0 else count * units // 1024


def expected_row(descr, units, size, used):
    size_kb, used_kb = kilobytes(size, units), kilobytes(used, units)
    available = size_kb - used_kb if used_kb < size_kb else 0
    percent = used if size == 0 else used * 100 // size
    return "%-18s %15d %15d %15d %4d%%" % (descr, size_kb, used_kb, available, percent)


def recorded_rows(path):
    values = tools_testlib.recorded_values(path, STORAGE)
    rows = []
    for name, index in sorted(((n, v) for n, v in values.items()
                               if n.startswith(STORAGE + ".1.")), key=lambda x: int(x[1])):
        column = lambda c: values["%s.%d.%s" % (STORAGE, c, index)]
        rows.append(expected_row(column(3), int(column(4)), int(column(5)), int(column(6))))
    return rows


HEADER = "%-18s %15s %15s %15s %5s" % ("Description", "Size (kB)", "Used", "Available", "Used%")


def checks(opts, tools, c):
    work = os.path.dirname(tools.conf)
    env = {"MIBDIRS": opts.rest[0]}
    with tools_testlib.suite_agent(opts, work, "storage", "disks") as agent:
        host = target(agent.port)

        def hobrin(community, *args):
            return tools.run("hobrin", "-v", "2c", "-c", community, *args, host, env=env)

        rows = recorded_rows(os.path.join(work, "linux.snmprec"))
        r = hobrin("linux")
        c.expect("the recording: its eight storage rows, each as computed here",
                 r.rc == 0 and len(rows) == 8 and r.lines() == [HEADER] + rows and r.err == "",
                 repr(r) + repr(rows))

        r = hobrin("storage")
        lines = r.lines()
        c.expect("fixture rows in kilobytes", r.rc == 0 and len(lines) == 7, repr(r))
        for number, (what, text) in enumerate((
                ("4096-octet units", expected_row("blocks of 4096", 4096, 1000, 250)),
                ("size 0: the percentage is the used count", expected_row("empty", 1024, 0, 7)),
                ("above 4 TiB, in 64-bit integers",
                 expected_row("above 4 TiB", 65536, 2147483647, 1073741824)),
                ("used above size: nothing available", expected_row("used above size", 1024,
                                                                      100, 150))), start=1):
            c.expect(what, len(lines) > number and lines[number] == text, repr(lines))
        c.expect("4096 x 1000 used 250 and used above size, field by field",
                 len(lines) > 4 and lines[1].split()[-4:] == ["4000", "1000", "3000", "25%"]
                 and lines[4].split()[-4:] == ["100", "150", "0", "150%"], repr(lines))

        for letter, row, cells in (
                ("-Ch", 5, ["1.00GiB", "512.00kB", "1023.50Mi"]),
                ("-CH", 6, ["1.00GB", "512.00kB", "999.49MB"]),
                ("-Ch", 3, ["128.00TiB", "64.00TiB", "64.00TiB"]),
                ("-CH", 1, ["4.00MB", "1.00MB", "3.00MB"]),
                ("-CH", 2, ["0.00kB", "7.00kB", "0.00kB"])):
            r = hobrin("storage", "-C" + letter[-1])
            lines = r.lines()
            ok = r.rc == 0 and len(lines) == 7 and lines[0] == "%-18s %10s %10s %10s %5s" % (
                "Description", "Size", "Used", "Available", "Used%")
            c.expect("%s row %d shows %s" % (letter, row, cells),
                     ok and lines[row].split()[-4:-1] == cells, repr(r))

        r = hobrin("linux", "-Cu")
        c.expect("-Cu on the recording: no disk table",
                 r.rc == 1 and r.lines() == [HEADER]
                 and r.err == "Failed to locate any partitions.\n", repr(r))
        expected = [HEADER, "%-18s %15d %15d %15d %4d%%" % ("/", 1000, 400, 600, 40),
                    "%-18s %15d %15d %15d %4d%%" % ("/var", 500, 600, 0, 120)]
        for args in (["-Cu"], []):
            r = hobrin("disks", *args)
            c.expect("the disk table %s" % args, r.rc == 0 and r.lines() == expected, repr(r))
        r = hobrin("storage", "-Cx")
        c.expect("an unknown -C letter", r.rc == 1
                 and r.err == "Unknown flag passed to -C: x\n", repr(r))
        r = hobrin("storage", "extra")
        c.expect("an argument after the agent", r.rc == 1 and r.out == "", repr(r))

    # An index column that answers its first row again and again.
    index_one = STORAGE + ".1.1"

    def handler(request):
        if request.command == GETNEXT:
            return Reply([varbind(index_one, integer(1))])
        if request.command == GET:
            values = {3: string("looping"), 4: integer(1024), 5: integer(10), 6: integer(5)}
            return Reply([varbind(o, values[o[-2]]) for o in request.oids()])
        return None
    with ScriptedAgent(handler) as agent:
        r = tools.run("hobrin", "-v", "2c", "-c", "public", "-t", "1", "-r", "0",
                      target(agent.port), env=env, timeout=20)
        c.expect("an index that repeats ends the walk after one row",
                 r.rc == 0 and r.lines() == [HEADER, expected_row("looping", 1024, 10, 5)]
                 and len(agent.requests) == 3, repr(r) + " requests=%d" % len(agent.requests))


if __name__ == "__main__":
    raise SystemExit(tools_testlib.main(checks))
