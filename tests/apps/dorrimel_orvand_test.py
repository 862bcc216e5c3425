"""dorrimel against the real orvand on this host: what it prints of the
interfaces, the main routing table, the connections and the protocol
counters is held against the kernel's own views (ip, /proc/net/snmp) and
against a listener and a connection the test opens itself.

Takes --tools, --mibs, --data and the orvand binary after them."""

import ipaddress
import os
import re
import shutil
import socket
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "interop", "orvand"))

import tools_testlib as tl  # noqa: E402
from tools_testlib import target  # noqa: E402


def run(tools, port, *args):
    return tools.run("dorrimel", "-v", "2c", "-c", "public", "-Cn", *args, target(port))


def ip(*args):
    return subprocess.run(["ip"] + list(args), stdout=subprocess.PIPE,
                          universal_newlines=True, check=True).stdout


def tcp_counter(name):
    with open("/proc/net/snmp") as f:
        rows = [line.split() for line in f if line.startswith("Tcp:")]
    return int(rows[1][rows[0].index(name)])


def network_text(cidr):
    """The network as the route display writes it: the significant octets
    and the prefix length (192.0.2/24, 10/8), or "default"."""
    net = ipaddress.ip_network(cidr, strict=False)
    if net.prefixlen == 0:
        return "default"
    octets = str(net.network_address).split(".")
    keep = max(1, (net.prefixlen + 7) // 8)
    return "%s/%d" % (".".join(octets[:keep]), net.prefixlen)


def check(opts, tools, c):
    if shutil.which("ip") is None:
        print("skipped: no ip command on this host")
        raise tl.AgentUnavailable("no ip command")
    import orvand_v3mib_test as v3
    agent = v3.Agent(os.path.abspath(opts.rest[0]), "rocommunity public 127.0.0.1\n")
    try:
        if not agent.start():
            raise tl.AgentFailed("orvand did not come up")
        port = agent.port

        r = run(tools, port, "-i")
        rows = [line.split() for line in r.out.splitlines()[1:] if line.strip()]
        names = {row[0] for row in rows}
        links = set(re.findall(r"^\d+: ([^:@]+)[:@]", ip("-o", "link"), re.M))
        c.expect("-i: one row for every link of ip link", r.rc == 0 and links <= names,
                 "%r\n%r" % (sorted(links - names), r))
        for line in ip("-4", "-o", "addr").splitlines():
            fields = line.split()
            name, cidr = fields[1], fields[3]
            address = cidr.split("/")[0]
            c.expect("-i: %s with %s" % (name, address),
                     any(row[0] == name and address in row for row in rows), repr(r))

        r = run(tools, port, "-Cr", "-Cf", "inet")
        printed = r.out.splitlines()
        for line in ip("-4", "route", "show", "table", "main").splitlines():
            fields = line.split()
            dest = "0.0.0.0/0" if fields[0] == "default" else fields[0]
            if "/" not in dest:
                dest += "/32"
            gateway = fields[fields.index("via") + 1] if "via" in fields else None
            want = network_text(dest)
            c.expect("-Cr -Cf inet: the route to %s" % want,
                     any(p.split() and p.split()[0] == want and
                         (gateway is None or gateway in p.split()) for p in printed), repr(r))

        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as listener:
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            lport = listener.getsockname()[1]
            with socket.create_connection(("127.0.0.1", lport)) as client:
                server, _ = listener.accept()
                cport = client.getsockname()[1]
                r = run(tools, port, "-CL", "-Cf", "inet", "-Ca")
                server.close()
        out = r.out
        c.expect("-CL -Cf inet -Ca: the test's listener", re.search(
            r"^tcp\s+127\.0\.0\.1\.%d\s+\S+\s+LISTEN" % lport, out, re.M) is not None, out)
        c.expect("-CL -Cf inet -Ca: the test's connection", re.search(
            r"^tcp\s+127\.0\.0\.1\.%d\s+127\.0\.0\.1\.%d\s+ESTABLISHED" % (cport, lport), out,
            re.M) is not None, out)
        c.expect("-CL -Cf inet -Ca: the agent's own UDP port",
                 re.search(r"^udp\s+127\.0\.0\.1\.%d\b" % port, out, re.M) is not None, out)

        before = tcp_counter("InSegs")
        r = run(tools, port, "-CL", "-Cs", "-Cf", "inet")
        after = tcp_counter("InSegs")
        m = re.search(r"^\s*(\d+) segments received$", r.out, re.M)
        c.expect("-CL -Cs -Cf inet: segments received between the kernel's readings around it",
                 m is not None and before <= int(m.group(1)) <= after,
                 "%s <= %s <= %s" % (before, m.group(1) if m else None, after))
    finally:
        agent.close()


def main():
    opts = tl.arguments()
    if not opts.rest:
        print("FAIL: no orvand binary given")
        return 1
    return tl.main(lambda o, tools, c: check(o, tools, c), needs_agent=False)


if __name__ == "__main__":
    sys.exit(main())
