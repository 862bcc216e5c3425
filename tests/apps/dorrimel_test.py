"""dorrimel against snmpsimd serving snmpsim's recording of a Linux host and
two small data sets of ours (a host with only the IPv4 tables of old, and
a route of an address type no family has), and against scripted agents
for hostile answers: walks that go back, odd indexes and values, and
counters that move between the interval display's cycles."""

import bisect
import os
import socket
import subprocess
import time

import tools_testlib
from scripted_agent import (ScriptedAgent, Reply, GET, GETNEXT, GETBULK, INTEGER, COUNTER32,
                            END_OF_MIB_VIEW, NO_SUCH_INSTANCE, encode_unsigned, integer, string,
                            exception)
from tools_testlib import target

IF_ENTRY = (1, 3, 6, 1, 2, 1, 2, 2, 1)


def run(tools, port, community, *args, env=None, timeout=60):
    return tools.run("dorrimel", "-v", "2c", "-c", community, "-Cn", *args, target(port),
                     env=env, timeout=timeout)


def lines_after(lines, header):
    """The lines below a header line up to the next blank line or header."""
    if header not in lines:
        return []
    out = []
    for line in lines[lines.index(header) + 1:]:
        if not line or line.startswith(("Active", "Listening", "IPv", "Routing")):
            break
        out.append(line)
    return out


def decode_cidr_index(name):
    """(type, destination text, prefix, next hop text) of an
    inetCidrRouteTable index as the recording holds it."""
    import ipaddress
    ids = [int(x) for x in name.split(".")]
    t, n = ids[0], ids[1]
    dest = bytes(ids[2:2 + n])
    prefix = ids[2 + n]
    rest = ids[3 + n:]
    rest = rest[1 + rest[0]:]
    hop = bytes(rest[2:2 + n])
    make = ipaddress.IPv4Address if t == 1 else ipaddress.IPv6Address
    return t, str(make(dest)), prefix, str(make(hop))


class Forwarder:
    """A UDP relay in front of an agent that keeps every request it passes."""

    def __init__(self, port):
        self.port_to = port

    def reply(self, data):
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.settimeout(5)
            s.sendto(data, ("127.0.0.1", self.port_to))
            try:
                return s.recv(65536)
            except socket.timeout:
                return None


def check_linux(opts, tools, checks, agent, work):
    port = agent.port
    recording = os.path.join(work, "linux.snmprec")

    # Routes: only inetCidrRouteTable, the IPv4 group, a blank line, the IPv6 group.
    with tools_testlib.Recorder(Forwarder(port).reply) as relay:
        r = run(tools, relay.port, "linux", "-Cr")
        sent = list(relay.datagrams)
    lines = r.lines()
    header = "Destination                Gateway            Flags   Interface"
    checks.expect("-Cr: the IPv4 group of inetCidrRouteTable first",
                  r.rc == 0 and lines[:2] == ["IPv4 Routing tables (inetCidrRouteTable)", header],
                  repr(r))
    v4 = lines_after(lines, header)
    checks.expect("-Cr: default via 195.218.254.97 <UG>",
                  any(l.split()[:3] == ["default", "195.218.254.97", "<UG>"] for l in v4), v4)
    checks.expect("-Cr: 127.0.0.0/8 and 195.218.254.0/24 direct <U>",
                  any(l.split()[:3] == ["127.0.0.0/8", "0.0.0.0", "<U>"] for l in v4) and
                  any(l.split()[:3] == ["195.218.254.0/24", "0.0.0.0", "<U>"] for l in v4), v4)
    v6_head = "IPv6 Routing tables (inetCidrRouteTable)"
    checks.expect("-Cr: a blank line, then the IPv6 group",
                  v6_head in lines and lines[lines.index(v6_head) - 1] == "" and
                  lines[lines.index(v6_head) + 1] == header, lines)
    expected6 = []
    for name, _ in sorted(tools_testlib.recorded_values(recording,
                                                       "1.3.6.1.2.1.4.24.7.1.7").items()):
        t, dest, prefix, hop = decode_cidr_index(name[len("1.3.6.1.2.1.4.24.7.1.7."):])
        if t == 2:
            shown = dest if prefix == 128 else "%s/%d" % (dest, prefix)
            expected6.append((shown, hop, "<UH>" if prefix == 128 else "<U>"))
    got6 = [tuple(l.split()[:3]) for l in lines[lines.index(v6_head) + 2:]] if v6_head in lines \
        else []
    checks.expect("-Cr: the IPv6 rows as the recording's indexes give them",
                  sorted(got6) == sorted(expected6) and len(got6) == 3, (got6, expected6))
    fields = tools_testlib.tshark_fields(sent, ["snmp.name"])
    if fields is None:
        print("skipped: tshark is not installed (no ipCidrRouteTable request)")
    else:
        names = ",".join(f["snmp.name"] for f in fields)
        checks.expect("-Cr: no ipCidrRouteTable request once inetCidrRouteTable had routes",
                      fields and "1.3.6.1.2.1.4.24.7.1" in names and
                      "1.3.6.1.2.1.4.24.4" not in names, names[:300])

    # Connections of the family-independent tables.
    r = run(tools, port, "linux", "-Cp", "tcp")
    lines = r.lines()
    pid_header = "Proto Local Address               Remote Address                    State   PID"
    rows = lines_after(lines, pid_header)
    checks.expect("-Cp tcp: the nine ESTABLISHED rows under the PID header",
                  r.rc == 0 and lines[0] == "Active Internet (tcp) Connections" and
                  lines[1] == pid_header and len(rows) == 9 and
                  all(l.startswith("tcp4  195.218.254.105.") and "ESTABLISHED" in l and
                      l.endswith("     0") for l in rows), repr(r))
    checks.expect("-Cp tcp: the remote address and port of a row",
                  "tcp4  195.218.254.105.41511       194.67.1.250.993            ESTABLISHED"
                  "     0" in rows, rows)
    r = run(tools, port, "linux", "-Cp", "tcp", "-Ca")
    listen = lines_after(r.lines(), "Proto Local Address                 PID")
    checks.expect("-Ca: the listeners follow, IPv6 ones as [[XXX - inet6 address]]",
                  "Listening Internet (tcp) Connections" in r.lines() and
                  "tcp4  *.22                            0" in listen and
                  "tcp6  [[XXX - inet6 addr.22           0" in listen and len(listen) == 22,
                  listen)
    r = run(tools, port, "linux", "-Cp", "tcp", "-Ca", "-Cf", "inet")
    listen = lines_after(r.lines(), "Proto Local Address                 PID")
    checks.expect("-Cf inet drops the IPv6 listeners",
                  len(listen) == 17 and not any("inet6" in l for l in listen), listen)

    # The IPv4 tables of old: LISTEN rows only with -Ca.
    r = run(tools, port, "linux", "-CL", "-Cp", "tcp", "-Cf", "inet")
    states = tools_testlib.recorded_values(recording, "1.3.6.1.2.1.6.13.1.1")
    established = sum(1 for v in states.values() if v == "5")
    others = [l for l in r.lines() if l.startswith("tcp ")]
    checks.expect("-CL: tcpConnTable without its LISTEN rows",
                  r.lines()[0] == "Active Internet (tcp) Connections" and
                  len(others) == len(states) - sum(1 for v in states.values() if v == "2") and
                  not any(l.endswith("LISTEN") for l in others) and established > 0, repr(r))
    r = run(tools, port, "linux", "-CL", "-Cp", "tcp", "-Cf", "inet", "-Ca")
    rows = [l for l in r.lines() if l.startswith("tcp ")]
    checks.expect("-CL -Ca: every tcpConnTable row, LISTEN ones with '*' for port 0",
                  r.lines()[0] == "Active Internet (tcp) Connections (including servers)" and
                  len(rows) == len(states) and
                  "tcp   *.22                        *.*                         LISTEN" in rows,
                  repr(r))

    # Interfaces.
    r = run(tools, port, "linux", "-i")
    by_name = {l.split()[0]: l.split() for l in r.lines()[1:]}
    checks.expect("-i: lo 127/8 127.0.0.1 and eth0 195.218.254/24 195.218.254.105",
                  r.rc == 0 and by_name.get("lo", [])[2:4] == ["127/8", "127.0.0.1"] and
                  by_name.get("eth0", [])[2:4] == ["195.218.254/24", "195.218.254.105"],
                  repr(r))
    checks.expect("-i: the packet columns",
                  r.lines()[0].split() == ["Name", "Mtu", "Network", "Address", "Ipkts", "Ierrs",
                                           "Opkts", "Oerrs", "Queue"], r.lines()[:1])
    for letter, columns in (("o", ["Ibytes", "Obytes"]),
                            ("b", ["Ipkts", "Ierrs", "Ibytes", "Opkts", "Oerrs", "Obytes",
                                   "Queue"]),
                            ("d", ["Ipkts", "Ierrs", "Opkts", "Oerrs", "Queue", "Drop"])):
        r = run(tools, port, "linux", "-i", "-C" + letter)
        rows = r.lines()
        checks.expect("-i -C%s: the columns %s" % (letter, " ".join(columns)),
                      r.rc == 0 and rows[0].split()[4:] == columns and
                      all(len(l.split()) == 4 + len(columns) for l in rows[1:]) and
                      len(rows) == 3, repr(r))
    eth0 = tools_testlib.recorded_values(recording, "1.3.6.1.2.1.2.2.1")
    r = run(tools, port, "linux", "-i", "-Co")
    row = {l.split()[0]: l.split() for l in r.lines()[1:]}.get("eth0", [])
    checks.expect("-i -Co: the byte counts of eth0 as recorded",
                  row[4:] == [eth0["1.3.6.1.2.1.2.2.1.10.2"], eth0["1.3.6.1.2.1.2.2.1.16.2"]],
                  (row, eth0.get("1.3.6.1.2.1.2.2.1.10.2")))

    # Statistics.
    r = run(tools, port, "linux", "-Cs")
    titles = [l for l in r.lines() if l.endswith(":") and not l.startswith(" ")]
    checks.expect("-Cs: tcp, udp, ip, ip6, icmp and icmp6 in that order",
                  r.rc == 0 and titles == ["tcp:", "udp:", "ip:", "ip6:", "icmp:", "icmp6:"],
                  titles)
    recorded = tools_testlib.recorded_values(recording, "1.3.6.1.2.1")
    checks.expect("-Cs: tcp counters as recorded",
                  "%14s segments received" % recorded["1.3.6.1.2.1.6.10.0"] in r.lines(),
                  r.lines()[:12])
    ip = lines_after(r.lines(), "ip:")
    hc = recorded.get("1.3.6.1.2.1.4.31.1.1.4.1")
    checks.expect("-Cs: ip's datagrams input from the high-capacity column",
                  hc is not None and "%14s datagrams input" % hc in ip, (hc, ip[:3]))
    checks.expect("-Cs: '-' where the recording has no counter",
                  "             - no routes input" in ip and
                  "             - input messages" in lines_after(r.lines(), "icmp:"), ip)
    r2 = run(tools, port, "linux", "-Css")
    numbers = [l.split()[0] for l in r2.lines() if l.startswith("   ") and
               l.split()[0].isdigit()]
    checks.expect("-Css: zero counters hidden, the others kept",
                  numbers and "0" not in numbers and len(r2.lines()) < len(r.lines()) and
                  "%14s segments received" % recorded["1.3.6.1.2.1.6.10.0"] in r2.lines(),
                  r2.lines()[:20])
    r = run(tools, port, "linux", "-CL", "-Cs", "-Cf", "inet")
    titles = [l for l in r.lines() if l.endswith(":")]
    checks.expect("-CL -Cs -Cf inet: tcp, udp, ip and icmp with both histograms",
                  titles[:6] == ["tcp:", "udp:", "ip:", "icmp:", "    Input Histogram:",
                                 "    Output Histogram:"] and
                  "%14s total datagrams received" % recorded["1.3.6.1.2.1.4.3.0"] in r.lines(),
                  titles)

    # The interval display of one interface, for a few seconds.
    start = time.time()
    p = subprocess.run(["timeout", "4", tools.path("dorrimel"), "-v", "2c", "-c", "linux",
                        "-Cw", "1", "-CI", "lo", target(port)], env=tools.env,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, universal_newlines=True,
                       timeout=30)
    lines = p.stdout.splitlines()
    checks.expect("-Cw 1 -CI lo: both headers, then lines of differences",
                  p.returncode == 124 and
                  lines[:2] == ["            input             lo           output",
                                "   packets  errs      bytes    packets  errs      bytes colls"]
                  and len(lines) >= 4 and
                  all(l.split() == ["0"] * 7 for l in lines[2:]) and time.time() - start < 10,
                  (p.returncode, p.stdout, p.stderr))


def check_legacy(opts, tools, checks, port):
    r = run(tools, port, "netlegacy", "-Cr")
    checks.expect("only ipRouteTable: nothing without -Cf inet", r.rc == 0 and r.out == "",
                  repr(r))
    for args in (["-Cr", "-Cf", "inet"], ["-Cr", "-CL", "-Cf", "inet"]):
        r = run(tools, port, "netlegacy", *args)
        rows = [l.split() for l in r.lines()[2:]]
        checks.expect("%s: ipRouteTable with networks, a host route and an indirect one"
                      % " ".join(args),
                      r.lines()[0] == "Routing tables (ipRouteTable)" and
                      rows == [["10/8", "*", "<U>", "eth0"],
                               ["172.16/12", "10.0.0.1", "<UDG>", "eth0"],
                               ["192.168.1/24", "*", "<U>", "eth0"],
                               ["192.168.1.7", "*", "<UH>", "eth0"]], repr(r))
    r = run(tools, port, "netlegacy", "-i")
    checks.expect("-i without ifName: the names are ifDescr's",
                  [l.split()[:4] for l in r.lines()[1:]] ==
                  [["lo", "65536", "127/8", "127.0.0.1"], ["eth0", "1500", "10/8", "10.1.2.3"]],
                  repr(r))
    r = run(tools, port, "netlegacy", "-Cs", "-Cs", "-Cp", "tcp")
    checks.expect("-Css: a Counter32 of 3000000000 prints as such, singular at 1",
                  r.lines() == ["tcp:", "             1 active open",
                                "             1 currently established connection",
                                "             5 segments received",
                                "    3000000000 segments sent"], repr(r))
    r = run(tools, port, "netlegacy", "-Cs", "-Cp", "icmp")
    checks.expect("icmpMsgStatsTable: type 0 by its name, type 7 by number",
                  "     icmp histogram:" in r.lines() and
                  "              5          6 Echo reply" in r.lines() and
                  "              2          0 type 7" in r.lines(), repr(r))
    r = run(tools, port, "netlegacy", "-Cs", "-Cp", "ip")
    ip = r.lines()
    checks.expect("-Cs: a zero Counter64 prints 0 at level 1, its exception '-'",
                  ip[:3] == ["ip:", "             0 datagrams input",
                             "             - octets received"] and "ip6:" not in ip, ip[:4])
    r = run(tools, port, "netlegacy", "-Cs", "-Cs", "-Cp", "ip")
    checks.expect("-Css: a zero Counter64 is hidden",
                  r.rc == 0 and r.lines()[:1] == ["ip:"] and
                  not any(l.split(None, 1)[1:] == ["datagrams input"] for l in r.lines()),
                  r.lines()[:3])
    r = run(tools, port, "netlegacy", "-CL", "-Cs", "-Cs", "-Cf", "inet", "-Cp", "icmp")
    checks.expect("-CL -Css: 3000000000 output messages and the histogram line of Echo Request",
                  "    3000000000 ouput message requests" in r.lines() and
                  "        Echo Request: 2" in r.lines(), repr(r))
    r = run(tools, port, "netlegacy", "-CL", "-Cf", "inet", "-Cp", "tcp")
    checks.expect("-CL: remote port 0 prints '*', LISTEN hidden",
                  r.lines()[2:4] == ["tcp   10.1.2.3.22                 10.9.8.7.*"
                                    "                  ESTABLISHED",
                                    "tcp   10.1.2.3.40000              10.9.8.6.443"
                                    "                ESTABLISHED"], repr(r))
    r = run(tools, port, "badroute", "-Cr")
    checks.expect("an inetCidrRouteTable row of address type 9 is fatal",
                  r.rc == 1 and r.err.strip().endswith("Bad address type: 9"), repr(r))


def check_command_line(opts, tools, checks, port, work):
    root = os.path.join(work, "windows")
    etc = os.path.join(root, "SYSTEM32", "DRIVERS", "ETC")
    os.makedirs(etc)
    with open(os.path.join(etc, "protocol"), "w") as f:
        f.write("# the protocols of this host\n"
                "ip 0 IP\n"
                "icmp 1 ICMP # comment\n"
                "lonely\n"
                "tcp 6 a1 a2 a3 a4 a5 a6 a7 a8 TCP a10 a11\n"
                "udp 17 UDP\n")
    systemroot = {"SYSTEMROOT": root}
    usage_line = "usage: dorrimel [snmp_opts] [-Canv] [-Cf address_family]"
    cases = [
        # (what, args, env, rc, stdout test, stderr test)
        ("unknown family", ["-Cf", "ipx"], None, 1, "",
         lambda e: e == "dorrimel: ipx: unknown address family\n"),
        ("unknown protocol", ["-Cp", "gopher"], systemroot, 1, "",
         lambda e: e == "dorrimel: gopher: unknown protocol\n"),
        ("-CR 0", ["-CR", "0"], None, 1, "",
         lambda e: e.startswith(usage_line) and e.endswith("Bad -CR option: 0\n")),
        ("-CR without its word", ["-CR"], None, 1, "", lambda e: usage_line in e),
        ("an unknown letter", ["-Cq"], None, 1, "", lambda e: e.startswith(usage_line)),
        ("-Cp by the ninth alias", ["-Cs", "-Cp", "TCP"], systemroot, 0,
         lambda o: o.startswith("tcp:\n"), None),
        ("-Cp ICMP by alias, after a line without number and a comment",
         ["-Cs", "-Cp", "ICMP"], systemroot, 0, lambda o: o.startswith("icmp:\n"), None),
        ("the tenth alias is not kept", ["-Cp", "a10"], systemroot, 1, "",
         lambda e: e == "dorrimel: a10: unknown protocol\n"),
        ("tcp6 without -CL shows nothing", ["-Cp", "tcp6"], None, 0, "", None),
        ("-CI nosuch -Cw 1", ["-CI", "nosuch", "-Cw", "1"], None, 1, "",
         lambda e: e == "nosuch: unknown interface\n"),
    ]
    for what, args, env, rc, out_check, err_check in cases:
        r = run(tools, port, "linux", *args, env=env)
        ok_out = out_check(r.out) if callable(out_check) else r.out == out_check
        ok_err = err_check(r.err) if err_check else True
        checks.expect("command line: %s" % what, r.rc == rc and ok_out and ok_err, repr(r))


class TableAgent:
    """A v2c responder over a table of {oid tuple: (tag, content) or a
    function of the request count giving one}: GET, GETNEXT and GETBULK."""

    def __init__(self, table, step=None):
        self.table = table
        self.names = sorted(table)
        self.count = 0
        self.step = step

    def value(self, name):
        v = self.table[name]
        return v(self) if callable(v) else v

    def next_of(self, name):
        i = bisect.bisect_right(self.names, name)
        return self.names[i] if i < len(self.names) else None

    def __call__(self, request):
        self.count += 1
        out = []
        if request.command == GET:
            for name in request.oids():
                out.append((name,) + (self.value(name) if name in self.table
                                      else (NO_SUCH_INSTANCE, b"")))
        elif request.command in (GETNEXT, GETBULK):
            reps = request.max_repetitions if request.command == GETBULK else 1
            for name in request.oids():
                for _ in range(max(reps, 1)):
                    n = self.next_of(name)
                    if n is None:
                        out.append((name, END_OF_MIB_VIEW, b""))
                        break
                    out.append((n,) + self.value(n))
                    name = n
        return Reply(out)


def counter(v):
    return (COUNTER32, encode_unsigned(v % 2 ** 32))


def check_hostile(opts, tools, checks):
    # A walk that answers every GETNEXT with the same row ends.
    same = IF_ENTRY + (2, 1)

    def stuck(request):
        if request.command == GETNEXT:
            return Reply([(same, ) + string("lo") for _ in request.oids()])
        return Reply([(n, NO_SUCH_INSTANCE, b"") for n in request.oids()])
    with ScriptedAgent(stuck) as agent:
        r = run(tools, agent.port, "public", "-i", timeout=30)
        checks.expect("an interface walk that does not increase ends after one row",
                      r.rc == 0 and len(r.lines()) == 2 and r.lines()[1].startswith("lo") and
                      len(agent.requests) < 20, (repr(r), len(agent.requests)))

    # Odd values: an ifDescr far longer than a name, an index that claims
    # 200 octets of address, a policy longer than its index.
    table = {
        IF_ENTRY + (2, 1): string("x" * 3000),
        IF_ENTRY + (4, 1): integer(1500),
        (1, 3, 6, 1, 2, 1, 6, 19, 1, 7, 1, 200, 1, 2, 3): integer(5),
        (1, 3, 6, 1, 2, 1, 6, 19, 1, 7, 1, 4, 1, 2, 3, 4, 80, 1, 4, 5, 6, 7, 8, 9): integer(5),
        (1, 3, 6, 1, 2, 1, 6, 19, 1, 7, 9, 4, 1, 2, 3, 4, 80, 9, 4, 5, 6, 7, 8, 9): integer(5),
        (1, 3, 6, 1, 2, 1, 6, 19, 1, 8, 9, 4, 1, 2, 3, 4, 80, 9, 4, 5, 6, 7, 8, 9): (
            0x42, encode_unsigned(4242)),
    }
    for c in range(7, 13):
        table[(1, 3, 6, 1, 2, 1, 4, 24, 7, 1, c, 1, 4, 10, 0, 0, 0, 8, 4000000000, 1)] = \
            integer(1)
    with ScriptedAgent(TableAgent(table)) as agent:
        r = run(tools, agent.port, "public", "-i", timeout=30)
        name = r.lines()[1].split()[0] if len(r.lines()) > 1 else ""
        checks.expect("an ifDescr of 3000 octets is cut to 127",
                      r.rc == 0 and name == "x" * 127, repr(r))
        r = run(tools, agent.port, "public", "-Cp", "tcp", timeout=30)
        rows = r.lines()[2:]
        checks.expect("tcpConnectionTable: an index too short for its address is passed over;"
                      " no tcpConnectionProcess is PID 0; address type 9 shows as '*'",
                      r.rc == 0 and rows == [
                          "tcp4  1.2.3.4.80                  5.6.7.8.9                   "
                          "ESTABLISHED     0",
                          "tcp4  *.*                         *.*                         "
                          "ESTABLISHED  4242"], repr(r))
        r = run(tools, agent.port, "public", "-Cr", timeout=30)
        checks.expect("inetCidrRouteTable: a policy longer than its index is passed over",
                      r.rc == 0 and "10.0.0.0" not in r.out, repr(r))

    # An endpoint table that never ends: the walk stops after 100000 rows.
    udp_process = (1, 3, 6, 1, 2, 1, 7, 7, 1, 8)
    row_head = (1, 4, 10, 0, 0, 1, 53, 0, 0)

    def endless(request):
        out = []
        for name in request.oids():
            n = name[-1] + 1 if name[:10] == udp_process and len(name) == 21 else 1
            # The remote port 0, then a last sub-identifier that only grows.
            out.append((udp_process + row_head + (0, n),) + integer(7))
        return Reply(out)
    with ScriptedAgent(endless) as agent:
        r = run(tools, agent.port, "public", "-Cp", "udp", timeout=120)
        checks.expect("an endless endpoint table is read up to 100000 rows",
                      r.rc == 0 and len(r.lines()) == 100002 and
                      r.lines()[2] == "udp4  10.0.0.1.53                 *.*                      "
                                      "       7" and len(agent.requests) == 100000,
                      (r.rc, len(r.lines()), r.lines()[:3], len(agent.requests)))

    # A column with a hole: row 1 has no ifMtu, so the answer for row 1
    # carries row 2's; it is not row 1's.
    holes = {IF_ENTRY + (2, 1): string("lo"), IF_ENTRY + (2, 2): string("eth0"),
             IF_ENTRY + (4, 2): integer(9000)}
    with ScriptedAgent(TableAgent(holes)) as agent:
        r = run(tools, agent.port, "public", "-i", timeout=30)
        checks.expect("a column with a hole lends no value to the row before it",
                      [l.split()[:2] for l in r.lines()[1:]] == [["lo", "0"], ["eth0", "9000"]],
                      repr(r))

    # All interfaces at an interval: ifInDiscards, no counter of the list,
    # grows by 1000 at each cycle; the listed counters stay.
    rows = (1, 2)
    table = {}
    for i in rows:
        for c in range(1, 23):
            table[IF_ENTRY + (c, i)] = counter(10 * c + i)
        table[IF_ENTRY + (13, i)] = lambda agent: counter(1000 * agent.count)
    table[(1, 3, 6, 1, 2, 1, 2, 2, 1, 22, 3)] = integer(0)
    with ScriptedAgent(TableAgent(table)) as agent:
        p = subprocess.run(["timeout", "3.5", tools.path("dorrimel"), "-v", "2c", "-c", "public",
                            "-Cw", "1", target(agent.port)], env=tools.env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           universal_newlines=True, timeout=30)
        lines = p.stdout.splitlines()
        checks.expect("-Cw 1 on all interfaces: only the listed counters make the differences",
                      lines[:1] == ["            input        (Total)           output"] and
                      len(lines) >= 3 and all(l.split() == ["0"] * 7 for l in lines[2:]),
                      (p.returncode, p.stdout, p.stderr))


def check(opts, tools, checks):
    work = os.path.dirname(tools.conf)
    with tools_testlib.suite_agent(opts, work, "netlegacy", "badroute") as agent:
        check_linux(opts, tools, checks, agent, work)
        check_legacy(opts, tools, checks, agent.port)
        check_command_line(opts, tools, checks, agent.port, work)
    check_hostile(opts, tools, checks)


if __name__ == "__main__":
    raise SystemExit(tools_testlib.main(check))
