"""Notifications of the real orvand through its target, notification and
filter tables: on 127.0.0.1, free ports and temporary configuration and
persistent directories, with pysnmp's manager and message types.

Usage: orvand_notify_test.py ORVAND GROUP, GROUP one of "road" (rows from
directives reach their receivers in their forms), "filters" (profiles and
filters set over SNMP), "sets" (the tables' SET rules), "sinks" (the
trap-sink rows) or "persistence". Exit 0 when every check passed, 1 on a
failure, 77 without pysnmp.
"""

import os
import shutil
import json
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from orvand_test import (SKIP, COLD_START, Orvand, Receiver, check, failures,  # noqa: E402
                         free_port, listening_args)

try:
    from pyasn1.codec.ber import decoder, encoder
    from pysnmp.hlapi import Integer32, ObjectIdentifier, OctetString, Unsigned32
    from pysnmp.proto import api
    from pysnmp.proto.rfc1902 import ObjectName
    from pyasn1.type.univ import Null
except ImportError as error:
    print("skipped: pysnmp not available (%s)" % error)
    sys.exit(SKIP)

signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(1))

AUTH_FAILURE = "1.3.6.1.6.3.1.1.5.5"
RECEIVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                        "notification_receiver.py")
ADDR = "1.3.6.1.6.3.12.1.2.1"
PARAMS = "1.3.6.1.6.3.12.1.3.1"
SPIN_LOCK = "1.3.6.1.6.3.12.1.1.0"
NOTIFY = "1.3.6.1.6.3.13.1.1.1"
PROFILE = "1.3.6.1.6.3.13.1.2.1"
FILTER = "1.3.6.1.6.3.13.1.3.1"
UDP = "1.3.6.1.6.1.1"
ACCESS = ("rocommunity public 127.0.0.1\n"
          "rwcommunity private 127.0.0.1\n"
          "authtrapenable 1\n")
NO_ERROR, NO_SUCH_NAME, WRONG_TYPE, WRONG_LENGTH, WRONG_VALUE = 0, 2, 7, 8, 10
NO_CREATION, INCONSISTENT_VALUE, NOT_WRITABLE, INCONSISTENT_NAME = 11, 12, 17, 18
ACTIVE, NOT_IN_SERVICE, NOT_READY, CREATE_AND_GO, CREATE_AND_WAIT, DESTROY = 1, 2, 3, 4, 5, 6


class CommunityReceiver(Receiver):
    """The shared receiver, with each message's community added."""

    def decode(self, data, peer):
        kind, details = Receiver.decode(self, data, peer)
        version = int(api.decodeMessageVersion(data))
        module = api.protoModules[version]
        message, _ = decoder.decode(data, asn1Spec=module.Message())
        details["community"] = str(module.apiMessage.getCommunity(message))
        return kind, details


def udp_address(port):
    return "0x7f000001%04x" % port


def index(text):
    """An IMPLIED octet-string index: one sub-identifier per byte."""
    data = text.encode("latin-1") if isinstance(text, str) else text
    return ".".join(str(b) for b in data)


def request(port, kind, varbinds, community):
    """One v2c request on pysnmp's message types, without MIB look-ups (an
    index of 300 is no octet string): (error status, [(oid, value)]) or the
    text of what went wrong."""
    p = api.protoModules[api.protoVersion2c]
    pdu = p.SetRequestPDU() if kind == "set" else (
        p.GetRequestPDU() if kind == "get" else p.GetNextRequestPDU())
    p.apiPDU.setDefaults(pdu)
    p.apiPDU.setVarBinds(pdu, [(ObjectName(o), v) for o, v in varbinds])
    msg = p.Message()
    p.apiMessage.setDefaults(msg)
    p.apiMessage.setCommunity(msg, community)
    p.apiMessage.setPDU(msg, pdu)
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        for _ in range(2):
            sock.sendto(encoder.encode(msg), ("127.0.0.1", port))
            sock.settimeout(2)
            try:
                data, _ = sock.recvfrom(65536)
            except socket.timeout:
                continue
            answer, _ = decoder.decode(data, asn1Spec=p.Message())
            rpdu = p.apiMessage.getPDU(answer)
            return (int(p.apiPDU.getErrorStatus(rpdu)),
                    [(str(n), v) for n, v in p.apiPDU.getVarBinds(rpdu)])
        return "no answer"
    finally:
        sock.close()


def manager(port, *varbinds, community="private"):
    """SET of (oid, value) pairs: the error status (or the indication)."""
    got = request(port, "set", varbinds, community)
    return got if isinstance(got, str) else got[0]


def get(port, *oids, community="private"):
    """[(oid, value or None)] of a GET; values absent come back as None."""
    got = request(port, "get", [(o, Null()) for o in oids], community)
    if isinstance(got, str):
        return got
    return [(n, None if v.__class__.__name__ in ("NoSuchInstance", "NoSuchObject") else v)
            for n, v in got[1]]


def walk(port, prefix):
    rows, name = [], prefix
    while len(rows) < 500:
        got = request(port, "next", [(name, Null())], "private")
        if isinstance(got, str) or got[0] != 0:
            break
        name, value = got[1][0]
        if not name.startswith(prefix + ".") or value.__class__.__name__ == "EndOfMibView":
            break
        rows.append((name, value))
    return rows


def bad_community(port):
    """A GET with an unknown community: an authenticationFailure."""
    p = api.protoModules[api.protoVersion2c]
    pdu = p.GetRequestPDU()
    p.apiPDU.setDefaults(pdu)
    p.apiPDU.setVarBinds(pdu, [(ObjectName("1.3.6.1.2.1.1.5.0"), Null())])
    msg = p.Message()
    p.apiMessage.setDefaults(msg)
    p.apiMessage.setCommunity(msg, "wrong")
    p.apiMessage.setPDU(msg, pdu)
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.sendto(encoder.encode(msg), ("127.0.0.1", port))
    sock.close()
    time.sleep(0.2)


def start(binary, config):
    port = free_port()
    return Orvand(binary, config, listening_args(port), port=port)


def started(agent, seconds=10):
    end = time.time() + seconds
    while time.time() < end and agent.proc.poll() is None:
        if not isinstance(get(agent.port, "1.3.6.1.2.1.1.5.0", community="public"), str):
            return True
        time.sleep(0.1)
    return False


def oids_of(got, kind=None):
    return [d.get("trapoid") for k, d in got if kind is None or k == kind]


def informs(got):
    """The notification OIDs of the informs received, one per request id."""
    seen = {}
    for kind, d in got:
        if kind == "inform":
            seen.setdefault(d["reqid"], d["trapoid"])
    return list(seen.values())


def stop(agent):
    agent.proc.send_signal(signal.SIGTERM)
    return agent.finish()


# ---- rows from directives ----

def road(binary):
    v2, v1, inform, two = (CommunityReceiver(), CommunityReceiver(), CommunityReceiver(),
                           CommunityReceiver())
    lost = CommunityReceiver(acknowledge=False)
    config = ACCESS + (
        "targetParams p2c 1 2 c2secret 1 3 1\n"
        "targetParams p1 0 1 c1secret 1 3 1\n"
        "targetParams p31 3 1 someone 1 3 1\n"
        "targetParams pnr 1 2 x 1 3 3\n"
        "targetAddr a2 .1.3.6.1.6.1.1 %s 100 1 t2 p2c 3 1\n"
        "targetAddr a1 .1.3.6.1.6.1.1 %s 100 1 t1 p1 3 1\n"
        "targetAddr ai .1.3.6.1.6.1.1 %s 100 3 ti p2c 3 1\n"
        "targetAddr atwo .1.3.6.1.6.1.1 %s 100 1 \"x tt\" p2c 3 1\n"
        "targetAddr acombo .1.3.6.1.6.1.1 %s 100 1 tc p31 3 1\n"
        "targetAddr anr .1.3.6.1.6.1.1 %s 100 1 tc pnr 3 1\n"
        "snmpNotifyTable n2 t2 1 3 1\n"
        "snmpNotifyTable n1 t1 1 3 1\n"
        "snmpNotifyTable ni ti 2 3 1\n"
        "snmpNotifyTable ntwo1 tt 1 3 1\n"
        "snmpNotifyTable ntwo2 tt 1 3 1\n"
        "snmpNotifyTable nc tc 1 3 1\n") % (
            udp_address(v2.port), udp_address(v1.port), udp_address(inform.port),
            udp_address(two.port), udp_address(lost.port), udp_address(lost.port))
    agent = start(binary, config)
    try:
        check("road: the agent answers", started(agent))
        got = v2.wait_for(lambda n: n[1].get("trapoid") == COLD_START, 5)
        check("road: a v2c row gets a TRAP2 cold start",
              oids_of(got, "trap2") == [COLD_START], "%r" % (got,))
        check("road: with the params row's community",
              all(d["community"] == "c2secret" for _, d in got), "%r" % (got,))
        got = v1.wait_for(lambda n: n[0] == "v1trap", 5)
        check("road: an MP 0 row gets an SNMPv1 Trap",
              [(k, d["generic"], d["community"]) for k, d in got] == [("v1trap", 0, "c1secret")],
              "%r" % (got,))
        got = inform.wait_for(lambda n: n[0] == "inform", 5)
        check("road: a type 2 row sends an inform (copies share its request id)",
              informs(got) == [COLD_START], "%r" % (got,))
        got = two.receive(1.5)
        check("road: one tag in two notification rows sends two",
              oids_of(got, "trap2") == [COLD_START, COLD_START], "%r" % (got,))
        got = lost.receive(1.0)
        check("road: a notReady params row sends nothing, nor an unsupported combo",
              got == [], "%r" % (got,))
        status, _, err = stop(agent)
        check("road: 3/1 params row logs the combo",
              "unsupported mpModel/secModel combo 3/1 for target acombo" in err, err)
    finally:
        agent.cleanup()
        for r in (v2, v1, inform, two, lost):
            r.close()

    # An inform is sent again past a lost copy and, acknowledged, ends, even
    # when its params row went notInService and active meanwhile.
    dropper = CommunityReceiver(acknowledge=False)
    config = ACCESS + ("targetParams pi 1 2 public 1 3 1\n"
                       "targetAddr ai .1.3.6.1.6.1.1 %s 100 5 ti pi 3 1\n"
                       "snmpNotifyTable ni ti 2 3 1\n") % udp_address(dropper.port)
    agent = start(binary, config)
    try:
        check("inform: the agent answers", started(agent))
        first = dropper.wait_for(lambda n: n[0] == "inform", 5)
        check("inform: the first copy arrives", informs(first) == [COLD_START], "%r" % (first,))
        pi = PARAMS + ".7." + index("pi")
        check("inform: params row to notInService",
              manager(agent.port, (pi, Integer32(NOT_IN_SERVICE))) == NO_ERROR)
        check("inform: and active again", manager(agent.port, (pi, Integer32(ACTIVE))) == NO_ERROR)
        bad_community(agent.port)  # a notification that reopens the session
        dropper.acknowledge = True
        got = dropper.receive(3.0)
        cold = [d for k, d in got if k == "inform" and d["trapoid"] == COLD_START]
        check("inform: retried past the dropped copy, same request id",
              len(cold) >= 1 and all(d["reqid"] == first[0][1]["reqid"] for d in cold),
              "%r" % (got,))
        later = dropper.receive(2.5)
        check("inform: acknowledged, the cold start comes no more",
              [d for k, d in later if d["trapoid"] == COLD_START] == [], "%r" % (later,))
        stop(agent)
    finally:
        agent.cleanup()
        dropper.close()
    v3_traps(binary)

    # An inform target that never answers holds a bounded number of informs.
    silent = CommunityReceiver(acknowledge=False)
    agent = start(binary, ACCESS + ("targetParams pi 1 2 public 1 3 1\n"
                                    "targetAddr ai .1.3.6.1.6.1.1 %s 100000 0 ti pi 3 1\n"
                                    "snmpNotifyTable ni ti 2 3 1\n") % udp_address(silent.port))
    try:
        check("silent target: the agent answers", started(agent))
        for _ in range(40):
            bad_community(agent.port)
        got = silent.receive(1.0)
        status, _, err = stop(agent)
        waiting = len(set(d["reqid"] for k, d in got if k == "inform"))
        # 32 on the session, and the cold start on the one it replaced (its
        # params row was read in the second the first session opened).
        check("silent target: at most 32 informs wait per session", 0 < waiting <= 33,
              "%d" % waiting)
        check("silent target: the rest are refused with a warning",
              "too many unanswered informs" in err, err[-300:])
    finally:
        agent.cleanup()
        silent.close()


def v3_traps(binary):
    """An SNMPv3 authNoPriv params row: pysnmp's receiver accepts the traps
    only when they authenticate as the agent's user."""
    port = free_port()
    seen = []
    # Its engine keeps a boot counter under TMPDIR: a folder of its own.
    work = tempfile.mkdtemp(prefix="orvand-notify-receiver-")
    receiver = subprocess.Popen(
        [sys.executable, RECEIVER, "--port", str(port),
         "--user", "demo:demo pass phrase:8000aaaa0401020311",
         "--user", "demo:demo pass phrase"],
        env=dict(os.environ, TMPDIR=work, HOME=work), stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    reader = threading.Thread(target=lambda: seen.extend(receiver.stdout), daemon=True)
    reader.start()
    agent = None
    try:
        # Until it listens.
        receiver.stderr.readline()
        agent = start(binary, ACCESS + (
            "exactEngineID 0x8000aaaa0401020311\n"
            "createUser demo MD5 \"demo pass phrase\"\n"
            # An inform goes under the receiver's engine, with the user's
            # key localized to it.
            "createUser -e 0x8000aaaa0401020399 demo MD5 \"demo pass phrase\"\n"
            "targetParams pv3 3 3 demo 2 3 1\n"
            "targetAddr av3 .1.3.6.1.6.1.1 %s 100 1 tv pv3 3 1\n"
            "snmpNotifyTable nv tv 1 3 1\n"
            "targetAddr av3i .1.3.6.1.6.1.1 %s 100 1 tvi pv3 3 1\n"
            "snmpNotifyTable nvi tvi 2 3 1\n") % (udp_address(port), udp_address(port)))
        check("v3: the agent answers", started(agent))
        # The inform waits for the receiver's engine, then for its time.
        deadline = time.time() + 10
        while time.time() < deadline and not any('"INFORM"' in line for line in seen):
            time.sleep(0.1)
        stop(agent)
        time.sleep(0.5)
    finally:
        if agent is not None:
            agent.cleanup()
        receiver.terminate()
        receiver.wait(timeout=10)
        reader.join(timeout=10)
        receiver.stdout.close()
        receiver.stderr.close()
        shutil.rmtree(work, ignore_errors=True)
    lines = [json.loads(line) for line in seen if line.startswith("{")]
    got = [(n["pdu"], n["security_name"], n["security_level"], n["varbinds"][1][2])
           for n in lines]
    check("v3: authNoPriv traps authenticate",
          ("TRAP2", "demo", 2, COLD_START) in got, "%r" % (got,))
    check("v3: an authNoPriv inform reaches the receiver once its engine is known",
          ("INFORM", "demo", 2, COLD_START) in got, "%r" % (got,))
    check("v3: only the engine probe goes unauthenticated",
          all(g[2] == 2 for g in got if g[1] != ""), "%r" % (got,))


    # The receiver's engine is discovered by a request like any other: one
    # that never answers holds up nothing, and its informs go with a warning.
    silent = CommunityReceiver(acknowledge=False)
    agent = start(binary, ACCESS + (
        "createUser -e 0x8000aaaa0401020399 demo MD5 \"demo pass phrase\"\n"
        "targetParams pv3 3 3 demo 2 3 1\n"
        "targetAddr av3i .1.3.6.1.6.1.1 %s 3000 1 tvi pv3 3 1\n"
        "snmpNotifyTable nvi tvi 2 3 1\n") % udp_address(silent.port))
    try:
        check("v3: a silent inform receiver holds up nothing", started(agent))
        datagrams = []
        silent.sock.settimeout(1.0)
        try:
            while True:
                datagrams.append(silent.sock.recvfrom(65536)[0])
        except socket.timeout:
            pass
        # An unauthenticated message (msgFlags 4: reportable only) and no
        # inform behind it yet.
        check("v3: only the engine probe went to it",
              len(datagrams) == 1 and b"\x04\x01\x04" in datagrams[0], "%r" % (datagrams,))
        _, _, err = stop(agent)
        check("v3: its informs go with a warning at shut-down",
              "no engine ID from the inform receiver" in err, err[-300:])
    finally:
        agent.cleanup()
        silent.close()


# ---- filters set over SNMP ----

def filters(binary):
    filtered, plain = CommunityReceiver(), CommunityReceiver()
    config = ACCESS + ("targetParams pf 1 2 public 1 3 1\n"
                       "targetParams pu 1 2 public 1 3 1\n"
                       "targetAddr af .1.3.6.1.6.1.1 %s 100 0 tf pf 3 1\n"
                       "targetAddr au .1.3.6.1.6.1.1 %s 100 0 tf pu 3 1\n"
                       "snmpNotifyTable nf tf 1 3 1\n") % (
                           udp_address(filtered.port), udp_address(plain.port))
    agent = start(binary, config)
    port = agent.port

    def filter_row(profile, subtree):
        return "%d.%s.%s" % (len(profile), index(profile), subtree)

    def fires(what):
        filtered.receive(0.3)
        plain.receive(0.3)
        bad_community(port)
        got_f = oids_of(filtered.receive(1.0))
        got_p = oids_of(plain.receive(0.5))
        return got_f, got_p

    try:
        check("filters: the agent answers", started(agent))
        check("filters: profile row for pf",
              manager(port, (PROFILE + ".1." + index("pf"), OctetString("prof")),
                      (PROFILE + ".3." + index("pf"), Integer32(CREATE_AND_GO))) == NO_ERROR)
        traps = filter_row("prof", "1.3.6.1.6.3.1.1.5")
        check("filters: including snmpTraps",
              manager(port, (FILTER + ".5." + traps, Integer32(CREATE_AND_GO))) == NO_ERROR)
        got_f, got_p = fires("include")
        check("filters: including 1.3.6.1.6.3.1.1.5 passes authenticationFailure",
              got_f == [AUTH_FAILURE], "%r" % (got_f,))
        check("filters: and the unfiltered target gets it", got_p == [AUTH_FAILURE],
              "%r" % (got_p,))
        ent = filter_row("prof", "1.3.6.1.6.3.1.1.4.3")
        check("filters: excluding snmpTrapEnterprise",
              manager(port, (FILTER + ".3." + ent, Integer32(2)),
                      (FILTER + ".5." + ent, Integer32(CREATE_AND_GO))) == NO_ERROR)
        got_f, got_p = fires("exclude")
        check("filters: an excluded snmpTrapEnterprise drops it", got_f == [], "%r" % (got_f,))
        check("filters: unfiltered target still served", got_p == [AUTH_FAILURE])
        for row in (traps, ent):
            manager(port, (FILTER + ".5." + row, Integer32(DESTROY)))
        dman = filter_row("prof", "1.3.6.1.2.1.88")
        check("filters: only 1.3.6.1.2.1.88",
              manager(port, (FILTER + ".5." + dman, Integer32(CREATE_AND_GO))) == NO_ERROR)
        got_f, got_p = fires("only 88")
        check("filters: only 1.3.6.1.2.1.88 included passes nothing", got_f == [],
              "%r" % (got_f,))
        check("filters: unfiltered target still gets it", got_p == [AUTH_FAILURE])
        manager(port, (FILTER + ".5." + dman, Integer32(DESTROY)))
        # Mask 0xff 0x7f: sub-identifier 9 (the 99 in place of 5) is a wildcard.
        wild = filter_row("prof", "1.3.6.1.6.3.1.1.99.5")
        check("filters: a 16-byte mask",
              manager(port, (FILTER + ".2." + wild, OctetString(hexValue="ff7f" + "ff" * 14)),
                      (FILTER + ".5." + wild, Integer32(CREATE_AND_GO))) == NO_ERROR)
        got = get(port, FILTER + ".2." + wild)
        check("filters: the mask reads back whole",
              not isinstance(got, str) and bytes(got[0][1]) == bytes.fromhex("ff7f" + "ff" * 14),
              "%r" % (got,))
        got_f, _ = fires("mask")
        check("filters: a masked sub-identifier is a wildcard", got_f == [AUTH_FAILURE],
              "%r" % (got_f,))
        manager(port, (FILTER + ".5." + dman, Integer32(CREATE_AND_GO)),
                (FILTER + ".5." + wild, Integer32(DESTROY)))
        check("filters: profile notInService",
              manager(port, (PROFILE + ".3." + index("pf"), Integer32(NOT_IN_SERVICE))) ==
              NO_ERROR)
        got_f, _ = fires("notInService")
        check("filters: a notInService profile filters nothing", got_f == [AUTH_FAILURE],
              "%r" % (got_f,))
        stop(agent)
    finally:
        agent.cleanup()
        filtered.close()
        plain.close()


# ---- SET rules ----

def sets(binary):
    config = ACCESS + ("targetParams ro 1 2 public 1 5 1\n"
                       "targetAddr ro .1.3.6.1.6.1.1 0x7f00000100a2 100 1 t ro 5 1\n"
                       "targetAddr perm .1.3.6.1.6.1.1 0x7f00000100a2 100 1 t ro 4 1\n")
    agent = start(binary, config)
    port = agent.port
    long33 = "x" * 33
    big = "1.300"
    cases = [
        # (what, varbinds, expected status)
        ("addr timeout on a missing row", [(ADDR + ".4." + index("none"), Integer32(5))],
         NO_SUCH_NAME),
        ("addr retry count on a missing row", [(ADDR + ".5." + index("none"), Integer32(5))],
         INCONSISTENT_NAME),
        ("addr tag list on a readOnly row", [(ADDR + ".6." + index("ro"), OctetString("a"))],
         NOT_WRITABLE),
        ("addr storage type of a readOnly row", [(ADDR + ".8." + index("ro"), Integer32(3))],
         WRONG_VALUE),
        ("addr destroy on a permanent row", [(ADDR + ".9." + index("perm"), Integer32(DESTROY))],
         INCONSISTENT_VALUE),
        ("addr destroy on a missing row", [(ADDR + ".9." + index("none"), Integer32(DESTROY))],
         NO_ERROR),
        ("addr index of 33 bytes", [(ADDR + ".9." + index(long33), Integer32(CREATE_AND_GO))],
         NO_CREATION),
        ("addr index sub-identifier 300", [(ADDR + ".9." + big, Integer32(CREATE_AND_GO))],
         NO_CREATION),
        ("addr retry count 256", [(ADDR + ".5." + index("ro"), Integer32(256))], WRONG_VALUE),
        ("addr tag list with two blanks", [(ADDR + ".6." + index("ro"), OctetString("a  b"))],
         WRONG_VALUE),
        ("addr tag list with LF", [(ADDR + ".6." + index("ro"), OctetString("a\nb"))],
         WRONG_VALUE),
        ("addr params of 33 bytes", [(ADDR + ".7." + index("ro"), OctetString(long33))],
         WRONG_LENGTH),
        ("addr timeout as a string", [(ADDR + ".4." + index("ro"), OctetString("1"))],
         WRONG_TYPE),
        ("params MP model -1", [(PARAMS + ".2." + index("ro"), Integer32(-1))],
         INCONSISTENT_VALUE),
        ("params security model 0", [(PARAMS + ".3." + index("ro"), Integer32(0))],
         WRONG_VALUE),
        ("params security model 4 unregistered", [(PARAMS + ".3." + index("ro"), Integer32(4))],
         INCONSISTENT_VALUE),
        ("params security level 4", [(PARAMS + ".5." + index("ro"), Integer32(4))],
         WRONG_VALUE),
        ("params storage of a readOnly row", [(PARAMS + ".6." + index("ro"), Integer32(3))],
         INCONSISTENT_VALUE),
        ("params name on a readOnly row", [(PARAMS + ".4." + index("ro"), OctetString("x"))],
         NOT_WRITABLE),
        ("params index with a 0 byte", [(PARAMS + ".7.97.0.98", Integer32(CREATE_AND_GO))],
         NO_CREATION),
        ("params index of 256", [(PARAMS + ".7.97.256", Integer32(CREATE_AND_GO))],
         NO_CREATION),
        ("params index with a control byte", [(PARAMS + ".7.97.10", Integer32(CREATE_AND_GO))],
         NO_CREATION),
        ("params active on a missing row", [(PARAMS + ".7." + index("none"), Integer32(ACTIVE))],
         INCONSISTENT_VALUE),
        ("notify type 3", [(NOTIFY + ".3." + index("ro"), Integer32(3))], WRONG_VALUE),
        ("notify storage 4", [(NOTIFY + ".4." + index("ro"), Integer32(4))], WRONG_VALUE),
        ("notify tag with a blank", [(NOTIFY + ".2." + index("ro"), OctetString("a b"))],
         WRONG_VALUE),
        ("notify tag on a missing row", [(NOTIFY + ".2." + index("none"), OctetString("a"))],
         NO_SUCH_NAME),
        ("notify index of 33 bytes", [(NOTIFY + ".5." + index(long33), Integer32(CREATE_AND_GO))],
         NO_CREATION),
        ("notify index of 256", [(NOTIFY + ".5.97.256", Integer32(CREATE_AND_GO))],
         INCONSISTENT_NAME),
        ("profile name of 33 bytes", [(PROFILE + ".1." + index("ro"), OctetString(long33))],
         WRONG_LENGTH),
        ("profile storage 4", [(PROFILE + ".2." + index("ro"), Integer32(4))], WRONG_VALUE),
        ("profile active on a missing row", [(PROFILE + ".3." + index("none"), Integer32(ACTIVE))],
         INCONSISTENT_VALUE),
        ("filter mask of 17 bytes", [(FILTER + ".2.1.97.1.3", OctetString("x" * 17))],
         WRONG_LENGTH),
        ("filter type 3", [(FILTER + ".3.1.97.1.3", Integer32(3))], WRONG_VALUE),
        ("filter mask on a missing row", [(FILTER + ".2.1.97.1.3", OctetString("x"))],
         INCONSISTENT_NAME),
        ("filter name of 33 bytes", [(FILTER + ".5.33." + index(long33) + ".1.3",
                                      Integer32(CREATE_AND_GO))], NO_CREATION),
        ("filter storage 4 at creation", [(FILTER + ".4.1.97.1.3", Integer32(4)),
                                          (FILTER + ".5.1.97.1.3", Integer32(CREATE_AND_GO))],
         INCONSISTENT_VALUE),
        ("spin lock, another value", [(SPIN_LOCK, Integer32(77))], INCONSISTENT_VALUE),
        ("spin lock, instance .1", [("1.3.6.1.6.3.12.1.1.1", Integer32(0))], NOT_WRITABLE),
    ]
    try:
        check("sets: the agent answers", started(agent))
        for what, varbinds, expected in cases:
            got = manager(port, *varbinds)
            check("sets: %s gives %s" % (what, expected), got == expected, "got %r" % (got,))
        # The spin lock: its value succeeds and counts up.
        lock = get(port, SPIN_LOCK)
        check("sets: spin lock at its value",
              manager(port, (SPIN_LOCK, Integer32(int(lock[0][1])))) == NO_ERROR)
        check("sets: spin lock counted up", int(get(port, SPIN_LOCK)[0][1]) == int(lock[0][1]) + 1)
        # Creation: with the columns active, alone notReady.
        full = [(ADDR + ".2." + index("c1"), ObjectIdentifier(UDP)),
                (ADDR + ".3." + index("c1"), OctetString(hexValue="7f00000100a2")),
                (ADDR + ".7." + index("c1"), OctetString("p")),
                (ADDR + ".9." + index("c1"), Integer32(CREATE_AND_GO))]
        check("sets: createAndGo with the columns", manager(port, *full) == NO_ERROR)
        check("sets: gives an active row", int(get(port, ADDR + ".9." + index("c1"))[0][1]) ==
              ACTIVE)
        check("sets: createAndGo alone",
              manager(port, (ADDR + ".9." + index("nr"), Integer32(CREATE_AND_GO))) == NO_ERROR)
        check("sets: gives a notReady row", int(get(port, ADDR + ".9." + index("nr"))[0][1]) ==
              NOT_READY)
        # A two-row SET that fails leaves nothing: in RESERVE1 ...
        got = manager(port, (ADDR + ".9." + index("y1"), Integer32(CREATE_AND_WAIT)),
                      (ADDR + ".9." + index(long33), Integer32(CREATE_AND_GO)))
        check("sets: a two-row SET failing in RESERVE1", got == NO_CREATION, "%r" % (got,))
        check("sets: leaves no row", get(port, ADDR + ".9." + index("y1"))[0][1] is None)
        # ... and in ACTION (active on the notReady row), with a change of c1.
        got = manager(port, (ADDR + ".9." + index("y2"), Integer32(CREATE_AND_WAIT)),
                      (ADDR + ".4." + index("c1"), Integer32(4242)),
                      (ADDR + ".9." + index("nr"), Integer32(ACTIVE)))
        check("sets: a two-row SET failing in ACTION", got == INCONSISTENT_VALUE, "%r" % (got,))
        check("sets: leaves no created row", get(port, ADDR + ".9." + index("y2"))[0][1] is None)
        check("sets: and the other row unchanged",
              int(get(port, ADDR + ".4." + index("c1"))[0][1]) == 1500)
        got = manager(port, (NOTIFY + ".5." + index("z1"), Integer32(CREATE_AND_GO)),
                      (NOTIFY + ".3." + index("z1"), Integer32(2)),
                      (PARAMS + ".7." + index("none"), Integer32(ACTIVE)))
        check("sets: a notify row made in a failing SET", got == INCONSISTENT_VALUE)
        check("sets: is not there", get(port, NOTIFY + ".5." + index("z1"))[0][1] is None)
        check("sets: the notReady row is left notReady",
              int(get(port, ADDR + ".9." + index("nr"))[0][1]) == NOT_READY)
        # Active profile needs a name; a filter destroy must come alone.
        manager(port, (PROFILE + ".3." + index("pp"), Integer32(CREATE_AND_WAIT)))
        check("sets: profile active without a name",
              manager(port, (PROFILE + ".1." + index("pp"), OctetString("n")),
                      (PROFILE + ".3." + index("pp"), Integer32(ACTIVE))) == INCONSISTENT_VALUE)
        row = FILTER + ".%d.1.97.1.3"
        manager(port, (row % 5, Integer32(CREATE_AND_GO)))
        check("sets: filter destroy with a mask",
              manager(port, (row % 2, OctetString("x")), (row % 5, Integer32(DESTROY))) ==
              INCONSISTENT_VALUE)
        check("sets: filter destroy alone", manager(port, (row % 5, Integer32(DESTROY))) ==
              NO_ERROR)
        stop(agent)
    finally:
        agent.cleanup()


# ---- trap sinks ----

def sinks(binary):
    v1, v2, inform = CommunityReceiver(), CommunityReceiver(), CommunityReceiver()
    config = ACCESS + ("trapsink 127.0.0.1:%d s1\n"
                       "trap2sink 127.0.0.1:%d s2\n"
                       "informsink 127.0.0.1:%d s3\n") % (v1.port, v2.port, inform.port)
    agent = start(binary, config)
    port = agent.port
    try:
        check("sinks: the agent answers", started(agent))
        got = v1.wait_for(lambda n: n[0] == "v1trap", 5)
        check("sinks: trapsink delivers a v1 trap", [k for k, _ in got] == ["v1trap"],
              "%r" % (got,))
        got = v2.wait_for(lambda n: n[0] == "trap2", 5)
        check("sinks: trap2sink delivers TRAP2 with its community",
              [(k, d["community"]) for k, d in got] == [("trap2", "s2")], "%r" % (got,))
        got = inform.wait_for(lambda n: n[0] == "inform", 5)
        check("sinks: informsink delivers an inform", informs(got) == [COLD_START],
              "%r" % (got,))
        for table, column in ((ADDR, 9), (PARAMS, 7), (NOTIFY, 5)):
            names = [n for n, _ in walk(port, "%s.%d" % (table, column))]
            check("sinks: internal0..2 in %s" % table,
                  names == ["%s.%d.%s" % (table, column, index("internal%d" % i))
                            for i in range(3)], "%r" % (names,))
        check("sinks: destroying notify row internal0",
              manager(port, (NOTIFY + ".5." + index("internal0"), Integer32(DESTROY))) == NO_ERROR)
        check("sinks: the sink's address row refuses SETs",
              manager(port, (ADDR + ".4." + index("internal1"), Integer32(5))) == NOT_WRITABLE)
        v1.receive(0.3)
        bad_community(port)
        check("sinks: a destroyed notify row silences its sink", v1.receive(1.0) == [])
        agent.proc.send_signal(signal.SIGHUP)
        time.sleep(1.0)
        for table, column in ((ADDR, 9), (PARAMS, 7), (NOTIFY, 5), (ADDR, 3), (PARAMS, 4)):
            rows = walk(port, "%s.%d" % (table, column))
            check("sinks: after SIGHUP one row per sink in %s.%d" % (table, column),
                  len(rows) == 3, "%r" % (rows,))
        v2.receive(0.3)
        bad_community(port)
        check("sinks: after SIGHUP the trap2sink gets one copy",
              oids_of(v2.receive(1.0)) == [AUTH_FAILURE])
        status, _, err = stop(agent)
        check("sinks: SIGTERM ends cleanly", status == 0, err)
    finally:
        agent.cleanup()
        for r in (v1, v2, inform):
            r.close()

    many = "".join("trap2sink 127.0.0.1:9 c\n" for _ in range(1025))
    agent = start(binary, many)
    try:
        time.sleep(3)
        status, _, err = stop(agent)
        check("sinks: the 1025th is refused",
              "Can't register new trap destination: max limit reached: 1024" in err, err[-500:])
    finally:
        agent.cleanup()


# ---- persistence ----

def search_path(home):
    persist = os.path.join(home, "persist")
    return {"SNMPCONFPATH": "%s;%s" % (home, persist), "SNMP_PERSISTENT_DIR": persist}


def persistence(binary):
    config = ACCESS + ("snmpNotifyTable conf tagc 1 3 1\n"
                       "targetParams vol 1 2 v 1 2 1\n")
    # Without -C, and the persistent folder on the search path: it is read
    # after the configuration.
    home = tempfile.mkdtemp(prefix="orvand-notify-")
    os.mkdir(os.path.join(home, "persist"), 0o700)
    with open(os.path.join(home, "orvand.conf"), "w") as f:
        f.write(config)
    port = free_port()
    args = ["-f", "-Le", "udp:127.0.0.1:%d" % port]
    agent = Orvand(binary, "", args, port=port, extra_env=search_path(home))
    name200 = b"n\xc8"
    rows = {
        ADDR + ".2." + index(name200): ObjectIdentifier(UDP),
        ADDR + ".3." + index(name200): OctetString(hexValue="7f00000100a2"),
        ADDR + ".6." + index(name200): OctetString("one two\tthree"),
        ADDR + ".7." + index(name200): OctetString('p "q'),
        PARAMS + ".2." + index('p "q'): Integer32(1),
        PARAMS + ".3." + index('p "q'): Integer32(2),
        PARAMS + ".4." + index('p "q'): OctetString('a "b c'),
        PARAMS + ".5." + index('p "q'): Integer32(1),
        NOTIFY + ".2." + index(name200): OctetString("one"),
        PROFILE + ".1." + index('p "q'): OctetString("prof"),
        FILTER + ".2.4.%s.1.3.6" % index("prof"): OctetString(hexValue="ff" * 16),
    }
    creates = [
        [(ADDR + ".9." + index(name200), Integer32(CREATE_AND_WAIT))],
        [(PARAMS + ".7." + index('p "q'), Integer32(CREATE_AND_WAIT))],
        [(NOTIFY + ".5." + index(name200), Integer32(CREATE_AND_WAIT))],
        [(PROFILE + ".3." + index('p "q'), Integer32(CREATE_AND_WAIT))],
        [(FILTER + ".5.4.%s.1.3.6" % index("prof"), Integer32(CREATE_AND_WAIT))],
    ]
    evil = "a\nrocommunity evil"
    evil_columns = [ADDR + ".6." + index(name200), ADDR + ".7." + index(name200),
                    PARAMS + ".4." + index('p "q'), NOTIFY + ".2." + index(name200)]
    try:
        check("persistence: the agent answers", started(agent))
        for c in creates:
            check("persistence: create %s" % c[0][0], manager(agent.port, *c) == NO_ERROR)
        for name, value in rows.items():
            got = manager(agent.port, (name, value))
            check("persistence: set %s" % name, got == NO_ERROR, "%r" % (got,))
        for name in evil_columns:
            got = manager(agent.port, (name, OctetString(evil)))
            check("persistence: a line break in %s gives wrongValue" % name, got == WRONG_VALUE,
                  "%r" % (got,))
        check("persistence: the configured row changed by SET",
              manager(agent.port, (NOTIFY + ".2." + index("conf"), OctetString("changed"))) ==
              NO_ERROR)
        before = dict((n, get(agent.port, n)[0][1]) for n in rows)
        before_conf = get(agent.port, NOTIFY + ".2." + index("conf"))[0][1]
        status, _, err = stop(agent)
        check("persistence: SIGTERM ends cleanly", status == 0, err)
        path = os.path.join(home, "persist", "orvand.conf")
        text = open(path).read() if os.path.exists(path) else ""
        check("persistence: the file is mode 0600",
              os.path.exists(path) and stat.S_IMODE(os.stat(path).st_mode) == 0o600)
        check("persistence: no line starts rocommunity",
              not any(line.startswith("rocommunity") for line in text.splitlines()), text)
        for line_start in ("targetAddr 0x6ec8 .1.3.6.1.6.1.1 0x7f00000100a2 1500 3 ",
                      "targetParams \"p \\\"q\" 1 2 \"a \\\"b c\" 1 3 2",
                      "snmpNotifyTable  0x6ec8 \"one\" 1 3 2",
                      "snmpNotifyFilterTable .4.112.114.111.102.1.3.6 2:0x" + "ff" * 16):
            check("persistence: a line %s" % line_start, line_start in text, text)
        check("persistence: no volatile row", "targetParams vol" not in text, text)
        # Restart over the same persistent folder.
        again = Orvand(binary, "", args, port=port, extra_env=search_path(home))
        try:
            check("persistence: the agent answers again", started(again))
            after = dict((n, get(port, n)[0][1]) for n in rows)
            for n in rows:
                check("persistence: %s reads back equal" % n,
                      after[n] is not None and after[n].prettyPrint() == before[n].prettyPrint(),
                      "%r / %r" % (before[n], after[n]))
            for column, table in ((9, ADDR), (7, PARAMS), (5, NOTIFY)):
                key = table + ".%d." % column + index(name200 if table != PARAMS else 'p "q')
                check("persistence: %s stays notInService" % key,
                      int(get(port, key)[0][1]) == NOT_IN_SERVICE)
            check("persistence: the configured nonVolatile row keeps its SET change",
                  str(get(port, NOTIFY + ".2." + index("conf"))[0][1]) == str(before_conf))
            stop(again)
        finally:
            again.cleanup()
    finally:
        agent.cleanup()
        shutil.rmtree(home, ignore_errors=True)

    # The four restore errors of the filter table.
    lines = ("snmpNotifyFilterTable .1.97.1.3 2:0x 3:1 4:3 5:1\n"
             "snmpNotifyFilterTable .1.97.1.4\n"
             "snmpNotifyFilterTable .1.97.1.5 7:1 $\n"
             "snmpNotifyFilterTable .33.%s.1.3 2:0x $\n") % index("x" * 33)
    agent = start(binary, ACCESS + lines)
    try:
        check("restore: the agent answers", started(agent))
        check("restore: no row made", walk(agent.port, FILTER + ".5") == [])
        status, _, err = stop(agent)
        for message in ("error parsing snmpNotifyFilterTable row around column 5",
                        "error parsing snmpNotifyFilterTable row; no columns found",
                        "unknown column 7",
                        "error creating row index"):
            check("restore: %s" % message, message in err, err)
    finally:
        agent.cleanup()


# ---- the notification log ----

NLM = "1.3.6.1.2.1.92.1"
LIMIT, LOGGED, BUMPED = NLM + ".1.1.0", NLM + ".2.1.0", NLM + ".2.2.0"
LOG_ID = NLM + ".3.1.1.9"
VAR_ID = NLM + ".3.2.1.2"
DEFAULT = "7.100.101.102.97.117.108.116"


def counter(port, name):
    got = get(port, name)
    return None if isinstance(got, str) or got[0][1] is None else int(got[0][1])


def log(binary):
    v1, v2 = CommunityReceiver(), CommunityReceiver()
    config = ACCESS + ("targetParams p2 1 2 public 1 3 1\n"
                       "targetParams p1 0 1 public 1 3 1\n"
                       "targetAddr a2 .1.3.6.1.6.1.1 %s 100 0 t p2 3 1\n"
                       "targetAddr a1 .1.3.6.1.6.1.1 %s 100 0 t p1 3 1\n"
                       "snmpNotifyTable n t 1 3 1\n") % (udp_address(v2.port),
                                                         udp_address(v1.port))
    agent = start(binary, config)
    port = agent.port
    try:
        check("log: the agent answers", started(agent))
        v2.wait_for(lambda n: n[0] == "trap2", 3)
        check("log: a cold start to two forms is logged once per form",
              counter(port, LOGGED) == 2, "%r" % (get(port, LOGGED),))
        ids = [(n, str(v)) for n, v in walk(port, LOG_ID)]
        check("log: each entry has the notification ID",
              ids == [(LOG_ID + "." + DEFAULT + ".%d" % i, COLD_START) for i in (1, 2)],
              "%r" % (ids,))
        names = [str(v) for n, v in walk(port, VAR_ID) if n.startswith(VAR_ID + "." + DEFAULT +
                                                                         ".2.")]
        check("log: variable rows of the SNMPv2 form, none for snmpTrapOID.0",
              names and names[0] == "1.3.6.1.2.1.1.3.0" and
              "1.3.6.1.6.3.1.1.4.1.0" not in names, "%r" % (names,))
        types = [int(v) for n, v in walk(port, NLM + ".3.2.1.3")]
        check("log: typed variable rows", types and types[0] == 3, "%r" % (types,))
        v2_only = "1.3.6.1.6.3.12.1.2.1.9." + index("a1")
        check("log: the v1 target goes", manager(port, (v2_only, Integer32(DESTROY))) == NO_ERROR)
        check("log: limit 3", manager(port, (LIMIT, Unsigned32(3))) == NO_ERROR)
        for _ in range(2):
            bad_community(port)
        time.sleep(0.3)
        check("log: four logged", counter(port, LOGGED) == 4, "%r" % (counter(port, LOGGED),))
        check("log: limit 3, four logged: one bumped", counter(port, BUMPED) == 1)
        check("log: three entries kept", len(walk(port, LOG_ID)) == 3)
        check("log: limit 0", manager(port, (LIMIT, Unsigned32(0))) == NO_ERROR)
        check("log: limit 0 empties the log", walk(port, LOG_ID) == [] and
              walk(port, VAR_ID) == [])
        stop(agent)
    finally:
        agent.cleanup()
        v1.close()
        v2.close()

    # A notification that went to no target is not logged: here the only
    # target's user is unknown, so the message cannot be built.
    receiver = CommunityReceiver()
    agent = start(binary, ACCESS + "targetParams pu 3 3 nobody 2 3 1\n"
                  "targetAddr au .1.3.6.1.6.1.1 %s 100 0 t pu 3 1\n"
                  "snmpNotifyTable n t 1 3 1\n" % udp_address(receiver.port))
    try:
        check("failed send: the agent answers", started(agent))
        check("failed send: nothing arrives", receiver.receive(0.5) == [])
        check("failed send: and nothing is logged", counter(agent.port, LOGGED) == 0,
              "%r" % (get(agent.port, LOGGED),))
        stop(agent)
    finally:
        agent.cleanup()
        receiver.close()

    receiver = CommunityReceiver()
    agent = start(binary, ACCESS + "dontRetainLogs yes\n"
                  "targetParams p2 1 2 public 1 3 1\n"
                  "targetAddr a2 .1.3.6.1.6.1.1 %s 100 0 t p2 3 1\n"
                  "snmpNotifyTable n t 1 3 1\n" % udp_address(receiver.port))
    try:
        check("dontRetainLogs: the agent answers", started(agent))
        got = receiver.wait_for(lambda n: n[0] == "trap2", 3)
        check("dontRetainLogs: the cold start is sent", oids_of(got) == [COLD_START])
        check("dontRetainLogs: and not logged", counter(agent.port, LOGGED) == 0)
        stop(agent)
    finally:
        agent.cleanup()
        receiver.close()


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    binary, group = os.path.abspath(sys.argv[1]), sys.argv[2]
    groups = {"road": road, "filters": filters, "sets": sets, "sinks": sinks,
              "persistence": persistence, "log": log}
    groups[group](binary)
    if failures:
        print("%d check(s) failed: %s" % (len(failures), ", ".join(failures)))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
