"""orvand's proxy lines forwarding to snmpsimd: GET, GETNEXT and GETBULK
walks mapped from the local OID to the remote one, a context of its own, a
SET that reaches snmpsimd's writecache, the pending request seen in
vlTransactionTable while snmpsimd delays, and a stopped upstream.

Usage: orvand_proxy_test.py ORVAND DATA_DIR. Exit 0 when every check
passed, 1 on a failure, 77 without pysnmp or snmpsimd.
"""

import os
import signal
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from orvand_test import SKIP, Orvand, failures, free_port  # noqa: E402
from orvand_test import check as check_with_text  # noqa: E402

try:
    from pysnmp.hlapi import (CommunityData, ContextData, Integer32, ObjectIdentity, ObjectType,
                              OctetString, SnmpEngine, UdpTransportTarget, bulkCmd, getCmd,
                              nextCmd, setCmd)
    from pysnmp.proto import rfc1905
    from orvand_stack_test import started, stop
    from snmpsim_agent import AgentFailed, AgentUnavailable, SnmpsimAgent
except ImportError as error:
    print("skipped: pysnmp not available (%s)" % error)
    sys.exit(SKIP)

signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(1))

LOCAL = "1.3.6.1.4.1.99"
REMOTE = "1.3.6.1.2.1"
IN_CONTEXT = "1.3.6.1.4.1.97"
SLOW = "1.3.6.1.4.1.98"
OWN_COMMUNITY = "1.3.6.1.4.1.95"
TRANSACTIONS = "1.3.6.1.4.1.8072.1.8.1"
GEN_ERR = 5


def check(what, condition, detail=""):
    check_with_text(what, condition, repr(detail) if detail != "" else "")


def target(port, timeout=3, retries=0):
    return UdpTransportTarget(("127.0.0.1", port), timeout=timeout, retries=retries)


def get(port, community, name, timeout=3):
    indication, status, _, varbinds = next(getCmd(
        SnmpEngine(), CommunityData(community, mpModel=1), target(port, timeout), ContextData(),
        ObjectType(ObjectIdentity(name))))
    return (str(indication) if indication else None, int(status),
            [(str(n), v) for n, v in varbinds])


def getnext(port, community, name, timeout=3):
    """As get; pysnmp ends its generator at once on endOfMibView."""
    try:
        indication, status, _, varbinds = next(nextCmd(
            SnmpEngine(), CommunityData(community, mpModel=1), target(port, timeout),
            ContextData(), ObjectType(ObjectIdentity(name))))
    except StopIteration:
        return None, 0, [("endOfMibView", None)]
    return (str(indication) if indication else None, int(status),
            [(str(n), v) for n, v in varbinds])


def walk(port, community, prefix, bulk):
    """[(oid, type name, printed value)] of the subtree, or an error text."""
    engine = SnmpEngine()
    start = ObjectType(ObjectIdentity(prefix))
    auth = CommunityData(community, mpModel=1)
    gen = (bulkCmd(engine, auth, target(port), ContextData(), 0, 5, start,
                   lexicographicMode=False, lookupMib=False) if bulk else
           nextCmd(engine, auth, target(port), ContextData(), start, lexicographicMode=False,
                   lookupMib=False))
    rows = []
    for indication, status, _, varbinds in gen:
        if indication or status:
            return "error %s %s" % (indication, status)
        rows.extend((str(n), v.__class__.__name__, v.prettyPrint()) for n, v in varbinds
                    if v.tagSet != rfc1905.endOfMibView.tagSet)
        if len(rows) > 200:
            return "runaway walk"
    return rows


def mapped(rows):
    return [(LOCAL + name[len(REMOTE):], kind, value) for name, kind, value in rows]


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    binary, data = sys.argv[1], sys.argv[2]
    try:
        upstream = SnmpsimAgent({"public": os.path.join(data, "proxied.snmprec"),
                                 "rw": os.path.join(data, "rw.snmprec"),
                                 "slow": os.path.join(data, "slow.snmprec")})
        upstream.__enter__()
    except AgentUnavailable as error:
        print("skipped: %s" % error)
        return SKIP
    except AgentFailed as error:
        print("FAIL: snmpsimd did not start (%s)" % error)
        return 1
    agent = None
    try:
        host = "127.0.0.1:%d" % upstream.port
        config = ("rocommunity public 127.0.0.1\n"
                  "rwcommunity private 127.0.0.1\n"
                  "rwcommunity inctx 127.0.0.1 .1 ctx\n"
                  "proxy -v 2c -c public -t 2 -r 0 %s .%s .%s\n"
                  "proxy -v 2c -c rw -Cn ctx %s .%s .%s\n"
                  "proxy -v 2c -c slow -t 10 -r 0 %s .%s .%s\n"
                  "proxy -v 2c -Cc -t 1 -r 0 %s .%s .%s\n"
                  % (host, LOCAL, REMOTE, host, IN_CONTEXT, REMOTE, host, SLOW, REMOTE,
                     host, OWN_COMMUNITY, REMOTE))
        port = free_port()
        agent = Orvand(binary, config, ["-f", "-Le", "-C", "-c", "orvand.conf",
                                        "-Dproxy_args,read_config:parser",
                                        "udp:127.0.0.1:%d" % port], port=port)
        if not started(agent):
            check("orvand starts with proxy lines", False, agent.finish()[2])
            return 1

        indication, status, vbs = get(port, "public", LOCAL + ".1.5.0")
        check("GET of .99.1.5.0 answers snmpsim's sysName.0",
              indication is None and status == 0 and vbs and vbs[0][0] == LOCAL + ".1.5.0"
              and bytes(vbs[0][1]) == b"proxiedhost", (indication, status, vbs))

        direct = walk(upstream.port, "public", REMOTE, False)
        check("snmpsim's own walk has the fixture's rows",
              isinstance(direct, list) and len(direct) == 19, direct)
        for bulk in (False, True):
            what = "bulk walk (max-repetitions 5)" if bulk else "walk"
            got = walk(port, "public", LOCAL, bulk)
            check("%s of .99 matches snmpsim's data mapped, field by field" % what,
                  got == mapped(direct), (got, mapped(direct)))
            check("%s of .99 stays inside .99" % what,
                  isinstance(got, list) and all(n.startswith(LOCAL + ".") for n, _, _ in got))

        # -Cc: the line names no community, each request goes on with its own.
        indication, status, vbs = get(port, "public", OWN_COMMUNITY + ".1.5.0")
        check("-Cc forwards with the request's community",
              status == 0 and vbs and bytes(vbs[0][1]) == b"proxiedhost", (indication, status))
        indication, status, vbs = get(port, "private", OWN_COMMUNITY + ".1.5.0")
        check("-Cc: a community snmpsim does not serve gets no answer there: genErr",
              status == GEN_ERR, (indication, status))

        indication, status, vbs = get(port, "inctx", IN_CONTEXT + ".1.5.0")
        check("-Cn ctx answers in the context ctx",
              status == 0 and vbs and bytes(vbs[0][1]) == b"rwhost", (indication, status, vbs))
        indication, status, vbs = get(port, "private", IN_CONTEXT + ".1.5.0")
        check("-Cn ctx does not answer in the default context",
              status == 0 and vbs and vbs[0][1].tagSet == rfc1905.noSuchObject.tagSet,
              (indication, status, vbs))
        indication, status, _, vbs = next(setCmd(
            SnmpEngine(), CommunityData("inctx", mpModel=1), target(port), ContextData(),
            ObjectType(ObjectIdentity(IN_CONTEXT + ".1.5.0"), OctetString("proxied set"))))
        check("a proxied SET succeeds", indication is None and int(status) == 0,
              (indication, status))
        indication, status, vbs = get(upstream.port, "rw", REMOTE + ".1.5.0")
        check("the SET reached snmpsim's writecache",
              status == 0 and vbs and bytes(vbs[0][1]) == b"proxied set", vbs)
        # snmpsim refuses sysServices above 127 after the SET went out:
        # what the remote agent did cannot be taken back.
        indication, status, _, vbs = next(setCmd(
            SnmpEngine(), CommunityData("inctx", mpModel=1), target(port), ContextData(),
            ObjectType(ObjectIdentity(IN_CONTEXT + ".1.6.0"), OctetString("elsewhere")),
            ObjectType(ObjectIdentity(IN_CONTEXT + ".1.7.0"), Integer32(200))))
        check("a proxied SET whose remote phase fails answers undoFailed",
              indication is None and int(status) == 15, (indication, status))

        # While snmpsim delays its answer the request waits as one
        # transaction of the agent.
        engine = SnmpEngine()
        pending = getCmd(engine, CommunityData("public", mpModel=1), target(port, 8),
                         ContextData(), ObjectType(ObjectIdentity(SLOW + ".1.5.0")))
        answers = []
        waiter = threading.Thread(target=lambda: answers.append(next(pending)))
        waiter.start()
        time.sleep(1)
        during = walk(port, "public", TRANSACTIONS, False)
        waiter.join()
        check("vlTransactionTable has one row while a request waits on snmpsim",
              isinstance(during, list) and len(during) == 1
              and during[0][0].startswith(TRANSACTIONS + ".1.2.") and during[0][2] == "160",
              during)
        check("the delayed request is answered",
              answers and answers[0][1] == 0 and bytes(answers[0][3][0][1]) == b"slowhost",
              answers)
        idle = walk(port, "public", TRANSACTIONS, False)
        check("vlTransactionTable is empty when idle", idle == [], idle)

        upstream.__exit__(None, None, None)
        upstream = None
        started_at = time.time()
        indication, status, vbs = get(port, "public", LOCAL + ".1.5.0", timeout=6)
        took = time.time() - started_at
        check("with snmpsim stopped a GET gives genErr after the time-out",
              status == GEN_ERR and took >= 1.5, (indication, status, took))
        indication, status, vbs = getnext(port, "public", LOCAL, timeout=6)
        check("with snmpsim stopped a GETNEXT passes the subtree",
              indication is None and status == 0 and vbs
              and not vbs[0][0].startswith(LOCAL + "."), (indication, status, vbs))

        _, _, err = stop(agent)
        check("no proxy error at shut-down", "We're screwed" not in err, err)
        check("the traces show the proxy lines with their communities masked",
              "final args: 4 = ****" in err and "= public" not in err
              and "-c public" not in err, err)
        agent.cleanup()
        agent = None
    finally:
        if agent is not None:
            agent.cleanup()
        if upstream is not None:
            upstream.__exit__(None, None, None)
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
