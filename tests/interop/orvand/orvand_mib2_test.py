"""MIB-II of the real orvand against the kernel's own view, with pysnmp as
the manager: the whole run happens in a network namespace of its own
(unshare -n), with loopback, a veth pair with fixed MACs and 192.0.2.0/24,
so that its tables hold only what the test made and its SETs touch nothing
else. The namespace goes with the process.

Usage: orvand_mib2_test.py ORVAND GROUP, GROUP "walk" (served values equal
`ip`, /sys and /proc/net) or "set" (SETs change the namespace's links,
neighbours and routes). Exit 0 when every check passed, 1 on a failure, 77
when not root, without unshare or without pysnmp.
"""

import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from orvand_test import SKIP, Orvand, check, failures, free_port  # noqa: E402

INNER = "VARLUNE_MIB2_IN_NAMESPACE"
MAC0, MAC1 = "02:00:00:00:0a:01", "02:00:00:00:0a:02"

signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(1))


def outer():
    """Runs this script again inside a fresh network namespace."""
    if os.geteuid() != 0 or shutil.which("unshare") is None or shutil.which("ip") is None:
        print("skipped: needs root, unshare and ip")
        return SKIP
    probe = subprocess.run(["unshare", "-n", "true"], capture_output=True)
    if probe.returncode != 0:
        print("skipped: no network namespaces here (%s)" % probe.stderr.decode().strip())
        return SKIP
    env = dict(os.environ)
    env[INNER] = "1"
    return subprocess.run(["unshare", "-n", sys.executable] + sys.argv, env=env).returncode


try:
    from pysnmp.hlapi import (CommunityData, ContextData, Integer32, IpAddress,
                              ObjectIdentity, ObjectType, OctetString, SnmpEngine,
                              UdpTransportTarget, getCmd, nextCmd, setCmd)
except ImportError as error:
    if os.environ.get(INNER) is None:
        print("skipped: pysnmp not available (%s)" % error)
        sys.exit(SKIP)
    raise

IF_ENTRY = "1.3.6.1.2.1.2.2.1"
AT_ENTRY = "1.3.6.1.2.1.3.1.1"
IP_ADDR_ENTRY = "1.3.6.1.2.1.4.20.1"
IP_ROUTE_ENTRY = "1.3.6.1.2.1.4.21.1"
IP_MEDIA_ENTRY = "1.3.6.1.2.1.4.22.1"
TCP_CONN_ENTRY = "1.3.6.1.2.1.6.13.1"
UDP_ENTRY = "1.3.6.1.2.1.7.5.1"
WRONG_VALUE, COMMIT_FAILED = 10, 14


def ip_json(*args):
    return json.loads(subprocess.run(["ip", "-j"] + list(args), check=True,
                                     capture_output=True, text=True).stdout or "[]")


def sh(*args):
    subprocess.run(list(args), check=True)


def setup_namespace():
    sh("ip", "link", "set", "lo", "up")
    sh("ip", "link", "add", "vl0", "address", MAC0, "type", "veth", "peer", "name", "vl1",
       "address", MAC1)
    sh("ip", "addr", "add", "192.0.2.1/24", "dev", "vl0")
    sh("ip", "link", "set", "vl0", "up")
    sh("ip", "link", "set", "vl1", "up")


def index_of(name):
    return ip_json("link", "show", "dev", name)[0]["ifindex"]


class Manager:
    def __init__(self, port):
        self.engine = SnmpEngine()
        self.target = UdpTransportTarget(("127.0.0.1", port), timeout=2, retries=1)

    def get(self, oids, community="public"):
        ei, es, ix, vbs = next(getCmd(self.engine, CommunityData(community, mpModel=1),
                                      self.target, ContextData(),
                                      *[ObjectType(ObjectIdentity(o)) for o in oids]))
        return ei, int(es), vbs

    def set(self, pairs):
        ei, es, ix, vbs = next(setCmd(self.engine, CommunityData("private", mpModel=1),
                                      self.target, ContextData(),
                                      *[ObjectType(ObjectIdentity(o), v) for o, v in pairs]))
        return ei, int(es)

    def walk(self, prefix):
        """{index tuple: value} of every instance under prefix, in walk order;
        the names strictly increase."""
        rows, last = [], None
        for ei, es, ix, vbs in nextCmd(self.engine, CommunityData("public", mpModel=1),
                                       self.target, ContextData(),
                                       ObjectType(ObjectIdentity(prefix)),
                                       lexicographicMode=False, maxRows=5000):
            if ei or es:
                check("walk of %s answered" % prefix, False, str(ei or es))
                break
            for name, value in vbs:
                o = tuple(name)
                if last is not None and o <= last:
                    check("walk of %s increases" % prefix, False, "%s after %s" % (o, last))
                last = o
                rows.append((o, value))
        return rows


def column(rows, prefix, col):
    """{index: value} of one column of walked rows."""
    base = tuple(int(x) for x in prefix.split(".")) + (col,)
    return {o[len(base):]: v for o, v in rows if o[:len(base)] == base}


def octets(addr):
    return tuple(int(x) for x in addr.split("."))


def mac_bytes(mac):
    return bytes(int(x, 16) for x in mac.split(":")) if mac else b""


def proc_snmp():
    """{"Ip": {name: value}, ...} of /proc/net/snmp."""
    out, lines = {}, open("/proc/net/snmp").read().splitlines()
    for head, vals in zip(lines[0::2], lines[1::2]):
        proto = head.split(":")[0]
        out[proto] = dict(zip(head.split()[1:], (int(v) for v in vals.split()[1:])))
    return out


def proc_sockets(path):
    """The IPv4 rows of /proc/net/tcp or udp as ((addr, port), (addr, port), state)."""
    rows = []
    for line in open(path).read().splitlines()[1:]:
        w = line.split()
        def endpoint(text):
            a, p = text.split(":")
            return socket.inet_ntoa(int(a, 16).to_bytes(4, "little")), int(p, 16)
        rows.append((endpoint(w[1]), endpoint(w[2]), int(w[3], 16)))
    return rows


LINUX_TO_MIB_TCP = {1: 5, 2: 3, 3: 4, 4: 6, 5: 7, 6: 11, 7: 1, 8: 8, 9: 9, 10: 2, 11: 10, 12: 4}


def first_scalars(m):
    """The first scalar reads after start lie between readings around them."""
    names = {("Ip", "InReceives"): "1.3.6.1.2.1.4.3.0", ("Ip", "OutRequests"): "1.3.6.1.2.1.4.10.0",
             ("Icmp", "InMsgs"): "1.3.6.1.2.1.5.1.0", ("Icmp", "OutMsgs"): "1.3.6.1.2.1.5.14.0",
             ("Tcp", "ActiveOpens"): "1.3.6.1.2.1.6.5.0", ("Tcp", "InSegs"): "1.3.6.1.2.1.6.10.0",
             ("Udp", "InDatagrams"): "1.3.6.1.2.1.7.1.0", ("Udp", "OutDatagrams"): "1.3.6.1.2.1.7.4.0"}
    before = proc_snmp()
    ei, es, vbs = m.get(list(names.values()))
    after = proc_snmp()
    check("scalar GET answered", not ei and es == 0, str(ei or es))
    for (proto, field), (name, value) in zip(names.keys(), vbs):
        v = int(value)
        check("%s %s between readings" % (proto, field),
              before[proto][field] <= v <= after[proto][field],
              "%d <= %d <= %d" % (before[proto][field], v, after[proto][field]))
    # Mixed types in one request: each varbind its own column's type.
    ei, es, vbs = m.get(["1.3.6.1.2.1.4.3.0", "1.3.6.1.2.1.4.1.0", "1.3.6.1.2.1.6.2.0",
                         "1.3.6.1.2.1.6.5.0", "1.3.6.1.2.1.6.9.0"])
    types = [v.__class__.__name__ for _, v in vbs]
    check("mixed GET types", types == ["Counter32", "Integer", "Integer", "Counter32", "Gauge32"],
          str(types))


def interfaces(m):
    before = {l["ifindex"]: l for l in ip_json("-s", "-d", "link")}
    rows = m.walk(IF_ENTRY)
    after = {l["ifindex"]: l for l in ip_json("-s", "-d", "link")}
    cols = {c: column(rows, IF_ENTRY, c) for c in range(1, 23)}
    check("ifIndex rows are the links", sorted(k[0] for k in cols[1]) == sorted(after),
          "%s vs %s" % (sorted(cols[1]), sorted(after)))
    types = {"ether": 6, "loopback": 24, "ppp": 23}
    for idx, link in after.items():
        i = (idx,)
        name = link["ifname"]
        check("%s name" % name, bytes(cols[2].get(i, b"")) == name.encode())
        check("%s type" % name, int(cols[3].get(i, -1)) == types.get(link["link_type"], 1),
              "%s %s" % (cols[3].get(i), link["link_type"]))
        check("%s mtu" % name, int(cols[4].get(i, -1)) == link["mtu"])
        check("%s MAC" % name, bytes(cols[6].get(i, b"x")) == mac_bytes(link.get("address")))
        up = "UP" in link["flags"]
        check("%s admin" % name, int(cols[7].get(i, 0)) == (1 if up else 2))
        oper = link["operstate"] == "UP" or (link["operstate"] == "UNKNOWN" and up and
                                             "LOWER_UP" in link["flags"])
        check("%s oper" % name, int(cols[8].get(i, 0)) == (1 if oper else 2))
        try:
            mbit = int(open("/sys/class/net/%s/speed" % name).read())
        except (OSError, ValueError):
            mbit = 0
        speed = 0 if mbit <= 0 else min(mbit * 10**6, 2**32 - 1)
        check("%s speed" % name, int(cols[5].get(i, -1)) == speed, "%s vs %s" % (cols[5].get(i), speed))
        def reading(link, side, field):
            s = link["stats64"][side]
            if field == "unicast":  # what is not multicast
                return (s["packets"] - s.get("multicast", 0)) & 0xffffffff
            return s.get(field, 0) & 0xffffffff
        stats = [("rx", "bytes", 10), ("rx", "unicast", 11), ("rx", "multicast", 12),
                 ("rx", "dropped", 13), ("rx", "errors", 14), ("rx", "nohandler", 15),
                 ("tx", "bytes", 16), ("tx", "packets", 17), ("tx", "dropped", 19),
                 ("tx", "errors", 20)]
        for side, field, col in stats:
            lo, hi = reading(before[idx], side, field), reading(after[idx], side, field)
            check("%s %s %s between readings" % (name, side, field),
                  lo <= int(cols[col].get(i, -1)) <= hi,
                  "%d <= %s <= %d" % (lo, cols[col].get(i), hi))
        check("%s out NUcast and queue 0" % name,
              int(cols[18].get(i, -1)) == 0 and int(cols[21].get(i, -1)) == 0)
        check("%s ifSpecific" % name, str(cols[22].get(i)) == "0.0")


def neighbours(m):
    sh("ip", "neigh", "add", "192.0.2.7", "lladdr", "02:00:00:00:00:07", "dev", "vl0",
       "nud", "permanent")
    sh("ip", "neigh", "add", "192.0.2.8", "lladdr", "02:00:00:00:00:08", "dev", "vl0",
       "nud", "reachable")
    kinds = {"PERMANENT": 4, "REACHABLE": 3, "STALE": 3, "DELAY": 3, "PROBE": 3,
             "INCOMPLETE": 2, "FAILED": 2, "NOARP": 1}
    expect = {}
    for n in ip_json("-4", "neigh", "show", "nud", "all"):
        state = [s for s in n.get("state", []) if s in kinds]
        if not state:
            continue
        key = (index_of(n["dev"]),) + octets(n["dst"])
        expect.setdefault(key, (kinds[state[0]], mac_bytes(n.get("lladdr"))))
    media = m.walk(IP_MEDIA_ENTRY)
    at = m.walk(AT_ENTRY)
    got = {k: (int(column(media, IP_MEDIA_ENTRY, 4)[k]), bytes(column(media, IP_MEDIA_ENTRY, 2)[k]))
           for k in column(media, IP_MEDIA_ENTRY, 1)}
    check("ipNetToMediaTable is ip neigh", got == expect, "%s vs %s" % (got, expect))
    at_keys = sorted(k[:1] + k[2:] for k in column(at, AT_ENTRY, 1))
    check("atTable is ip neigh", at_keys == sorted(expect), "%s" % at_keys)


def addresses(m):
    rows = m.walk(IP_ADDR_ENTRY)
    expect = {}
    for link in ip_json("-4", "addr"):
        for a in link.get("addr_info", []):
            if a.get("family") == "inet":
                mask = (0xffffffff << (32 - a["prefixlen"])) & 0xffffffff
                expect[octets(a["local"])] = (link["ifindex"], socket.inet_ntoa(mask.to_bytes(4, "big")))
    got = {k: (int(column(rows, IP_ADDR_ENTRY, 2)[k]), column(rows, IP_ADDR_ENTRY, 3)[k].prettyPrint())
           for k in column(rows, IP_ADDR_ENTRY, 1)}
    check("ipAddrTable is ip addr", got == expect, "%s vs %s" % (got, expect))


def routes(m):
    sh("ip", "route", "add", "203.0.113.0/24", "via", "192.0.2.2", "dev", "vl0", "metric", "7")
    rows = m.walk(IP_ROUTE_ENTRY)
    expect = {}
    own = {}
    for link in ip_json("-4", "addr"):
        for a in link.get("addr_info", []):
            own.setdefault(link["ifindex"], a["local"])
    for r in ip_json("-4", "route", "show", "table", "main"):
        dst = r["dst"]
        dst, plen = ("0.0.0.0", 0) if dst == "default" else (dst.split("/")[0], int(dst.split("/")[1]) if "/" in dst else 32)
        idx = index_of(r["dev"])
        hop = r.get("gateway") or r.get("prefsrc") or own.get(idx, "0.0.0.0")
        mask = socket.inet_ntoa(((0xffffffff << (32 - plen)) & 0xffffffff).to_bytes(4, "big"))
        proto = {"kernel": 2, "boot": 2, "static": 3}.get(r.get("protocol", "boot"), 1)
        expect.setdefault(octets(dst), (idx, r.get("metric", 0), hop, 4 if "gateway" in r else 3,
                                        proto, mask))
    c = {n: column(rows, IP_ROUTE_ENTRY, n) for n in (2, 3, 7, 8, 9, 11, 4)}
    got = {k: (int(c[2][k]), int(c[3][k]), c[7][k].prettyPrint(), int(c[8][k]), int(c[9][k]), c[11][k].prettyPrint())
           for k in c[2]}
    check("ipRouteTable is ip route", got == expect, "%s vs %s" % (got, expect))
    check("ipRouteMetric2 is -1", all(int(v) == -1 for v in c[4].values()))


def sockets(m, agent_port):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    client = socket.create_connection(listener.getsockname())
    server, _ = listener.accept()
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind(("127.0.0.2", 0))
    try:
        time.sleep(5.1)  # past the caches the scalar reads filled
        tcp_rows = m.walk(TCP_CONN_ENTRY)
        expect = sorted({(octets(l[0]) + (l[1],) + octets(r[0]) + (r[1],)): LINUX_TO_MIB_TCP[s]
                         for l, r, s in proc_sockets("/proc/net/tcp")}.items())
        got = sorted((k, int(v)) for k, v in column(tcp_rows, TCP_CONN_ENTRY, 1).items())
        check("tcpConnTable is /proc/net/tcp", got == expect, "%s vs %s" % (got, expect))
        mine = octets("127.0.0.1") + (listener.getsockname()[1],) + octets("127.0.0.1") + (
            client.getsockname()[1],)
        check("tcpConnTable has the connection", dict(got).get(mine) == 5)
        check("tcpConnTable has the listener",
              dict(got).get(octets("127.0.0.1") + (listener.getsockname()[1], 0, 0, 0, 0, 0)) == 2)
        udp_rows = m.walk(UDP_ENTRY)
        got_udp = sorted(column(udp_rows, UDP_ENTRY, 2))
        expect_udp = sorted({octets(l[0]) + (l[1],) for l, _, _ in proc_sockets("/proc/net/udp")})
        check("udpTable is /proc/net/udp", got_udp == expect_udp, "%s vs %s" % (got_udp, expect_udp))
        check("udpTable has the agent's port", octets("127.0.0.1") + (agent_port,) in got_udp)
        check("udpTable has the test's socket", octets("127.0.0.2") + (udp.getsockname()[1],) in got_udp)
    finally:
        for s in (server, client, listener, udp):
            s.close()


def walk_group(m, agent):
    first_scalars(m)
    interfaces(m)
    neighbours(m)
    addresses(m)
    routes(m)
    sockets(m, agent.port)


def neigh_of(addr):
    return [n for n in ip_json("-4", "neigh", "show", "nud", "all") if n["dst"] == addr]


def route_to(dst):
    return [r for r in ip_json("-4", "route", "show", "table", "main") if r["dst"] == dst]


def set_group(m, agent):
    vl1 = index_of("vl1")
    vl0 = index_of("vl0")
    admin = "%s.7.%d" % (IF_ENTRY, vl1)
    ei, es = m.set([(admin, Integer32(2))])
    check("ifAdminStatus 2 answered", not ei and es == 0, str(ei or es))
    check("ifAdminStatus 2 downs the link", "UP" not in ip_json("link", "show", "vl1")[0]["flags"])
    ei, es = m.set([(admin, Integer32(1))])
    check("ifAdminStatus 1 restores it", es == 0 and "UP" in ip_json("link", "show", "vl1")[0]["flags"])
    ei, es = m.set([(admin, Integer32(3))])
    check("ifAdminStatus 3 is wrongValue", es == WRONG_VALUE, str(es))

    def media(col, addr):
        return "%s.%d.%d.%s" % (IP_MEDIA_ENTRY, col, vl0, addr)

    table = ip_json("-4", "neigh", "show", "nud", "all")
    ei, es = m.set([(media(4, "192.0.2.9"), Integer32(4))])
    check("neighbour with its type only is wrongValue", es == WRONG_VALUE, str(es))
    check("neighbour table unchanged", ip_json("-4", "neigh", "show", "nud", "all") == table)
    for addr in ("192.0.2.9", "192.0.2.200"):
        ei, es = m.set([(media(2, addr), OctetString(hexValue="020000000b01")),
                        (media(4, addr), Integer32(4))])
        n = neigh_of(addr)
        check("neighbour %s created" % addr, es == 0 and len(n) == 1 and
              "PERMANENT" in n[0].get("state", []) and n[0].get("lladdr") == "02:00:00:00:0b:01",
              "%s %s" % (es, n))
        ei, es = m.set([(media(4, addr), Integer32(2))])
        check("type 2 removes neighbour %s" % addr, es == 0 and not neigh_of(addr), "%s %s" % (es, neigh_of(addr)))
    # A kernel that refuses: an interface that does not exist.
    ei, es = m.set([("%s.2.999.192.0.2.10" % IP_MEDIA_ENTRY, OctetString(hexValue="020000000b02")),
                    ("%s.4.999.192.0.2.10" % IP_MEDIA_ENTRY, Integer32(4))])
    check("refused neighbour is commitFailed", es == COMMIT_FAILED and not neigh_of("192.0.2.10"), str(es))

    def route(col):
        return "%s.%d.198.51.100.0" % (IP_ROUTE_ENTRY, col)

    four = [(route(11), IpAddress("255.255.255.0")), (route(7), IpAddress("192.0.2.2")),
            (route(2), Integer32(vl0))]
    ei, es = m.set(four)
    check("route without metric1 is wrongValue", es == WRONG_VALUE and not route_to("198.51.100.0/24"),
          "%s %s" % (es, route_to("198.51.100.0/24")))
    ei, es = m.set(four + [(route(3), Integer32(9))])
    r = route_to("198.51.100.0/24")
    check("route with all five columns appears", es == 0 and len(r) == 1 and
          r[0].get("gateway") == "192.0.2.2" and r[0].get("metric") == 9 and r[0]["dev"] == "vl0",
          "%s %s" % (es, r))
    time.sleep(5.1)  # the route cache's five seconds
    ei, es = m.set([(route(7), IpAddress("192.0.2.3"))])
    r = route_to("198.51.100.0/24")
    check("a new next hop replaces the old route", es == 0 and len(r) == 1 and
          r[0].get("gateway") == "192.0.2.3", "%s %s" % (es, r))
    ei, es = m.set([(route(8), Integer32(2))])
    check("type 2 removes the route", es == 0 and not route_to("198.51.100.0/24"), str(es))
    # A gateway the kernel cannot reach: commitFailed, nothing added.
    ei, es = m.set([(route(11), IpAddress("255.255.255.0")), (route(7), IpAddress("10.9.9.9")),
                    (route(2), Integer32(vl0)), (route(3), Integer32(1))])
    check("refused route is commitFailed", es == COMMIT_FAILED and not route_to("198.51.100.0/24"),
          "%s %s" % (es, route_to("198.51.100.0/24")))


def inner(binary, group):
    setup_namespace()
    agent = Orvand(binary, "rocommunity public 127.0.0.1\nrwcommunity private 127.0.0.1\n",
                   ["-f", "-Le", "-C", "-c", "orvand.conf", "udp:127.0.0.1:%d" % free_port()])
    try:
        agent.port = int(agent.command[-1].rsplit(":", 1)[1])
        end = time.time() + 10
        m = Manager(agent.port)
        while time.time() < end:
            ei, es, vbs = m.get(["1.3.6.1.2.1.1.3.0"])
            if not ei:
                break
            time.sleep(0.2)
        if group == "walk":
            walk_group(m, agent)
        else:
            set_group(m, agent)
    finally:
        agent.proc.terminate()
        status, out, err = agent.finish()
        if group == "set":
            check("refusals logged", "Inside COMMIT: CreateIpNetEntry failed" in err and
                  "Can't create new entry without physical address" in err, err[-2000:])
        agent.cleanup()
    return 1 if failures else 0


if __name__ == "__main__":
    if os.environ.get(INNER) is None:
        sys.exit(outer())
    sys.exit(inner(sys.argv[1], sys.argv[2]))
