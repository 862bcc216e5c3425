"""galvesh and quenlark end to end.

pysnmp's notification receiver (tests/interop/notification_receiver.py)
takes the SNMPv1 Trap, the SNMPv2c Trap and Inform and the SNMPv3
authNoPriv/MD5 Trap and Inform; Wireshark's dissector reads the same
notifications from a recording socket. A scripted responder answers an
inform with an error status, and hostile receivers flood the sender with
answers that are no answer. The argument errors end the run before
anything reaches the socket that stands as the receiver."""

import socket
import sys
import time

import scripted_agent as sa
import tools_testlib
from tools_testlib import Receiver, Recorder, target, tshark_fields

V2 = ["-v", "2c", "-c", "public"]
COLD_START = "1.3.6.1.6.3.1.1.5.1"
SYS_UPTIME = "1.3.6.1.2.1.1.3.0"
TRAP_OID = "1.3.6.1.6.3.1.1.4.1.0"
SYS_NAME = "1.3.6.1.2.1.1.5.0"
SENDER_ENGINE = "8000000001020304"
PHRASE = "maplesyrup"
V3_MD5 = ["-v", "3", "-l", "authNoPriv", "-a", "MD5", "-A", PHRASE]


def uptime_ticks():
    with open("/proc/uptime") as f:
        return int(float(f.read().split()[0]) * 100)


def host_address():
    """The local address a v1 trap names when AGENT-ADDRESS is empty: the
    first IPv4 address of the host's name."""
    return socket.gethostbyname(socket.gethostname())


def receiver_checks(tools, c):
    with Receiver("--user", "alice:%s:%s" % (PHRASE, SENDER_ENGINE),
                  "--user", "bob:" + PHRASE) as rcv:
        host = target(rcv.port)
        seen = 0

        def next_record(what, r):
            nonlocal seen
            records = rcv.wait(seen + 1)
            got = records[seen] if len(records) > seen else None
            seen = len(records)
            if got is None:
                c.expect(what, False, "nothing received; " + repr(r))
            return got

        r = tools.run("galvesh", *V2, host, "", COLD_START, "sysName.0", "s", "host1")
        now = uptime_ticks()
        got = next_record("v2c trap received", r)
        if got:
            vbs = got["varbinds"]
            c.expect("v2c trap: TRAP2, community, sysUpTime.0, snmpTrapOID.0, sysName.0",
                     r.rc == 0 and r.err == "" and got["pdu"] == "TRAP2"
                     and got["version"] == "2c" and got["security_name"] == "public"
                     and [v[0] for v in vbs] == [SYS_UPTIME, TRAP_OID, SYS_NAME]
                     and vbs[0][1] == "TimeTicks" and abs(vbs[0][2] - now) <= 100
                     and vbs[1][1:] == ["ObjectIdentifier", COLD_START]
                     and vbs[2][1:] == ["OctetString", "host1"], repr(r) + repr(got))

        # The v1 fields as given, then the defaults of the empty texts.
        for args, expect in (
                (["", "127.0.0.2", "6", "17", "1234"],
                 {"enterprise": "1.3.6.1.4.1.3.1.1", "agent_addr": "127.0.0.2",
                  "generic": 6, "specific": 17, "time_stamp": 1234}),
                (["1.3.6.1.4.1.99999", "", "coldStart", "0x", ""],
                 {"enterprise": "1.3.6.1.4.1.99999", "agent_addr": host_address(),
                  "generic": 0, "specific": 0, "time_stamp": None})):
            r = tools.run("galvesh", "-v", "1", "-c", "public", host, *args,
                          "sysName.0", "s", "v1host")
            now = uptime_ticks()
            got = next_record("v1 trap %r received" % args, r)
            if got:
                fields = {k: got.get(k) for k in expect}
                stamp = fields.pop("time_stamp")
                want = dict(expect)
                want_stamp = want.pop("time_stamp")
                c.expect("v1 trap %r: enterprise, agent-addr, generic, specific, time-stamp" % args,
                         r.rc == 0 and got["pdu"] == "TRAP" and fields == want
                         and (stamp == want_stamp if want_stamp is not None
                              else abs(stamp - now) <= 100)
                         and got["varbinds"] == [[SYS_NAME, "OctetString", "v1host"]],
                         repr(r) + repr(got))

        for tool, extra in (("galvesh", ["-Ci"]), ("quenlark", [])):
            r = tools.run(tool, *V2, *extra, "-r", "1", "-t", "3", host, "", COLD_START)
            got = next_record("%s inform received" % tool, r)
            c.expect("%s %s: inform acknowledged, exit 0" % (tool, " ".join(extra)),
                     r.rc == 0 and r.err == "" and got is not None and got["pdu"] == "INFORM"
                     and [v[0] for v in got["varbinds"]] == [SYS_UPTIME, TRAP_OID], repr(r))

        # The sender of a v3 trap is the authoritative engine: boots 1, and
        # its time the uptime in seconds.
        r = tools.run("galvesh", *V3_MD5, "-u", "alice", "-e", "0x" + SENDER_ENGINE, host, "",
                      "SNMPv2-MIB::coldStart")
        now = uptime_ticks() // 100
        got = next_record("v3 trap received", r)
        c.expect("v3 authNoPriv trap: authenticated, engine boots 1, time in seconds",
                 r.rc == 0 and got is not None and got["pdu"] == "TRAP2"
                 and got["security_name"] == "alice" and got["security_level"] == 2
                 and got["engine_id"] == SENDER_ENGINE and got["boots"] == 1
                 and abs(got["time"] - now) <= 2, repr(r) + repr(got))

        # An inform without -e learns the receiver's engine first.
        r = tools.run("quenlark", *V3_MD5, "-u", "bob", "-r", "1", "-t", "3", host, "",
                      COLD_START)
        got = next_record("v3 inform received", r)
        c.expect("v3 inform: the receiver's engine discovered, acknowledged",
                 r.rc == 0 and r.err == "" and got is not None and got["pdu"] == "INFORM"
                 and got["security_level"] == 2 and got["engine_id"] == "8000aaaa0401020399",
                 repr(r) + repr(got))

        r = tools.run("quenlark", "-v", "1", "-c", "public", host, "", "", "0", "0", "")
        c.expect("quenlark -v 1 refused",
                 r.rc == 1 and r.err == "Cannot send INFORM as SNMPv1 PDU\n"
                 and len(rcv.wait(seen + 1, 1.0)) == seen, repr(r))


def wireshark_checks(tools, c):
    with Recorder() as rec:
        host = target(rec.port)
        r1 = tools.run("galvesh", *V2, host, "", COLD_START, "sysName.0", "s", "host1")
        r2 = tools.run("galvesh", "-v", "1", "-c", "public", host, "", "127.0.0.2", "6", "17",
                       "1234")
        r3 = tools.run("galvesh", *V3_MD5, "-u", "alice", "-e", "0x" + SENDER_ENGINE, host, "",
                       COLD_START)
        # Without -e the sender names an engine ID of its own.
        r4 = tools.run("galvesh", "-v", "3", "-u", "carol", "-l", "noAuthNoPriv", host, "",
                       COLD_START)
        now = uptime_ticks() // 100
        deadline = time.time() + 3
        while len(rec.datagrams) < 4 and time.time() < deadline:
            time.sleep(0.05)
    rows = tshark_fields(rec.datagrams, [
        "snmp.community", "snmp.name", "snmp.value.oid", "snmp.value.octets", "snmp.enterprise",
        "snmp.agent_addr", "snmp.generic_trap", "snmp.specific_trap", "snmp.time_stamp",
        "snmp.msgAuthoritativeEngineID", "snmp.msgAuthoritativeEngineBoots",
        "snmp.msgAuthoritativeEngineTime"])
    if rows is None:
        print("tshark not installed: its checks are not made")
        return
    ok = [r.rc for r in (r1, r2, r3, r4)] == [0, 0, 0, 0] and len(rows) == 4
    c.expect("tshark dissects the four notifications without a fault",
             ok and not any(row["malformed"] for row in rows), repr(rows))
    if not ok:
        return
    v2, v1, v3, own = rows
    c.expect("tshark: v2c trap community and bindings in order",
             v2["snmp.community"] == "public"
             and v2["snmp.name"] == ",".join([SYS_UPTIME, TRAP_OID, SYS_NAME])
             and v2["snmp.value.oid"] == COLD_START
             and v2["snmp.value.octets"] in ("host1", "686f737431"), repr(v2))
    c.expect("tshark: v1 trap fields",
             (v1["snmp.enterprise"], v1["snmp.agent_addr"], v1["snmp.generic_trap"],
              v1["snmp.specific_trap"], v1["snmp.time_stamp"])
             == ("1.3.6.1.4.1.3.1.1", "127.0.0.2", "6", "17", "1234"), repr(v1))
    c.expect("tshark: v3 trap boots 1, time the uptime in seconds",
             v3["snmp.msgAuthoritativeEngineBoots"] == "1"
             and abs(int(v3["snmp.msgAuthoritativeEngineTime"] or -99) - now) <= 2, repr(v3))
    engine = own["snmp.msgAuthoritativeEngineID"].replace(":", "")
    c.expect("tshark: v3 trap without -e: an engine ID of its own, boots 1",
             5 <= len(engine) // 2 <= 32 and engine != SENDER_ENGINE
             and own["snmp.msgAuthoritativeEngineBoots"] == "1"
             and abs(int(own["snmp.msgAuthoritativeEngineTime"] or -99) - now) <= 2, repr(own))


def answer_checks(tools, c):
    inform = V2 + ["-r", "0", "-t", "1"]
    # Nothing listens: the library's time-out text under quenlark's name.
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        closed = target(probe.getsockname()[1])
    r = tools.run("quenlark", *inform, closed, "", COLD_START)
    c.expect("unanswered inform: quenlark's time-out, exit 1",
             r.rc == 1 and r.err == "quenlark: Timeout\n" and r.out == "", repr(r))

    for errstat, errindex, report in (
            (5, 1, "Error in packet.\nReason: (genError) A general failure occured\n"
                   "Failed object: .1.3.6.1.2.1.1.3.0\n\n"),
            # An index past the bindings names no object.
            (5, 40, "Error in packet.\nReason: (genError) A general failure occured\n"
                    "Failed object: \n")):
        with sa.ScriptedAgent(lambda q: sa.Reply(
                [(o, t, v) for o, t, v in q.varbinds], errstat=errstat,
                errindex=errindex)) as agent:
            r = tools.run("quenlark", *inform, "-On", target(agent.port), "", COLD_START)
            c.expect("inform answered errstat %d index %d: reported, exit 2" % (errstat, errindex),
                     r.rc == 2 and r.err == report and len(agent.requests) == 1, repr(r))

    # Hostile receivers: a flood of answers that match nothing the sender
    # asked (another request ID, a datagram that is no message) must not
    # hold it past its time-out.
    def flood(data):
        try:
            request = sa.decode_request(data)
        except (ValueError, IndexError):
            return None
        wrong = sa.Request(request.version, request.community, request.command,
                           request.reqid + 1, 0, 0, request.varbinds)
        return [sa.encode_reply(wrong, sa.Reply(request.varbinds))] * 200 + [b"\x30\x84junk"]
    with Recorder(flood) as rec:
        start = time.time()
        r = tools.run("quenlark", *V2, "-r", "1", "-t", "1", target(rec.port), "", COLD_START)
        took = time.time() - start
        c.expect("flood of answers to other requests: time-out within its bound",
                 r.rc == 1 and r.err.startswith("quenlark: Timeout")
                 and len(rec.datagrams) == 2
                 and took < 6, repr(r) + " %.1f s" % took)


def argument_checks(tools, c):
    quiet = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    quiet.bind(("127.0.0.1", 0))
    quiet.setblocking(False)
    host = target(quiet.getsockname()[1])
    v1 = ["-v", "1", "-c", "public", host]
    v2 = V2 + [host]
    usage = "USAGE: galvesh [OPTIONS] AGENT TRAP-PARAMETERS\n\n"
    # (arguments, the text standard error starts with, usage follows)
    for args, text, with_usage in (
            (v1, "No enterprise oid\n", True),
            (v1 + ["zzqq.9"], "zzqq.9: ", True),
            (v1 + [""], "Missing agent parameter\n", True),
            (v1 + ["", "no-such-host.invalid"], "unknown host: no-such-host.invalid\n", False),
            (v1 + ["", ""], "Missing generic-trap parameter\n", True),
            (v1 + ["", "", "6"], "Missing specific-trap parameter\n", True),
            (v1 + ["", "", "6", "1"], "Missing uptime parameter\n", True),
            (v1 + ["", "", "6", "1", "", "sysName.0", "s"],
             "sysName.0: Missing type/value for variable\n", False),
            (v2, "Missing up-time parameter\n", True),
            (v2 + ["abc"], "abc: ", False),
            (v2 + ["12x"], "12x: ", False),
            (v2 + [""], "Missing trap-oid parameter\n", True),
            (v2 + ["", "zzqq.9"], "zzqq.9: ", False),
            (v2 + ["", COLD_START, "sysName.0"], "sysName.0: Missing type/value for variable\n",
             False),
            (v2 + ["", COLD_START, "zzqq.9", "s", "x"], "zzqq.9: ", False),
            (v2 + ["", COLD_START, "sysName.0", "i", "5"], "sysName.0: ", False),
            (V2 + ["-Cx", host, "", COLD_START], "Unknown flag passed to -C: x\n", False)):
        r = tools.run("galvesh", *args)
        lines_ok = r.err.startswith(text) and (usage in r.err) == with_usage
        try:
            data = quiet.recv(65536)
        except BlockingIOError:
            data = None
        c.expect("galvesh %s: %r, exit 1, nothing sent" % (" ".join(args[4:]), text),
                 r.rc == 1 and lines_ok and r.out == "" and data is None, repr(r))
    quiet.close()

    # The transport cannot open: a TCP receiver where nothing listens.
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        closed = "tcp:127.0.0.1:%d" % probe.getsockname()[1]
    for tool in ("galvesh", "quenlark"):
        r = tools.run(tool, *V2, closed, "", COLD_START)
        c.expect("%s: no session, reported under galvesh's name, exit 1" % tool,
                 r.rc == 1 and r.err.startswith("galvesh: ") and r.out == "", repr(r))

    for tool in ("galvesh", "quenlark"):
        r = tools.run(tool, "-h")
        c.expect("%s -h: its name, the -C letter and both parameter lists" % tool,
                 r.rc == 1 and r.err.startswith("USAGE: %s [OPTIONS] AGENT TRAP-PARAMETERS\n\n"
                                                % tool)
                 and r.err.endswith(
                     "  -C APPOPTS\t\tSet various application specific behaviour:\n"
                     "\t\t\t  i:  send an INFORM instead of a TRAP\n"
                     "\n  -v 1 TRAP-PARAMETERS:\n\t enterprise-oid agent trap-type "
                     "specific-type uptime [OID TYPE VALUE]...\n  or\n"
                     "  -v 2 TRAP-PARAMETERS:\n\t uptime trapoid [OID TYPE VALUE] ...\n"),
                 repr(r))
    r = tools.run("galvesh", "-Ci", "-h")
    c.expect("galvesh -Ci -h names quenlark", r.err.startswith("USAGE: quenlark "), repr(r))


def checks(opts, tools, c):
    argument_checks(tools, c)
    answer_checks(tools, c)
    wireshark_checks(tools, c)
    receiver_checks(tools, c)


if __name__ == "__main__":
    sys.exit(tools_testlib.main(checks))
