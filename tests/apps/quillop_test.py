"""quillop against snmpsimd: snmpsim's Linux recording and interface
tables written here for each case (three interfaces with one down, two
down, none down, none at all, counters whose sums pass 2^31), and a port
where no agent answers."""

import os

import tools_testlib
import snmpsim_agent  # noqa: E402 (found through tools_testlib)
from scripted_agent import (ScriptedAgent, Reply, GET, GETNEXT, COUNTER32, TIMETICKS, integer,
                            string, varbind, encode_unsigned)
from tools_testlib import target

IF_ENTRY = "1.3.6.1.2.1.2.2.1"


def data_set(path, rows, ip=(100, 200)):
    """rows: (ifOperStatus, inUcast, inNUcast, outUcast, outNUcast) each."""
    lines = ["1.3.6.1.2.1.1.1.0|4|quillop fixture", "1.3.6.1.2.1.1.3.0|67|360000",
             "1.3.6.1.2.1.4.3.0|65|%d" % ip[0], "1.3.6.1.2.1.4.10.0|65|%d" % ip[1]]
    for column, tag, value in ((1, 2, lambda i, r: i), (8, 2, lambda i, r: r[0]),
                               (11, 65, lambda i, r: r[1]), (12, 65, lambda i, r: r[2]),
                               (17, 65, lambda i, r: r[3]), (18, 65, lambda i, r: r[4])):
        for i, row in enumerate(rows, start=1):
            lines.append("%s.%d.%d|%d|%d" % (IF_ENTRY, column, i, tag, value(i, row)))
    # Something after the table, so that a column's end answers from the next.
    lines.append("1.3.6.1.2.1.4.3.0|65|%d" % ip[0])
    lines = sorted(set(lines), key=lambda l: [int(x) for x in l.split("|")[0].split(".")])
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


CASES = [
    # name, rows, line 2, line 3
    ("one-down", [(1, 10, 1, 2, 1), (2, 20, 2, 3, 1), (1, 30, 3, 5, 3)],
     "Interfaces: 3, Recv/Trans packets: 66/15 | IP: 100/200", ["1 interface is down!"]),
    ("two-down", [(2, 1, 0, 1, 0), (7, 1, 0, 1, 0), (1, 1, 0, 1, 0)],
     "Interfaces: 3, Recv/Trans packets: 3/3 | IP: 100/200", ["2 interfaces are down!"]),
    ("none-down", [(1, 5, 5, 5, 5), (1, 5, 5, 5, 5)],
     "Interfaces: 2, Recv/Trans packets: 20/20 | IP: 100/200", []),
    ("no-table", [], "Interfaces: 0, Recv/Trans packets: 0/0 | IP: 100/200", []),
    ("large", [(1, 3000000000, 1, 2147483648, 0), (1, 1000000000, 0, 1, 0)],
     "Interfaces: 2, Recv/Trans packets: 4000000001/2147483649 | IP: 100/200", []),
]


def checks(opts, tools, c):
    work = os.path.dirname(tools.conf)
    data = {"linux": tools_testlib.linux_recording(work)}
    for name, rows, _, _ in CASES:
        data[name] = os.path.join(work, name + ".snmprec")
        data_set(data[name], rows)
    with snmpsim_agent.SnmpsimAgent(data, prefix="apps-snmpsim-") as agent:
        host = target(agent.port)
        for name, _, line2, rest in CASES:
            for version in ("1", "2c"):
                r = tools.run("quillop", "-v", version, "-c", name, host)
                lines = r.lines()
                c.expect("%s over v%s" % (name, version),
                         r.rc == 0 and len(lines) == 2 + len(rest)
                         and lines[0].endswith("]=>[quillop fixture] Up: 1:00:00.00")
                         and lines[1:] == [line2] + rest, repr(r))
        r = tools.run("quillop", "-v", "2c", "-c", "linux", host)
        lines = r.lines()
        values = tools_testlib.recorded_values(data["linux"], "1.3.6.1.2.1")
        count = sum(1 for n in values if n.startswith(IF_ENTRY + ".1."))
        total = lambda col: sum(int(v) for n, v in values.items()
                                if n.startswith("%s.%d." % (IF_ENTRY, col))) % 2 ** 32
        down = sum(1 for n, v in values.items()
                   if n.startswith(IF_ENTRY + ".8.") and v != "1")
        line2 = "Interfaces: %d, Recv/Trans packets: %d/%d | IP: %s/%s" % (
            count, (total(11) + total(12)) % 2 ** 32, (total(17) + total(18)) % 2 ** 32,
            values["1.3.6.1.2.1.4.3.0"], values["1.3.6.1.2.1.4.10.0"])
        c.expect("the recording: its address, description and uptime, its interfaces",
                 r.rc == 0 and lines[0].startswith("[UDP: [127.0.0.1]:%d" % agent.port)
                 and lines[0].endswith("]=>[Linux cray 2.6.21.5-smp #2 SMP Tue Jun 19 14:58:11"
                                       " CDT 2007 i686] Up: 27 days, 0:24:11.20")
                 and lines[1] == line2 and len(lines) == (3 if down else 2), repr(r) + line2)
    # An agent whose interface columns answer their first row again and again.
    def looping(request):
        if request.command == GET:
            return Reply([varbind("1.3.6.1.2.1.1.1.0", string("looping")),
                          varbind("1.3.6.1.2.1.1.3.0", (TIMETICKS, encode_unsigned(100))),
                          varbind("1.3.6.1.2.1.4.3.0", (COUNTER32, encode_unsigned(1))),
                          varbind("1.3.6.1.2.1.4.10.0", (COUNTER32, encode_unsigned(2)))])
        if request.command == GETNEXT:
            return Reply([varbind("%s.%d.1" % (IF_ENTRY, col), integer(1) if col == 8 else
                                  (COUNTER32, encode_unsigned(5)))
                          for col in (8, 11, 12, 17, 18)])
        return None
    with ScriptedAgent(looping) as agent:
        r = tools.run("quillop", "-v", "2c", "-c", "public", "-t", "1", "-r", "0",
                      target(agent.port), timeout=20)
        c.expect("an agent that leads the walk back: one interface, then the end",
                 r.rc == 0 and r.lines()[1:] == ["Interfaces: 1, Recv/Trans packets: 10/10 |"
                                                 " IP: 1/2"] and len(agent.requests) == 3,
                 repr(r) + " requests=%d" % len(agent.requests))
    free = snmpsim_agent.free_udp_port()
    r = tools.run("quillop", "-v", "2c", "-c", "public", "-t", "0.3", "-r", "0", target(free))
    c.expect("no agent: the time-out, nothing printed, status 1",
             r.rc == 1 and r.out == "" and r.err.startswith("Timeout: No Response from"),
             repr(r))


if __name__ == "__main__":
    raise SystemExit(tools_testlib.main(checks))
