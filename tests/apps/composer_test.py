"""mizzard end to end, its dialogue piped into standard input.

Against snmpsimd serving the request tools' data set (and its writecache
set for SET): a GET of two variables and its resend, a GETBULK, a SET that
is stored. Against pysnmp's notification receiver: an Inform acknowledged
and a Trap logged. Against a recording socket: the values of every type
letter as they go on the wire, and GETBULK's counts as Wireshark reads
them. The $ commands and the refused entries, as one table, reach nothing
on the network."""

import re
import socket
import sys
import time

import scripted_agent as sa
import tools_testlib
from tools_testlib import Receiver, Recorder, target, tshark_fields

V2 = ["-v", "2c", "-c"]
TYPES = "Type [i|u|s|x|d|n|o|t|a]: "
BAD_TYPE = ('bad type "q", use "i", "u", "s", "x", "d", "n", "o", "t", or "a".\n')
BULK = ("Request type is Bulk Request\nEnter a blank line to terminate the list of "
        "non-repeaters\nand to begin the repeating variables\n")


def compose(tools, args, text, timeout=60):
    """mizzard with the dialogue text on its standard input."""
    import subprocess
    p = subprocess.run([tools.path("mizzard")] + args, input=text.encode(), env=tools.env,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    return tools_testlib.Result(p.returncode, p.stdout.decode("utf-8", "replace"),
                                p.stderr.decode("utf-8", "replace"))


def answer_block(host_port, lines):
    """The printed answer of a GET-like request from the agent."""
    return [re.escape("Received Get Response from UDP: [127.0.0.1]:%d->" % host_port) + ".*",
            r"requestid 0x[0-9A-F]+ errstat 0x0 errindex 0x0"] + [re.escape(l) for l in lines]


def matches(out, patterns):
    lines = out.split("\n")
    return len(lines) == len(patterns) and all(
        re.fullmatch(p, l) for p, l in zip(patterns, lines))


def agent_checks(opts, tools, c):
    with tools_testlib.agent(opts, "tools", "rw") as agent:
        host = target(agent.port)
        two = ["SNMPv2-MIB::sysDescr.0 = STRING: Varlune tools agent",
               "SNMPv2-MIB::sysName.0 = STRING: toolhost"]
        r = compose(tools, V2 + ["tools", host], "sysDescr.0\nsysName.0\n\n\n")
        block = answer_block(agent.port, two)
        expected = ([re.escape("Variable: Variable: Variable: ") + block[0]] + block[1:] +
                    [re.escape("Variable: Resending last PDU.")] + block +
                    [re.escape("Variable: Quitting,  Goobye"), ""])
        c.expect("GET of two variables, resent on an empty line, end of input",
                 r.rc == 0 and r.err == "" and matches(r.out, expected), repr(r))

        r = compose(tools, V2 + ["tools", host],
                    "$B\nsysDescr.0\nsysName.0\n\nsysUpTime.0\n\n2\n")
        got = r.out.split("\n")
        c.expect("GETBULK: the next of each non-repeater once, of the repeater twice",
                 r.rc == 0 and r.out.startswith("Variable: " + BULK)
                 and "Now input the repeating variables" in r.out
                 and "What repeat count? Received Get Response from " in r.out
                 and [l.split(" = ")[0] for l in got if " = " in l] == [
                     "SNMPv2-MIB::sysObjectID.0", "SNMPv2-MIB::sysLocation.0",
                     "SNMPv2-MIB::sysContact.0", "SNMPv2-MIB::sysName.0"], repr(r))

        r = compose(tools, V2 + ["rw", host], "$S\nsysName.0\ns\nhello\n\n$G\nsysName.0\n\n")
        c.expect("SET of sysName.0 stored, then read back",
                 r.rc == 0 and r.out.count("SNMPv2-MIB::sysName.0 = STRING: hello\n") == 2
                 and "Type [i|u|s|x|d|n|o|t|a]: Value: " in r.out, repr(r))

        # An error answer names the failed binding.
        r = compose(tools, V2 + ["rw", "-On", host], "$S\nsysServices.0\ni\n200\n\n")
        c.expect("SET refused by the agent: the error lines on standard output",
                 r.rc == 0 and re.search(r"errstat 0xA errindex 0x1\n"
                                         r"Error in packet\.\nReason: .*\n"
                                         r"Failed object: \.1\.3\.6\.1\.2\.1\.1\.7\.0\n\n",
                                         r.out), repr(r))


def notification_checks(tools, c):
    with Receiver() as rcv:
        host = target(rcv.port)
        body = "sysUpTime.0\nt\n4242\nsnmpTrapOID.0\no\n.1.3.6.1.6.3.1.1.5.1\n\n"
        r = compose(tools, V2 + ["public", "-r", "1", "-t", "3", host], "$I\n" + body)
        r2 = compose(tools, V2 + ["public", host], "$T\n" + body)
        records = rcv.wait(2)
        binds = [["1.3.6.1.2.1.1.3.0", "TimeTicks", 4242],
                 ["1.3.6.1.6.3.1.1.4.1.0", "ObjectIdentifier", "1.3.6.1.6.3.1.1.5.1"]]
        c.expect("$I: the receiver acknowledges, Inform Acknowledged",
                 r.rc == 0 and "Request type is Inform Request\n(Are you sending to the right "
                 "port?)\n" in r.out and "Value: Variable: Inform Acknowledged\n" in r.out
                 and len(records) >= 1 and records[0]["pdu"] == "INFORM"
                 and records[0]["varbinds"] == binds, repr(r) + repr(records))
        c.expect("$T: the trap reaches the receiver, nothing awaited",
                 r2.rc == 0 and "Received" not in r2.out and len(records) == 2
                 and records[1]["pdu"] == "TRAP2" and records[1]["varbinds"] == binds,
                 repr(r2) + repr(records))


def wire_checks(tools, c):
    # Every type letter as it is sent: (type, value line, tag, content).
    values = [("i", "-5", sa.INTEGER, sa.encode_int(-5)),
              ("i", "+12abc", sa.INTEGER, sa.encode_int(12)),
              ("u", "0x10", sa.GAUGE32, b"\x10"),
              ("u", "010", sa.GAUGE32, b"\x08"),
              ("t", "4294967295", sa.TIMETICKS, b"\x00\xff\xff\xff\xff"),
              ("a", "192.0.2.7", sa.IPADDRESS, bytes([192, 0, 2, 7])),
              ("s", "twenty characters...", sa.OCTET_STRING, b"twenty characters..."),
              ("x", "0a0B ff", sa.OCTET_STRING, b"\x0a\x0b\xff"),
              ("d", "1.2.255", sa.OCTET_STRING, b"\x01\x02\xff"),
              ("n", "ignored", sa.NULL, b""),
              ("o", "1.3.6.1", sa.OID, sa.encode_oid((1, 3, 6, 1)))]
    text = "$S\n" + "".join(".1.3.6.1.4.1.99999.7.%d\n%s\n%s\n" % (n, t, v)
                            for n, (t, v, _, _) in enumerate(values)) + "\n"
    bulk = "$B\nsysDescr.0\nsysName.0\n\nsysContact.0\n\n5\n"
    with Recorder() as rec:
        args = V2 + ["public", "-r", "0", "-t", "0.5", target(rec.port)]
        r = compose(tools, args, text)
        r2 = compose(tools, args, bulk)
        deadline = time.time() + 2
        while len(rec.datagrams) < 2 and time.time() < deadline:
            time.sleep(0.05)
    sent = sa.decode_request(rec.datagrams[0]) if rec.datagrams else None
    c.expect("SET: every type letter's value on the wire",
             r.rc == 0 and "Timeout: No Response from 127.0.0.1:%d\n" % rec.port in r.out
             and sent is not None and sent.command == sa.SET
             and [(t, v) for _, t, v in sent.varbinds] == [(t, v) for _, _, t, v in values],
             repr(r) + repr(sent and sent.varbinds))
    rows = tshark_fields(rec.datagrams[1:2], ["snmp.non_repeaters", "snmp.max_repetitions",
                                              "snmp.name"])
    if rows is None:
        print("tshark not installed: its check is not made")
        return
    c.expect("GETBULK: non-repeaters 2, max-repetitions 5 (tshark)",
             r2.rc == 0 and len(rows) == 1 and not rows[0]["malformed"]
             and (rows[0]["snmp.non_repeaters"], rows[0]["snmp.max_repetitions"]) == ("2", "5")
             and rows[0]["snmp.name"] == "1.3.6.1.2.1.1.1.0,1.3.6.1.2.1.1.5.0,1.3.6.1.2.1.1.4.0",
             repr(r2) + repr(rows))


def dialogue_checks(tools, c):
    quiet = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    quiet.bind(("127.0.0.1", 0))
    quiet.setblocking(False)
    args = V2 + ["public", target(quiet.getsockname()[1])]
    v = "Variable: "
    bye, goodbye = "Quitting,  Goobye\n", "Quitting,  Goodbye\n"
    set_value = v + "Request type is Set Request\n" + v + TYPES + "Value: "
    # (input, the whole of standard output)
    for text, out in (
            ("$x\n", v + "Bad command\n" + v + bye),
            ("$D\n$d\n", v + "Turned packet dump on\n" + v + "Turned packet dump off\n" + v + bye),
            ("$qp\n$QP\n", v + "Turned quick printing on\n" + v + "Turned quick printing off\n"
             + v + bye),
            ("$Qx\n", v + v + bye),
            ("$q\n", v + goodbye),
            ("$G\n$N\n", v + "Request type is Get Request\n" + v +
             "Request type is Getnext Request\n" + v + bye),
            ("$T\n", v + "Request type is SNMPv2 Trap Request\n(Are you sending to the right "
             "port?)\n" + v + bye),
            ("\n", v + "No PDU to send.\n" + v + bye),
            ("$B\n\n\n5\n", v + BULK + v + "Now input the repeating variables\n" + v +
             "What repeat count? No PDU to send.\n" + v + bye),
            ("zzqq.9\n", v + v + bye),
            ("$S\nsysName.0\nx\nzz\n", set_value + "Bad value (need pairs of hex digits)\n"
             "Value: " + goodbye),
            ("$S\nsysName.0\nd\n300\n", set_value + "Bad value or no sub-identifier > 255\n"
             "Value: " + goodbye),
            ("$S\nsysName.0\no\n1..3\n", set_value + "Unrecognised OID value\nValue: " + goodbye),
            ("$S\nsysName.0\nq\n", v + "Request type is Set Request\n" + v + TYPES + BAD_TYPE +
             v + bye),
            ("$S\nsysName.0\n", v + "Request type is Set Request\n" + v + TYPES + goodbye),
            ("$S\nsysName.0\ns\n", set_value + goodbye)):
        r = compose(tools, args, text)
        try:
            data = quiet.recv(65536)
        except BlockingIOError:
            data = None
        c.expect("dialogue %r" % text, r.rc == 0 and r.out == out and data is None, repr(r))
    quiet.close()
    r = compose(tools, V2 + ["public", target(1)], "zzqq.9\n")
    c.expect("a refused OID is reported under its own text",
             r.err.startswith("zzqq.9: "), repr(r))

    r = tools.run("mizzard", "-h")
    c.expect("mizzard -h: usage without -C lines",
             r.rc == 1 and r.err.startswith("USAGE: mizzard [OPTIONS] AGENT\n\n")
             and "-C APPOPTS" not in r.err and "OPTIONS:\n" in r.err, repr(r))


def checks(opts, tools, c):
    dialogue_checks(tools, c)
    wire_checks(tools, c)
    notification_checks(tools, c)
    agent_checks(opts, tools, c)


if __name__ == "__main__":
    sys.exit(tools_testlib.main(checks))
