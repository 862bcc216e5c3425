"""The tools' command lines where no agent answers: usage and version
texts, -C letters, argument checks that end a run before anything is sent,
and option parsing that stops at the agent argument. A UDP socket stands
as the agent and must receive nothing."""

import socket
import sys

import tools_testlib
from tools_testlib import target

C_HEAD = "  -C APPOPTS\t\tSet various application specific behaviours:\n"
FIX = ["\t\t\t  f:  do not fix errors and retry the request\n"]
USAGES = {
    "wexmor": (" OID [OID]...\n\n", FIX),
    "tovremen": (" OID [OID]...\n\n", FIX),
    "norrith": (" OID TYPE VALUE [OID TYPE VALUE]...\n\n", [
        "\t\t\t  q:  don't print results on success\n",
        "\n  TYPE: one of i, u, t, a, o, s, x, d, b\n",
        "\ti: INTEGER, u: unsigned INTEGER, t: TIMETICKS, a: IPADDRESS\n",
        "\to: OBJID, s: STRING, x: HEX STRING, d: DECIMAL STRING, b: BITS\n",
        "\tU: unsigned int64, I: signed int64, F: float, D: double\n"]),
    "rendovar": (" [OID]\n\n", [
        "\t\t\t  p:  print the number of variables found\n",
        "\t\t\t  i:  include given OID in the search range\n",
        "\t\t\t  I:  don't include the given OID, even if no results are returned\n",
        "\t\t\t  c:  do not check returned OIDs are increasing\n",
        "\t\t\t  t:  Display wall-clock time to complete the walk\n",
        "\t\t\t  T:  Display wall-clock time to complete each request\n",
        "\t\t\t  E {OID}:  End the walk at the specified OID\n"]),
    "pendralo": (" [OID]\n\n", [
        "\t\t\t  c:       do not check returned OIDs are increasing\n",
        "\t\t\t  i:       include given OIDs in the search range\n",
        "\t\t\t  n<NUM>:  set non-repeaters to <NUM>\n",
        "\t\t\t  p:       print the number of variables found\n",
        "\t\t\t  r<NUM>:  set max-repeaters to <NUM>\n"]),
    "ambrisk": (" OID [OID]...\n\n", [
        "\t\t\t  n<NUM>:  set non-repeaters to <NUM>\n",
        "\t\t\t  r<NUM>:  set max-repeaters to <NUM>\n"]),
}


def is_usage(tool, err, lead=""):
    """err is lead followed by the tool's usage text."""
    synopsis, lines = USAGES[tool]
    return (err.startswith(lead + "USAGE: %s [OPTIONS] AGENT%s" % (tool, synopsis))
            and "OPTIONS:\n" in err and err.endswith(C_HEAD + "".join(lines)))


def checks(opts, tools, c):
    quiet = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    quiet.bind(("127.0.0.1", 0))
    quiet.setblocking(False)
    agent = target(quiet.getsockname()[1])
    # For the runs that do send (and time out).
    silent = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    silent.bind(("127.0.0.1", 0))
    busy = target(silent.getsockname()[1])
    v2 = ["-v", "2c", "-c", "public", "-r", "0", "-t", "0.3"]

    for tool in USAGES:
        for flag in ("-h", "--help"):
            r = tools.run(tool, flag)
            c.expect("%s %s prints the usage, exit 1" % (tool, flag),
                     r.rc == 1 and is_usage(tool, r.err) and r.out == "", repr(r))
        r = tools.run(tool, "-V")
        c.expect("%s -V prints the version, exit 0" % tool,
                 r.rc == 0 and r.err.startswith("VARLUNE version: ") and r.out == "", repr(r))
        r = tools.run(tool, *v2, "-Cfx", agent, "sysDescr.0")
        letter = "x" if tool in ("wexmor", "tovremen") else "f"
        c.expect("%s -C with an unknown letter" % tool,
                 r.rc == 1 and r.err == "Unknown flag passed to -C: %s\n" % letter, repr(r))
        r = tools.run(tool, *v2)
        c.expect("%s without an agent" % tool,
                 r.rc == 1 and is_usage(tool, r.err, "No hostname specified.\n"), repr(r))

    # A session that cannot open: a TCP agent address where nothing listens.
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind(("127.0.0.1", 0))
        closed = "tcp:127.0.0.1:%d" % probe.getsockname()[1]
    for tool in USAGES:
        extra = ["sysContact.0", "s", "x"] if tool == "norrith" else ["sysDescr.0"]
        r = tools.run(tool, *v2, closed, *extra)
        c.expect("%s: the session does not open" % tool,
                 r.rc == 1 and r.err.startswith(tool + ": ") and r.out == "", repr(r))

    # -Cf is a toggle: twice is as if not given (the retry happens). The
    # letters are read one by one, so -Cff and -Cf -Cf are the same.
    for tool in ("wexmor", "tovremen"):
        r = tools.run(tool, *v2, agent)
        c.expect("%s without an OID" % tool,
                 r.rc == 1 and is_usage(tool, r.err, "Missing object name\n"), repr(r))
        r = tools.run(tool, *v2, agent, *(["sysDescr.0"] * 129))
        c.expect("%s refuses 129 OIDs" % tool,
                 r.rc == 1 and is_usage(tool, r.err, "Too many object identifiers specified. "
                                        "Only 128 allowed in one request.\n"), repr(r))
        r = tools.run(tool, *v2, agent, "sysDescr.0", "noSuchThing.0", "sysName.0",
                      "also.not.there")
        c.expect("%s reports every bad OID and sends nothing" % tool,
                 r.rc == 1 and r.err.count("noSuchThing.0: ") == 1
                 and r.err.count("also.not.there: ") == 1 and r.out == "", repr(r))
        # The BSD rule: options end at AGENT, so "-Cf" after it is an OID text.
        r = tools.run(tool, *v2, agent, "-Cf")
        c.expect("%s takes an option after AGENT as an OID" % tool,
                 r.rc == 1 and r.err.startswith("-Cf: "), repr(r))

    # pendralo and ambrisk read a number right after n and r.
    for tool in ("pendralo", "ambrisk"):
        for bad in ("-Cr", "-Cn", "-Crx", "-Cr 5"):
            r = tools.run(tool, *v2, bad, agent, "sysDescr.0")
            c.expect("%s %r prints the usage" % (tool, bad),
                     r.rc == 1 and is_usage(tool, r.err), repr(r))
        r = tools.run(tool, *v2, "-Cr5x", agent, "sysDescr.0")
        c.expect("%s -Cr5x: x is read as a letter" % tool,
                 r.rc == 1 and r.err == "Unknown flag passed to -C: x\n", repr(r))
        # A blank after the number ends the -C text: x is not read.
        r = tools.run(tool, *v2, "-Cr5 x", "-Cn0x1", busy, "sysDescr.0")
        c.expect("%s: a blank after the number ends the -C text" % tool,
                 r.rc == 1 and "Unknown flag" not in r.err and "Timeout" in r.err, repr(r))

    r = tools.run("ambrisk", *v2, "-Cn2", agent, "sysDescr.0")
    c.expect("ambrisk with fewer OIDs than non-repeaters",
             r.rc == 1 and r.err == "ambrisk: need more objects than 2\n", repr(r))
    r = tools.run("ambrisk", *v2, "-Cn0x2", agent, "sysDescr.0")
    c.expect("ambrisk reads a hexadecimal count",
             r.rc == 1 and r.err == "ambrisk: need more objects than 2\n", repr(r))
    r = tools.run("ambrisk", *v2, "-Cn010", agent, "sysDescr.0")
    c.expect("ambrisk reads an octal count",
             r.rc == 1 and r.err == "ambrisk: need more objects than 8\n", repr(r))

    for tool in ("rendovar", "pendralo"):
        r = tools.run(tool, *v2, agent, "no.such.root")
        c.expect("%s with a root that does not parse" % tool,
                 r.rc == 1 and r.err.startswith("no.such.root: ") and "Timeout" not in r.err,
                 repr(r))
    # A walk takes one OID: an option given after it is not walked as a
    # second root (nor is a second OID).
    for tool in ("rendovar", "pendralo"):
        for extra in (["-Cc", ".1.3.6.1.2.1.1"], [".1.3.6.1.2.1.1", "sysName"]):
            r = tools.run(tool, *v2, agent, *extra)
            c.expect("%s %s: one OID only" % (tool, " ".join(extra)),
                     r.rc == 1 and r.out == ""
                     and is_usage(tool, r.err, "%s: extra argument: %s\n" % (tool, extra[1])),
                     repr(r))
    r = tools.run("rendovar", *v2, "-CE", "no.such.end", agent, "system")
    c.expect("rendovar with an end OID that does not parse",
             r.rc == 1 and r.err.startswith("no.such.end: ") and "Timeout" not in r.err, repr(r))

    # norrith's argument checks, before any network activity.
    cases = [
        ([], "Missing object name\n", True),
        (["sysContact.0"], "sysContact.0: Needs type and value\n", False),
        (["sysContact.0", "s"], "sysContact.0: Needs value\n", False),
        (["sysContact.0", "s", "a", "sysName.0"], "sysName.0: Needs type and value\n", False),
        (["sysContact.0", "s", "a", "sysName.0", "s"], "sysName.0: Needs value\n", False),
        (["sysContact.0", "c", "1"], "sysContact.0: Bad object type: c\n", False),
        (["sysContact.0", "C", "1"], "sysContact.0: Bad object type: C\n", False),
        (["sysContact.0", "n", "1"], "sysContact.0: Bad object type: n\n", False),
        (["sysContact.0", "string", "a", "sysName.0", "z", "1"],
         "sysName.0: Bad object type: z\n", False),
        (["sysContact.0", "", "1"], "sysContact.0: Bad object type: \n", False),
        (["sysContact.0", "s", "x"] * 128 + ["sysName.0"],
         "Too many assignments specified. Only 128 allowed in one request.\n", True),
    ]
    for args, message, usage in cases:
        r = tools.run("norrith", *v2, agent, *args)
        ok = r.rc == 1 and (is_usage("norrith", r.err, message) if usage else r.err == message)
        c.expect("norrith %s" % message.strip(), ok, repr(r))
    # A number past its type's range is refused before anything is sent,
    # never sent as the saturated or wrapped value the C conversions give.
    past = [("i", "99999999999"), ("i", "2147483648"), ("i", "-2147483649"),
            ("u", "4294967296"), ("u", "-1"), ("t", "4294967296"), ("3", "4294967296"),
            ("U", "18446744073709551616"), ("U", "-1"), ("I", "9223372036854775808"),
            ("I", "-9223372036854775809"), ("F", "1e39"), ("D", "1e999"), ("D", "-1e999")]
    for letter, value in past:
        r = tools.run("norrith", *v2, agent, "sysContact.0", letter, value)
        c.expect("norrith %s %s is out of range" % (letter, value),
                 r.rc == 1 and r.out == ""
                 and r.err == "sysContact.0: Value out of range: %s\n" % value, repr(r))
    # The values at the edges are sent (to an agent that never answers).
    edges = [("i", "2147483647"), ("i", "-2147483648"), ("u", "4294967295"), ("u", "-0"),
             ("t", "4294967295"), ("3", "0"), ("U", "18446744073709551615"),
             ("I", "9223372036854775807"), ("I", "-9223372036854775808"), ("F", "3.4e38"),
             ("D", "1.7e308"), ("D", "inf")]
    # An OID the MIB does not know: only the letter decides the type.
    triples = [w for letter, value in edges for w in (".1.3.6.1.4.1.99999.9.0", letter, value)]
    r = tools.run("norrith", *v2, busy, *triples)
    c.expect("norrith sends the values at their types' edges",
             r.rc == 1 and "out of range" not in r.err and "Timeout" in r.err, repr(r))
    r = tools.run("norrith", *v2, agent, "sysContact.0", "i", "not-a-number")
    c.expect("norrith: a value that does not convert is reported, nothing sent",
             r.rc == 1 and r.err.startswith("sysContact.0: ") and r.out == "", repr(r))

    try:
        data = quiet.recv(65536)
        c.expect("no request left for the checks that must send none", False, repr(data))
    except BlockingIOError:
        c.expect("no request left for the checks that must send none", True)
    quiet.close()
    silent.close()


if __name__ == "__main__":
    sys.exit(tools_testlib.main(checks))
