"""pysnmp's manager against the agent engine (agent_e2e_tool) over UDP.

The tool serves the fixture module of fixture_module.h on 127.0.0.1. These
checks ask it what a manager would and compare the answers with what the
protocol asks for. Skips (77) when pysnmp is not installed.
"""

import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time

SKIP = 77

try:
    from pysnmp.hlapi import (CommunityData, ContextData, NotificationType,
                              ObjectIdentity, ObjectType, SnmpEngine,
                              UdpTransportTarget, UsmUserData, sendNotification,
                              usmHMACMD5AuthProtocol, usmNoPrivProtocol)
    from pysnmp.hlapi import asyncore as one
    from pysnmp.proto import rfc1902, rfc1905
except ImportError as error:  # the peer is not installed: skip, not fail
    print("skipped: pysnmp not available (%s)" % error)
    sys.exit(SKIP)

BASE = "1.3.6.1.4.1.99999"
INSTANCE = "1.3.6.1.4.1.99990.1"
FAILURES = []


def check(what, condition, detail=""):
    if not condition:
        FAILURES.append("%s: %s" % (what, detail))
        print("FAIL", what, detail)
    else:
        print("ok  ", what)


def free_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Agent:
    """The tool on a free port. With conf (a file path) the agent's own
    access-control and user directives decide; its standard error is kept
    in the file named by errors."""

    def __init__(self, tool, confdir, allow=True, responses=None, conf=None, errors=None):
        self.port = free_port()
        if conf is not None:
            args = [tool, str(self.port), "conf", conf]
        else:
            args = [tool, str(self.port), "allow" if allow else "deny"]
        if responses is not None:
            args.append(str(responses))
        env = dict(os.environ, SNMPCONFPATH=confdir, SNMP_PERSISTENT_DIR=confdir,
                   SNMP_IGNORE_WINDOWS_REGISTRY="1")
        env.pop("HOME", None)
        self.errors = open(errors, "wb") if errors is not None else None
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self.errors, env=env)
        line = self.proc.stdout.readline()
        if line.strip() != b"ready":
            self.stop()
            raise RuntimeError("the agent did not start")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.stdin.close()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.errors is not None:
            self.errors.close()
            self.errors = None


def target(port, timeout=1.0):
    return UdpTransportTarget(("127.0.0.1", port), timeout=timeout, retries=0)


V1 = CommunityData("public", mpModel=0)
V2 = CommunityData("public", mpModel=1)
V3 = UsmUserData("tester", "maplesyrup", authProtocol=usmHMACMD5AuthProtocol,
                 privProtocol=usmNoPrivProtocol)


def engine(max_message_size=None):
    e = SnmpEngine()
    if max_message_size is not None:
        builder = e.msgAndPduDsp.mibInstrumController.mibBuilder
        size, = builder.importSymbols("__SNMP-FRAMEWORK-MIB", "snmpEngineMaxMessageSize")
        size.syntax = size.syntax.clone(max_message_size)
    return e


def run(gen):
    return next(gen)


def ask(kind, port, auth, oids, eng=None, timeout=1.0, values=None, nr=0, mr=0):
    """One request and its one response: (indication, status, index, varbinds)."""
    eng = eng or engine()
    got = []

    def done(snmpEngine, handle, indication, errstat, errindex, vbs, ctx):
        got.append((indication, errstat, errindex, vbs))
        return False  # one response, no walk

    if values is None:
        objects = [ObjectType(ObjectIdentity(o)) for o in oids]
    else:
        objects = [ObjectType(ObjectIdentity(o), rfc1902.Integer(v)) for o, v in zip(oids, values)]
    t = target(port, timeout)
    if kind == "get":
        one.getCmd(eng, auth, t, ContextData(), *objects, cbFun=done)
    elif kind == "next":
        one.nextCmd(eng, auth, t, ContextData(), *objects, cbFun=done)
    elif kind == "bulk":
        one.bulkCmd(eng, auth, t, ContextData(), nr, mr, *objects, cbFun=done)
    else:
        one.setCmd(eng, auth, t, ContextData(), *objects, cbFun=done)
    eng.transportDispatcher.runDispatcher()
    eng.transportDispatcher.closeDispatcher()
    indication, errstat, errindex, vbs = got[0]
    if kind in ("next", "bulk") and not indication:
        vbs = [vb for row in vbs for vb in row]
    return indication, errstat, errindex, vbs


def raw_send(port, kind, oids, non_repeaters=0, max_repetitions=0, value=None):
    """Sends an SNMPv2c request built by hand; returns its socket."""
    from pyasn1.codec.ber import encoder
    from pysnmp.proto import api
    mod = api.protoModules[api.protoVersion2c]
    if kind == "bulk":
        pdu = mod.GetBulkRequestPDU()
        mod.apiBulkPDU.setDefaults(pdu)
        mod.apiBulkPDU.setNonRepeaters(pdu, non_repeaters)
        mod.apiBulkPDU.setMaxRepetitions(pdu, max_repetitions)
    else:
        pdu = mod.SetRequestPDU() if kind == "set" else mod.GetRequestPDU()
        mod.apiPDU.setDefaults(pdu)
    val = mod.Integer(value) if value is not None else mod.Null("")
    mod.apiPDU.setVarBinds(pdu, [(o, val) for o in oids])
    msg = mod.Message()
    mod.apiMessage.setDefaults(msg)
    mod.apiMessage.setCommunity(msg, "public")
    mod.apiMessage.setPDU(msg, pdu)
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.sendto(encoder.encode(msg), ("127.0.0.1", port))
    return sock


def raw_receive(sock, timeout=2.0):
    """(error status, varbinds) of the answer on the socket, or None."""
    from pyasn1.codec.ber import decoder
    from pysnmp.proto import api
    mod = api.protoModules[api.protoVersion2c]
    sock.settimeout(timeout)
    try:
        data, _ = sock.recvfrom(65535)
    except socket.timeout:
        return None
    finally:
        sock.close()
    answer, _ = decoder.decode(data, asn1Spec=mod.Message())
    rsp = mod.apiMessage.getPDU(answer)
    return (int(mod.apiPDU.getErrorStatus(rsp)), mod.apiPDU.getVarBinds(rsp))


def raw_bulk(port, non_repeaters, max_repetitions, oids):
    """A GETBULK with the varbinds exactly as answered, which pysnmp's
    command generator does not give for max-repetitions 0."""
    return raw_receive(raw_send(port, "bulk", oids, non_repeaters, max_repetitions))


def get(port, auth, *oids, eng=None, timeout=1.0):
    return ask("get", port, auth, oids, eng, timeout)


def getnext(port, auth, *oids):
    return ask("next", port, auth, oids)


def getbulk(port, auth, non_repeaters, max_repetitions, *oids, eng=None):
    return ask("bulk", port, auth, oids, eng, nr=non_repeaters, mr=max_repetitions)


def set_(port, auth, *pairs, eng=None):
    return ask("set", port, auth, [o for o, v in pairs], eng, timeout=5.0,
               values=[v for o, v in pairs])


def status(result):
    indication, errstat, errindex, vbs = result
    return (str(indication) if indication else None, int(errstat or 0), int(errindex or 0), vbs)


def access_control(tool, top):
    """The agent's own access-control directives, as a manager sees them."""
    agents = []
    try:
        confdir = os.path.join(top, "access")
        os.mkdir(confdir)
        conf = os.path.join(confdir, "access.conf")
        with open(conf, "w") as f:
            f.write("# access control of the e2e agent\n"
                    "view broken included\n"
                    "rocommunity public 127.0.0.1\n"
                    "rwcommunity private 127.0.0.1 " + BASE + ".2\n"
                    "createUser demo MD5 \"demo pass phrase\"\n"
                    "rouser demo\n")
        errors = os.path.join(confdir, "stderr")
        a = Agent(tool, confdir, conf=conf, errors=errors)
        agents.append(a)
        p = a.port
        # Fresh records: after a notification pysnmp keeps tag state in the
        # shared ones that spoils later requests.
        public = CommunityData("public", mpModel=1)
        ind, es, ei, vbs = status(get(p, public, BASE + ".1.1.0"))
        check("GET with rocommunity", ind is None and es == 0 and int(vbs[0][1]) == 42,
              (ind, es, vbs))
        ind, es, ei, vbs = status(set_(p, public, (BASE + ".2.1.0", 5)))
        check("SET with rocommunity gives noAccess", ind is None and es == 6 and ei == 1,
              (ind, es, ei))
        private = CommunityData("private", mpModel=1)
        ind, es, ei, vbs = status(set_(p, private, (BASE + ".2.1.0", 5)))
        check("SET with rwcommunity inside its view", ind is None and es == 0, (ind, es, ei))
        ind, es, ei, vbs = status(get(p, private, BASE + ".1.1.0"))
        check("noSuchObject for an existing object outside the view",
              ind is None and es == 0 and vbs[0][1].tagSet == rfc1905.NoSuchObject.tagSet,
              (ind, es, vbs))
        ind = status(get(p, CommunityData("guess", mpModel=1), BASE + ".1.1.0", timeout=0.5))[0]
        check("an unknown community gets no answer", ind is not None, ind)

        demo = UsmUserData("demo", "demo pass phrase", authProtocol=usmHMACMD5AuthProtocol,
                           privProtocol=usmNoPrivProtocol)
        ind, es, ei, vbs = status(get(p, demo, BASE + ".1.1.0"))
        check("SNMPv3 authNoPriv/MD5 for a createUser user",
              ind is None and es == 0 and int(vbs[0][1]) == 42, (ind, es, vbs))
        wrong = UsmUserData("demo", "not the pass phrase", authProtocol=usmHMACMD5AuthProtocol,
                            privProtocol=usmNoPrivProtocol)
        ind, es, ei, vbs = status(get(p, wrong, BASE + ".1.1.0"))
        check("a bad pass phrase gets the wrong-digest report",
              ind is not None and "digest" in ind.lower(), ind)
        ind, es, ei, vbs = status(get(p, UsmUserData("demo"), BASE + ".1.1.0"))
        check("authorizationError at noAuthNoPriv for an authNoPriv rouser",
              ind is None and es == 16, (ind, es))
        a.stop()
        agents.remove(a)
        with open(errors) as f:
            text = f.read()
        check("a bad view line is reported with file and line",
              "%s: line 2: Error: missing SUBTREE parameter" % conf in text, text)

        # Without a single access directive nothing is answered.
        bare = os.path.join(confdir, "bare.conf")
        with open(bare, "w") as f:
            f.write("createUser demo MD5 \"demo pass phrase\"\n")
        errors = os.path.join(confdir, "stderr-bare")
        b = Agent(tool, confdir, conf=bare, errors=errors)
        agents.append(b)
        for name, model in (("v1", 0), ("v2c", 1)):
            auth = CommunityData("public", mpModel=model)
            ind = status(get(b.port, auth, BASE + ".1.1.0", timeout=0.5))[0]
            check("no access directives: %s times out" % name,
                  ind is not None and "timeout" in str(ind).lower(), ind)
        b.stop()
        agents.remove(b)
        with open(errors) as f:
            text = f.read()
        check("no access directives: the warning",
              "Warning: no access control information configured." in text, text)
    finally:
        for x in agents:
            x.stop()
TABLES = "1.3.6.1.4.1.99997"
# Each fixture table (fixture_tables.h): its rows' index suffixes, its columns.
TABLE_ROWS = {
    1: ([(1,), (3,), (7,)], (2, 3, 4)),
    2: ([(1, 2, 122, 122), (2, 1, 97), (2, 1, 98)], (2, 3)),
    3: ([(2,), (5,), (9,)], (2, 3)),
    4: ([(2,), (5,), (9,)], (2, 3)),
    5: ([(1,), (4,), (6,)], (2, 3, 4)),
    6: ([], (2, 3)),
}


def table_walk(kind, port, root, limit=100):
    """The (OID tuple, value) pairs a GETNEXT or GETBULK walk finds under root."""
    eng = engine()
    got = []
    prefix = tuple(int(x) for x in root.split("."))

    def done(snmpEngine, handle, indication, errstat, errindex, vbt, ctx):
        if indication or errstat:
            got.append(("error", str(indication), int(errstat or 0)))
            return False
        for row in vbt:
            for name, val in row:
                oid = tuple(name)
                if oid[:len(prefix)] != prefix or val.tagSet == rfc1905.EndOfMibView.tagSet:
                    return False
                got.append((oid, int(val)))
        return len(got) < limit

    t = target(port)
    obj = ObjectType(ObjectIdentity(root))
    if kind == "next":
        one.nextCmd(eng, V2, t, ContextData(), obj, cbFun=done)
    else:
        one.bulkCmd(eng, V2, t, ContextData(), 0, 4, obj, cbFun=done)
    eng.transportDispatcher.runDispatcher()
    eng.transportDispatcher.closeDispatcher()
    return got


def check_tables(port):
    for n, (rows, columns) in sorted(TABLE_ROWS.items()):
        root = "%s.%d" % (TABLES, n)
        prefix = tuple(int(x) for x in root.split("."))
        want = [prefix + (1, c) + r for c in columns for r in rows
                if not (n == 1 and c == 3 and r == (3,))]  # a sparse cell
        walked = table_walk("next", port, root)
        bulked = table_walk("bulk", port, root)
        errors = [x for x in walked + bulked if x[0] == "error"]
        check("table %d: walks without errors" % n, not errors, errors)
        if errors:
            continue
        names = [o for o, v in walked]
        check("table %d: GETNEXT walk finds every cell in order" % n,
              names == sorted(want) and len(set(names)) == len(names), (names, want))
        check("table %d: GETBULK walk finds the same" % n, bulked == walked, (bulked, walked))
        values = [v for o, v in walked]
        check("table %d: values follow the index and column" % n,
              values == [o[len(prefix) + 2] * 100 + o[len(prefix) + 1] for o in names],
              values)


def main():
    tool = sys.argv[1]
    confdir = tempfile.mkdtemp(prefix="agent-e2e-")
    agents = []
    try:
        with open(os.path.join(confdir, "e2eagent.conf"), "w") as f:
            f.write("createUser tester MD5 maplesyrup\n")
        a = Agent(tool, confdir)
        agents.append(a)
        p = a.port

        ind, es, ei, vbs = status(get(p, V2, "1.3.6.1.4.1.99998.1"))
        check("noSuchObject outside registrations",
              ind is None and es == 0 and vbs[0][1].tagSet == rfc1905.NoSuchObject.tagSet,
              (ind, es, vbs))
        ind, es, ei, vbs = status(get(p, V2, BASE + ".1.9.0"))
        check("noSuchInstance for a wrong instance",
              ind is None and es == 0 and vbs[0][1].tagSet == rfc1905.NoSuchInstance.tagSet,
              (ind, es, vbs))
        ind, es, ei, vbs = status(getnext(p, V2, BASE + ".10"))
        check("endOfMibView with the requested name",
              ind is None and vbs[0][1].tagSet == rfc1905.EndOfMibView.tagSet and
              str(vbs[0][0].getOid()) == BASE + ".10", (ind, es, vbs))
        ind, es, ei, vbs = status(get(p, V1, BASE + ".1.1.0", BASE + ".1.9.0"))
        check("SNMPv1 noSuchName with the right index", ind is None and es == 2 and ei == 2,
              (ind, es, ei))
        ind, es, ei, vbs = status(get(p, V1, BASE + ".1.2.0"))
        check("SNMPv1 GET of a Counter64 is noSuchName", es == 2 and ei == 1, (ind, es, ei))
        ind, es, ei, vbs = status(getnext(p, V1, BASE + ".1.1.0"))
        check("SNMPv1 GETNEXT steps over the Counter64",
              ind is None and es == 0 and str(vbs[0][0].getOid()) == BASE + ".1.3.0",
              (ind, es, vbs))
        r = raw_bulk(p, 0, 1000, [BASE] * 20)
        check("GETBULK 20 x 1000 gives at most 5 repetitions",
              r is not None and r[0] == 0 and len(r[1]) == 100, r and len(r[1]))
        r = raw_bulk(p, 1, 0, [BASE] * 3)
        check("max-repetitions 0 answers the non-repeaters only",
              r is not None and r[0] == 0 and len(r[1]) == 1, r)
        ind, es, ei, vbs = status(get(p, V2, BASE + ".9.0"))
        check("the -1 handler gives genErr", ind is None and es == 5, (ind, es))
        ind, es, ei, vbs = status(getnext(p, V2, BASE + ".3"))
        check("an answer before the name asked moves on",
              ind is None and str(vbs[0][0].getOid()) == BASE + ".4.1.0", (ind, vbs))
        check_tables(p)

        # The instance helper: the instance answers, names below it do not
        # (a sibling such as X.1 lies outside the registration altogether).
        ind, es, ei, vbs = status(get(p, V2, INSTANCE + ".0", INSTANCE + ".0.1"))
        check("instance GET answers X.0 and not X.0.1",
              ind is None and es == 0 and int(vbs[0][1]) == 17 and
              vbs[1][1].tagSet == rfc1905.NoSuchInstance.tagSet, (ind, es, vbs))
        ind, es, ei, vbs = status(getnext(p, V2, INSTANCE))
        check("instance GETNEXT of X gives X.0",
              ind is None and str(vbs[0][0].getOid()) == INSTANCE + ".0", (ind, vbs))
        ind, es, ei, vbs = status(set_(p, V2, (INSTANCE + ".0.1", 5)))
        check("instance SET of X.0.1 is noCreation", es == 11 and ei == 1, (ind, es, ei))
        ind, es, ei, vbs = status(set_(p, V2, (INSTANCE + ".0", 5)))
        ind2, es2, ei2, vbs2 = status(get(p, V2, INSTANCE + ".0"))
        check("instance SET of X.0 is kept", es == 0 and int(vbs2[0][1]) == 5, (es, vbs2))

        for version, auth, want in (("v2c", V2, 10), ("v1", V1, 3)):
            ind, es, ei, vbs = status(set_(p, auth, (BASE + ".2.1.0", 13), (BASE + ".2.2.0", 2)))
            check("wrongValue in RESERVE1 (%s)" % version, es == want and ei == 1, (ind, es, ei))
        for value, phase in ((14, "RESERVE2"), (15, "ACTION")):
            set_(p, V2, (BASE + ".2.1.0", 100), (BASE + ".2.2.0", 200))
            ind, es, ei, vbs = status(set_(p, V2, (BASE + ".2.1.0", 1), (BASE + ".2.2.0", value)))
            ind2, es2, ei2, vbs2 = status(get(p, V2, BASE + ".2.1.0"))
            check("%s failure of the second leaves the first unchanged" % phase,
                  es != 0 and ei == 2 and int(vbs2[0][1]) == 100, (es, ei, vbs2))

        # A GET during a delegated SET (answered after a second) is
        # answered after it.
        set_sock = raw_send(p, "set", [BASE + ".5.0"], value=1)
        time.sleep(0.3)
        get_sock = raw_send(p, "get", [BASE + ".1.1.0"])
        order = []
        pending = {set_sock: "set", get_sock: "get"}
        deadline = time.time() + 5
        while pending and time.time() < deadline:
            ready, _, _ = select.select(list(pending), [], [], 0.2)
            for sock in ready:
                order.append(pending.pop(sock))
                raw_receive(sock)
        for sock in pending:
            sock.close()
        check("a GET during a delegated SET is answered after it", order == ["set", "get"],
              order)

        # Notifications are not answered.
        for kind in ("inform", "trap"):
            e = engine()
            ind = run(sendNotification(e, V2, target(p, 0.5), ContextData(), kind,
                                       NotificationType(ObjectIdentity("1.3.6.1.6.3.1.1.5.1"))))[0]
            e.transportDispatcher.closeDispatcher()
            if kind == "inform":
                check("INFORM gets no answer", ind is not None, ind)
        r = raw_bulk(p, 1, 0, [BASE + ".1.1.0"])
        check("after a TRAP2 the agent still answers", r is not None and r[0] == 0, r)

        # SNMPv3 with a small snmpEngineMaxMessageSize.
        ind, es, ei, vbs = status(get(p, V3, BASE + ".1.1.0"))
        check("SNMPv3 GET", ind is None and es == 0 and int(vbs[0][1]) == 42, (ind, es, vbs))
        small = engine(484)
        ind, es, ei, vbs = status(get(p, V3, BASE + ".8.0", eng=small))
        check("SNMPv3 at 484 octets: tooBig for the large GET",
              ind is None and es == 1 and ei == 0, (ind, es, ei, len(vbs)))
        ind, es, ei, vbs = status(getbulk(p, V3, 0, 2, BASE + ".6", eng=engine(484)))
        check("SNMPv3 at 484 octets: a shortened GETBULK",
              ind is None and es == 0 and len(vbs) == 1, (ind, es, len(vbs)))
        # 100 small varbinds are far more than 484 octets: every retry must
        # still be held to the request's size.
        ind, es, ei, vbs = status(getbulk(p, V3, 0, 5, *([BASE] * 20), eng=engine(484)))
        check("SNMPv3 at 484 octets: a GETBULK shortened many times",
              ind is None and es == 0 and 0 < len(vbs) < 40, (ind, es, len(vbs)))
        a.stop()
        agents.remove(a)

        b = Agent(tool, confdir, responses=40)
        agents.append(b)
        r = raw_bulk(b.port, 0, 1000, [BASE] * 20)
        check("maxGetbulkResponses 40 gives 2 repetitions",
              r is not None and r[0] == 0 and len(r[1]) == 40, r and len(r[1]))
        b.stop()
        agents.remove(b)

        c = Agent(tool, confdir, allow=False)
        agents.append(c)
        for name, auth in (("v1", V1), ("v2c", V2)):
            ind = status(get(c.port, auth, BASE + ".1.1.0", timeout=0.5))[0]
            check("without access control %s gets no answer" % name, ind is not None, ind)
        ind, es, ei, vbs = status(get(c.port, V3, BASE + ".1.1.0"))
        check("without access control SNMPv3 gets authorizationError", ind is None and es == 16,
              (ind, es))
        c.stop()
        agents.remove(c)

        access_control(tool, confdir)
    finally:
        for x in agents:
            x.stop()
        shutil.rmtree(confdir, ignore_errors=True)
    if FAILURES:
        print("%d failed" % len(FAILURES))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
