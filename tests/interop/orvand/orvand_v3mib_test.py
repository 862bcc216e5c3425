"""The VACM, context, set serial number, SNMPv3 engine, USM user, sysORTable
and snmp group objects of the real orvand, asked by pysnmp's manager as an
administrator made by createUser (MD5) and rwuser.

Usage: orvand_v3mib_test.py ORVAND GROUP, GROUP one of "vacm", "usm" or
"engine". Exit 0 when every check passed, 1 on a failure, 77 without pysnmp.
"""

import hashlib
import os
import shutil
import signal
import socket
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from orvand_test import SKIP, Receiver, check, verdict, free_port  # noqa: E402

try:
    from pysnmp.hlapi import (ContextData, ObjectIdentity, ObjectType, SnmpEngine, UsmUserData,
                              getCmd, nextCmd, setCmd, usmHMACMD5AuthProtocol, usmNoAuthProtocol,
                              usmNoPrivProtocol)
    from pysnmp.proto import rfc1905
    from pysnmp.proto.rfc1902 import Integer, ObjectIdentifier, OctetString
    from orvand_stack_test import (engine_boots, persistent_agent, result, started, stop,
                                   target, text_of, v2c)
    import hostile_common as hc
except ImportError as error:
    print("skipped: pysnmp not available (%s)" % error)
    sys.exit(SKIP)

signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(1))

ADMIN = ("createUser admin MD5 \"admin pass phrase\"\n"
         "rwuser admin\n"
         "rocommunity public 127.0.0.1\n")
NO_ACCESS, WRONG_LENGTH, WRONG_VALUE, NO_CREATION = 6, 8, 10, 11
INCONSISTENT_VALUE, NOT_WRITABLE, INCONSISTENT_NAME = 12, 17, 18
ACTIVE, NOT_IN_SERVICE, NOT_READY, CREATE_AND_GO, CREATE_AND_WAIT, DESTROY = 1, 2, 3, 4, 5, 6

VACM = "1.3.6.1.6.3.16.1"
USM_ENTRY = "1.3.6.1.6.3.15.1.2.2.1"
SYS_DESCR = "1.3.6.1.2.1.1.1.0"
SYS_UPTIME = "1.3.6.1.2.1.1.3.0"


def user(name="admin", phrase="admin pass phrase"):
    return UsmUserData(name, phrase, authProtocol=usmHMACMD5AuthProtocol,
                       privProtocol=usmNoPrivProtocol)


ADMIN_USER = user()


def name_index(text):
    return "%d.%s" % (len(text), ".".join(str(b) for b in text.encode()))


def get(port, auth, *oids):
    return result(getCmd(SnmpEngine(), auth, target(port), ContextData(),
                         *[ObjectType(ObjectIdentity(o)) for o in oids]))


def set_vbs(port, auth, *pairs):
    return result(setCmd(SnmpEngine(), auth, target(port), ContextData(),
                         *[ObjectType(ObjectIdentity(o), v) for o, v in pairs]))


def raw_set_status(port, community, oid_text, number):
    """The error status of a v2c SET of one INTEGER, sent as built: pysnmp's
    manager would refuse a value its MIB says is out of range."""
    from pyasn1.codec.ber import decoder, encoder
    from pysnmp.proto.api import v2c as api
    pdu = api.SetRequestPDU()
    api.apiPDU.setDefaults(pdu)
    api.apiPDU.setRequestID(pdu, 77)
    api.apiPDU.setVarBinds(pdu, [(tuple(int(x) for x in oid_text.split(".")),
                                  api.Integer(number))])
    msg = api.Message()
    api.apiMessage.setDefaults(msg)
    api.apiMessage.setCommunity(msg, community)
    api.apiMessage.setPDU(msg, pdu)
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as sock:
        sock.settimeout(2)
        sock.sendto(encoder.encode(msg), ("127.0.0.1", port))
        try:
            answer, _ = decoder.decode(sock.recv(65536), asn1Spec=api.Message())
        except socket.timeout:
            return None
    return int(api.apiPDU.getErrorStatus(api.apiMessage.getPDU(answer)))


def value(port, oid, auth=ADMIN_USER):
    _, status, vbs = get(port, auth, oid)
    return vbs[0][1] if status == 0 and vbs else None


def is_missing(v):
    return v is not None and v.tagSet in (rfc1905.noSuchInstance.tagSet,
                                          rfc1905.noSuchObject.tagSet)


def subtree(port, prefix, auth=ADMIN_USER):
    """[(oid, prettyPrint)] under the prefix."""
    rows = []
    for ind, status, _, vbs in nextCmd(SnmpEngine(), auth, target(port), ContextData(),
                                       ObjectType(ObjectIdentity(prefix)),
                                       lexicographicMode=False):
        if ind or status:
            return "error %s %s" % (ind, status)
        rows.extend((str(n), v.prettyPrint()) for n, v in vbs)
        if len(rows) > 400:
            return "runaway walk"
    return rows


class Agent:
    """orvand on a home of its own that outlives restarts."""

    def __init__(self, binary, config, persistent=""):
        self.binary, self.config = binary, config
        self.home = tempfile.mkdtemp(prefix="orvand-v3mib-")
        self.port = free_port()
        os.makedirs(os.path.join(self.home, "persist"), 0o700)
        with open(os.path.join(self.home, "orvand.conf"), "w") as f:
            f.write(config)
        if persistent:
            with open(os.path.join(self.home, "persist", "orvand.conf"), "w") as f:
                f.write(persistent)
        self.agent = None

    def start(self):
        self.agent = persistent_agent(self.binary, self.home, "", self.port)
        ok = started(self.agent)
        check("agent listening", ok)
        return ok

    def stop(self):
        status, _, err = stop(self.agent)
        self.agent.cleanup()
        self.agent = None
        return err

    def persistent(self):
        with open(os.path.join(self.home, "persist", "orvand.conf")) as f:
            return f.read()

    def close(self):
        if self.agent is not None:
            self.agent.cleanup()
        shutil.rmtree(self.home, ignore_errors=True)


# ---- VACM ----

def group_col(column, model, name):
    return "%s.2.1.%d.%d.%s" % (VACM, column, model, name_index(name))


def view_col(column, name, subtree_oid):
    parts = subtree_oid.split(".")
    return "%s.5.2.1.%d.%s.%d.%s" % (VACM, column, name_index(name), len(parts), subtree_oid)


def access_col(column, group, context, model, level):
    return "%s.4.1.%d.%s.%s.%d.%d" % (VACM, column, name_index(group), name_index(context),
                                       model, level)


def vacm(binary):
    a = Agent(binary, ADMIN + "createUser reader MD5 \"reader pass phrase\"\n"
              "group rgroup usm reader\n"
              "access rgroup \"\" usm auth exact rview none none\n"
              "view rview included .1.3.6.1.2.1.1.1\n")
    try:
        if not a.start():
            return
        p = a.port
        status_oid = group_col(5, 3, "bob")
        _, s, _ = set_vbs(p, ADMIN_USER, (status_oid, Integer(CREATE_AND_WAIT)))
        check("createAndWait of vacmSecurityToGroupStatus.3.3.98.111.98", s == 0, s)
        check("  reads notReady", value(p, status_oid) == NOT_READY, value(p, status_oid))
        _, s, _ = set_vbs(p, ADMIN_USER, (group_col(3, 3, "bob"), OctetString("g1")))
        check("  vacmGroupName g1 makes it notInService",
              s == 0 and value(p, status_oid) == NOT_IN_SERVICE, value(p, status_oid))
        _, s, _ = set_vbs(p, ADMIN_USER, (status_oid, Integer(ACTIVE)))
        check("  active makes it active", s == 0 and value(p, status_oid) == ACTIVE, s)

        carol = group_col(5, 3, "carol")
        _, s, _ = set_vbs(p, ADMIN_USER, (carol, Integer(CREATE_AND_GO)))
        check("createAndGo without a group name: inconsistentValue, no row",
              s == INCONSISTENT_VALUE and is_missing(value(p, carol)), s)

        # Two-varbind SETs that fail in RESERVE1 (a bad status), RESERVE2
        # (a group name on a row that does not exist) and ACTION (a row that
        # may not become active), each with a change to a writable column.
        fails = {
            "RESERVE1": (group_col(5, 3, "bob"), Integer(7)),
            "RESERVE2": (group_col(3, 3, "nobody"), OctetString("x")),
            "ACTION": (group_col(5, 3, "zed"), Integer(CREATE_AND_GO)),
        }
        set_vbs(p, ADMIN_USER, (view_col(6, "v1", "1.3.6.1"), Integer(CREATE_AND_GO)))
        set_vbs(p, ADMIN_USER, (access_col(9, "g1", "", 3, 2), Integer(CREATE_AND_GO)))
        changes = {
            "vacmGroupName": (group_col(3, 3, "bob"), OctetString("other")),
            "vacmSecurityToGroupStorageType": (group_col(4, 3, "bob"), Integer(2)),
            "vacmSecurityToGroupStatus": (group_col(5, 3, "bob"), Integer(NOT_IN_SERVICE)),
            "new group row": (group_col(5, 3, "dave"), Integer(CREATE_AND_WAIT)),
            "vacmAccessContextMatch": (access_col(4, "g1", "", 3, 2), Integer(2)),
            "vacmAccessReadViewName": (access_col(5, "g1", "", 3, 2), OctetString("v1")),
            "vacmAccessWriteViewName": (access_col(6, "g1", "", 3, 2), OctetString("v1")),
            "vacmAccessNotifyViewName": (access_col(7, "g1", "", 3, 2), OctetString("v1")),
            "vacmAccessStatus": (access_col(9, "g1", "", 3, 2), Integer(NOT_IN_SERVICE)),
            "vacmViewTreeFamilyMask": (view_col(3, "v1", "1.3.6.1"), OctetString(b"\xf0")),
            "vacmViewTreeFamilyType": (view_col(4, "v1", "1.3.6.1"), Integer(2)),
            "vacmViewTreeFamilyStorageType": (view_col(5, "v1", "1.3.6.1"), Integer(2)),
            "vacmViewTreeFamilyStatus": (view_col(6, "v1", "1.3.6.1"), Integer(NOT_IN_SERVICE)),
        }
        before = [r for r in subtree(p, VACM) if not r[0].startswith(VACM + ".5.1")]
        for phase, failing in fails.items():
            for what, change in changes.items():
                _, s, _ = set_vbs(p, ADMIN_USER, change, failing)
                after = [r for r in subtree(p, VACM) if not r[0].startswith(VACM + ".5.1")]
                check("%s with a failure in %s: refused, every row as before" % (what, phase),
                      s != 0 and after == before, "status %s" % s)

        _, s, _ = set_vbs(p, ADMIN_USER, (group_col(5, 3, "reader"), Integer(DESTROY)))
        check("destroy of a directive's row: wrongValue", s == WRONG_VALUE, s)
        mask = view_col(3, "v1", "1.3.6.1")
        _, s, _ = set_vbs(p, ADMIN_USER, (mask, OctetString(b"\xff" * 17)))
        check("a 17-byte mask: wrongLength", s == WRONG_LENGTH, s)
        _, s, _ = set_vbs(p, ADMIN_USER, (mask, OctetString(b"\xff" * 16)))
        check("a 16-byte mask is stored",
              s == 0 and bytes(value(p, mask).asOctets()) == b"\xff" * 16, s)
        bad = "%s.5.2.1.6.%s.5.1.3.6" % (VACM, name_index("v3"))
        _, s, _ = set_vbs(p, ADMIN_USER, (bad, Integer(CREATE_AND_GO)))
        check("a view index with a wrong subtree length: refused",
              s == INCONSISTENT_NAME and is_missing(value(p, bad)), s)

        lock = VACM + ".5.1.0"
        current = int(value(p, lock))
        _, s, _ = set_vbs(p, ADMIN_USER, (lock, Integer(current)))
        check("vacmViewSpinLock: the current value is taken and moves it on",
              s == 0 and int(value(p, lock)) == current + 1, s)
        _, s, _ = set_vbs(p, ADMIN_USER, (lock, Integer(current)))
        check("vacmViewSpinLock: the old value is inconsistentValue", s == INCONSISTENT_VALUE, s)

        # A view family made over SNMP changes what a user reads.
        reader = user("reader", "reader pass phrase")
        check("reader: sysDescr in its view", not is_missing(value(p, SYS_DESCR, reader)))
        check("reader: sysUpTime outside it", is_missing(value(p, SYS_UPTIME, reader)))
        family = view_col(6, "rview", "1.3.6.1.2.1.1.3")
        _, s, _ = set_vbs(p, ADMIN_USER, (family, Integer(CREATE_AND_WAIT)))
        check("reader: a family not yet active changes nothing",
              s == 0 and value(p, family) == NOT_IN_SERVICE
              and is_missing(value(p, SYS_UPTIME, reader)), s)
        _, s, _ = set_vbs(p, ADMIN_USER, (family, Integer(ACTIVE)))
        check("reader: made active over SNMP, it lets sysUpTime in",
              s == 0 and not is_missing(value(p, SYS_UPTIME, reader)), s)

        # The non-volatile row comes back after a restart from its line.
        a.stop()
        stored = a.persistent()
        check("the persistent file holds the rows as vacm lines",
              "vacmGroup " in stored and "vacmView " in stored, stored)
        if a.start():
            check("after a restart: the row made over SNMP is back",
                  value(a.port, status_oid) == ACTIVE and
                  text_of(value(a.port, group_col(3, 3, "bob"))) == "g1")
            check("after a restart: the view family still lets the reader in",
                  not is_missing(value(a.port, SYS_UPTIME, reader)))
            check("vacmContextTable: one row, the empty name",
                  subtree(a.port, VACM + ".1") == [(VACM + ".1.1.1.0", "")],
                  subtree(a.port, VACM + ".1"))
            _, s, _ = set_vbs(a.port, ADMIN_USER, (VACM + ".1.1.1.0", OctetString("x")))
            check("vacmContextTable refuses SET", s == NOT_WRITABLE, s)
    finally:
        a.close()

    serial = "1.3.6.1.6.3.1.1.6.1.0"
    a = Agent(binary, ADMIN, "setserialno 41\n")
    try:
        if a.start():
            p = a.port
            check("setserialno 41: snmpSetSerialNo reads 42", value(p, serial) == 42,
                  value(p, serial))
            _, s, _ = set_vbs(p, ADMIN_USER, (serial, Integer(42)))
            check("SET 42 succeeds, then it reads 43", s == 0 and value(p, serial) == 43, s)
            _, s, _ = set_vbs(p, ADMIN_USER, (serial, Integer(42)))
            check("SET 42 again: inconsistentValue(12)", s == INCONSISTENT_VALUE, s)
    finally:
        a.close()


# ---- USM users ----

def usm_col(column, engine, name):
    return "%s.%d.%d.%s.%s" % (USM_ENTRY, column, len(engine),
                               ".".join(str(b) for b in engine), name_index(name))


def key_change(old_key, new_key):
    """RFC 3414 section 5: random, then MD5(old key, random) XOR new key."""
    random = os.urandom(16)
    digest = hashlib.md5(old_key + random).digest()
    return random + bytes(d ^ n for d, n in zip(digest, new_key))


def usm(binary):
    # u2 may write without authentication too: the Own columns still want
    # the user authenticated.
    config = (ADMIN + "createUser u1 MD5 \"u1 pass phrase\"\nrwuser u1\nrwuser u2 noauth\n"
              "com2sec u2 127.0.0.1 u2comm\ngroup u2v2 v2c u2\n"
              "view everything included .1\n"
              "access u2v2 \"\" any noauth exact everything everything none\n")
    a = Agent(binary, config)
    try:
        if not a.start():
            return
        p = a.port
        engine = engine_boots(p)[0]
        check("engine ID discovered", engine is not None)
        if engine is None:
            return
        status = usm_col(13, engine, "u2")
        _, s, _ = set_vbs(p, ADMIN_USER, (status, Integer(CREATE_AND_WAIT)))
        check("u2: createAndWait", s == 0 and value(p, status) == NOT_READY, s)
        _, s, _ = set_vbs(p, ADMIN_USER,
                          (usm_col(4, engine, "u2"), ObjectIdentifier(usm_col(3, engine, "u1"))))
        check("u2: cloned from u1", s == 0 and value(p, status) == NOT_IN_SERVICE, s)
        _, s, _ = set_vbs(p, ADMIN_USER, (status, Integer(ACTIVE)))
        check("u2: active", s == 0 and value(p, status) == ACTIVE, s)
        u2_old = user("u2", "u1 pass phrase")
        ind, s, _ = get(p, u2_old, SYS_UPTIME)
        check("u2 authenticates with u1's pass phrase", ind is None and s == 0, "%s %s" % (ind, s))
        check("usmUserCloneFrom reads 0.0", str(value(p, usm_col(4, engine, "u2"))) == "0.0")
        check("the key changes read empty",
              all(bytes(value(p, usm_col(c, engine, "u2")).asOctets()) == b""
                  for c in (6, 7, 9, 10)))

        old_key = hc.localized_key("u1 pass phrase", engine)
        new_key = hc.localized_key("u2 new pass phrase", engine)
        change = usm_col(6, engine, "u2")
        _, s, _ = set_vbs(p, ADMIN_USER, (change, OctetString(key_change(old_key, new_key)[:31])))
        check("a 31-byte key change: wrongLength", s == WRONG_LENGTH, s)
        _, s, _ = set_vbs(p, ADMIN_USER, (change, OctetString(key_change(old_key, new_key))))
        check("a key change computed here: taken", s == 0, s)
        ind, s, _ = get(p, user("u2", "u2 new pass phrase"), SYS_UPTIME)
        check("  the new pass phrase lets u2 in", ind is None and s == 0, "%s %s" % (ind, s))
        ind, _, _ = get(p, u2_old, SYS_UPTIME)
        check("  the old one keeps it out", ind is not None, ind)

        # The Own column: the user itself, authenticated through USM.
        newer = hc.localized_key("u2 newest pass phrase", engine)
        own = usm_col(7, engine, "u2")
        _, s, _ = set_vbs(p, user("u1", "u1 pass phrase"),
                          (own, OctetString(key_change(new_key, newer))))
        check("Own key change of u2 from u1: noAccess", s == NO_ACCESS, s)
        _, s, _ = set_vbs(p, v2c("u2comm"), (own, OctetString(key_change(new_key, newer))))
        check("Own key change of u2 from a v2c community mapped to u2: noAccess",
              s == NO_ACCESS, s)
        _, s, _ = set_vbs(p, UsmUserData("u2", authProtocol=usmNoAuthProtocol),
                          (own, OctetString(key_change(new_key, newer))))
        check("Own key change of u2 from u2 without authentication: noAccess",
              s == NO_ACCESS, s)
        ind, s, _ = get(p, user("u2", "u2 new pass phrase"), SYS_UPTIME)
        check("  none of them changed the key", ind is None and s == 0, "%s %s" % (ind, s))
        _, s, _ = set_vbs(p, user("u2", "u2 new pass phrase"),
                          (own, OctetString(key_change(new_key, newer))))
        check("Own key change of u2 from u2: taken", s == 0, s)
        ind, s, _ = get(p, user("u2", "u2 newest pass phrase"), SYS_UPTIME)
        check("  and u2 reads with its newest pass phrase", ind is None and s == 0,
              "%s %s" % (ind, s))

        _, s, _ = set_vbs(p, ADMIN_USER,
                          (usm_col(13, b"\x01\x02\x03\x04", "u3"), Integer(CREATE_AND_GO)))
        check("a 4-byte engine ID: noCreation", s == NO_CREATION, s)

        a.stop()
        if a.start():
            ind, s, _ = get(a.port, user("u2", "u2 newest pass phrase"), SYS_UPTIME)
            check("after a restart: the active nonVolatile u2 still authenticates",
                  ind is None and s == 0, "%s %s" % (ind, s))
    finally:
        a.close()


# ---- engine, sysORTable and the snmp group ----

def engine(binary):
    a = Agent(binary, ADMIN + "rwcommunity private 127.0.0.1\n")
    try:
        if not a.start():
            return
        p = a.port
        discovered, boots = engine_boots(p)
        ident = value(p, "1.3.6.1.6.3.10.2.1.1.0")
        check("snmpEngineID.0 is the engine ID discovery reports",
              ident is not None and bytes(ident.asOctets()) == discovered)
        check("snmpEngineMaxMessageSize.0 is 1500",
              value(p, "1.3.6.1.6.3.10.2.1.4.0") == 1500)
        first_boots = int(value(p, "1.3.6.1.6.3.10.2.1.2.0"))
        unknown = "1.3.6.1.6.3.15.1.1.3.0"
        before = int(value(p, unknown))
        get(p, user("nobody", "no pass phrase"), SYS_UPTIME)
        check("an unknown user raises usmStatsUnknownUserNames.0",
              int(value(p, unknown)) > before)
        rows = subtree(p, "1.3.6.1.6.3.10.2.1")
        check("GETNEXT of 1.3.6.1.6.3.10.2.1 gives snmpEngineID.0",
              isinstance(rows, list) and rows and rows[0][0] == "1.3.6.1.6.3.10.2.1.1.0")

        descrs = [v for n, v in subtree(p, "1.3.6.1.2.1.1.9.1.3")]
        for d in ("View-based Access Control Model for SNMP.",
                  "The MIB module for SNMPv2 entities"):
            check("sysORTable lists \"%s\"" % d, d in descrs, descrs)
        check("The MIB module for SNMPv2 entities: once",
              descrs.count("The MIB module for SNMPv2 entities") == 1)
        uptime = int(value(p, SYS_UPTIME))
        times = [int(v) for n, v in subtree(p, "1.3.6.1.2.1.1.9.1.4")]
        check("every sysORUpTime at most sysUpTime", times and max(times) <= uptime, times)

        gets = "1.3.6.1.2.1.11.15.0"
        n0 = int(value(p, gets, v2c("public")))
        n1 = int(value(p, gets, v2c("public")))
        check("snmpInGetRequests.0 grows by one per GET", n1 == n0 + 1, (n0, n1))
        bad = "1.3.6.1.2.1.11.4.0"
        b0 = int(value(p, bad, v2c("public")))
        get(p, v2c("wrong"), SYS_UPTIME)
        check("snmpInBadCommunityNames.0 after a wrong community",
              int(value(p, bad, v2c("public"))) > b0)
        check("1.3.6.1.2.1.11.7.0 is noSuchObject",
              value(p, "1.3.6.1.2.1.11.7.0", v2c("public")).tagSet ==
              rfc1905.noSuchObject.tagSet)
        enable = "1.3.6.1.2.1.11.30.0"
        s = raw_set_status(p, b"private", enable, 3)
        check("snmpEnableAuthenTraps.0 = 3: wrongValue", s == WRONG_VALUE, s)
        _, s, _ = set_vbs(p, ADMIN_USER, (enable, Integer(1)))
        check("snmpEnableAuthenTraps.0 = 1: taken", s == 0, s)
        a.stop()
        check("  written as pauthtrapenable 1 at the store",
              "pauthtrapenable 1\n" in a.persistent(), a.persistent())
        if a.start():
            check("snmpEngineBoots.0 grows by one per restart",
                  int(value(a.port, "1.3.6.1.6.3.10.2.1.2.0")) == first_boots + 1)
    finally:
        a.close()

    # Configured, it is not writable; enabled, a wrong community reaches a
    # notification receiver as authenticationFailure.
    receiver = Receiver()
    a = Agent(binary, ADMIN + "authtrapenable 1\ntrap2sink 127.0.0.1:%d public\n"
              % receiver.port)
    try:
        if a.start():
            _, s, _ = set_vbs(a.port, ADMIN_USER, ("1.3.6.1.2.1.11.30.0", Integer(2)))
            check("with authtrapenable configured: notWritable", s == NOT_WRITABLE, s)
            receiver.receive(1.0)
            get(a.port, v2c("wrong"), SYS_UPTIME)
            got = receiver.receive(2.0)
            check("a wrong community: authenticationFailure at the receiver",
                  any(k == "trap2" and d.get("trapoid") == "1.3.6.1.6.3.1.1.5.5"
                      for k, d in got), got)
    finally:
        a.close()
        receiver.close()


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    binary, group = os.path.abspath(sys.argv[1]), sys.argv[2]
    {"vacm": vacm, "usm": usm, "engine": engine}[group](binary)
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
