"""External programs behind orvand: pass, pass_persist, exec and sh, extend,
each driven by pysnmp's manager against the real agent on 127.0.0.1 with
scripts that the test writes into a temporary directory.

Usage: orvand_ext_test.py ORVAND GROUP, GROUP one of "pass", "pass_persist",
"exec", "extend". Exit 0 when every check passed, 1 on a failure, 77 without
pysnmp.
"""

import json
import os
import shutil
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from orvand_test import SKIP, Orvand, check, verdict, free_port  # noqa: E402

try:
    from pysnmp.hlapi import (CommunityData, ContextData, Counter32, Counter64, Gauge32,
                              Integer32, ObjectIdentity, ObjectType, OctetString, SnmpEngine,
                              TimeTicks, UdpTransportTarget, getCmd, nextCmd, setCmd)
    from pysnmp.proto import rfc1905
    from orvand_stack_test import started, stop
except ImportError as error:
    print("skipped: pysnmp not available (%s)" % error)
    sys.exit(SKIP)

signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(1))

PYTHON = "/usr/bin/python3"
NOT_WRITABLE, WRONG_TYPE, WRONG_LENGTH, NO_CREATION = 17, 7, 8, 11


def target(port, timeout=1.5, retries=1):
    return UdpTransportTarget(("127.0.0.1", port), timeout=timeout, retries=retries)


def result(gen):
    """(error indication or None, error status, [(oid, value)]); pysnmp's
    GETNEXT ends without an answer at the end of the MIB view: no varbinds."""
    try:
        indication, status, _, varbinds = next(gen)
    except StopIteration:
        return None, 0, []
    return (str(indication) if indication else None, int(status),
            [(str(name), value) for name, value in varbinds])


def get(port, *names, **kw):
    return result(getCmd(SnmpEngine(), CommunityData("public", mpModel=1), target(port, **kw),
                         ContextData(), *[ObjectType(ObjectIdentity(n)) for n in names]))


def getnext(port, name, **kw):
    return result(nextCmd(SnmpEngine(), CommunityData("public", mpModel=1), target(port, **kw),
                          ContextData(), ObjectType(ObjectIdentity(name)),
                          lexicographicMode=True))


def set_(port, name, value, **kw):
    return result(setCmd(SnmpEngine(), CommunityData("private", mpModel=1), target(port, **kw),
                         ContextData(), ObjectType(ObjectIdentity(name), value)))


def walk(port, base, limit=5000):
    rows = []
    for indication, status, _, varbinds in nextCmd(
            SnmpEngine(), CommunityData("public", mpModel=1), target(port), ContextData(),
            ObjectType(ObjectIdentity(base)), lexicographicMode=False, maxRows=limit + 1):
        if indication or status:
            return "error %s %s" % (indication, status)
        rows.extend((str(n), v) for n, v in varbinds)
    return rows


def missing(value):
    return value.tagSet in (rfc1905.noSuchInstance.tagSet, rfc1905.noSuchObject.tagSet,
                            rfc1905.endOfMibView.tagSet)


def text(value):
    return bytes(value.asOctets()).decode(errors="replace")


def said(value, words):
    """Whether a value is the string given."""
    return hasattr(value, "asOctets") and text(value) == words


def key(name):
    return tuple(int(x) for x in name.strip(".").split("."))


class Scripts:
    """A directory of the test's scripts, removed at the end."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="orvand-ext-")

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, body, mode=0o755):
        with open(self.path(name), "w") as f:
            f.write(body)
        os.chmod(self.path(name), mode)
        return self.path(name)

    def read(self, name):
        try:
            with open(self.path(name)) as f:
                return f.read()
        except OSError:
            return ""

    def cleanup(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def start_agent(config, scripts):
    """The agent on a free port; the scripts go if it cannot be started."""
    port = free_port()
    try:
        agent = start_orvand(config, port)
    except BaseException:
        scripts.cleanup()
        raise
    return agent, port


def start_orvand(config, port):
    communities = "rocommunity public 127.0.0.1\nrwcommunity private 127.0.0.1\n"
    return Orvand(os.path.abspath(sys.argv[1]), communities + config,
                  ["-f", "-Le", "-C", "-c", "orvand.conf", "udp:127.0.0.1:%d" % port],
                  port=port)


def children_of(pid):
    """(pid, state) of every process whose parent is pid."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            found.append((int(entry), fields[0]))
    return found


def settle_children(pid, seconds=4):
    """The agent's children once none is left or the time is up."""
    end = time.time() + seconds
    while True:
        left = children_of(pid)
        if not left or time.time() > end:
            return left
        time.sleep(0.2)


def finish(agent):
    code, _, err = stop(agent)
    agent.cleanup()
    check("agent ended cleanly on TERM", code == 0, err)
    return err


def has_error(err, line, text_):
    return ("orvand.conf: line %d: Error: %s" % (line, text_)) in err.splitlines()


# ---- pass ----

# One script for every pass entry: it logs its words as JSON and answers
# from replies.json, by "label mode oid", "label mode" or "mode" (the mode
# letter without its dash).
PASS_SCRIPT = """#!%s
import json, os, sys, time
here = os.path.dirname(os.path.abspath(__file__))
words = sys.argv[1:]
with open(os.path.join(here, "calls.log"), "a") as f:
    f.write(json.dumps(words) + "\\n")
label, mode, name = words[0], words[1].lstrip("-"), words[2]
with open(os.path.join(here, "replies.json")) as f:
    replies = json.load(f)
out = replies.get("%%s %%s %%s" %% (label, mode, name),
                  replies.get("%%s %%s" %% (label, mode), replies.get(mode, "")))
if out == "HANG":
    time.sleep(120)
while out == "FLOOD":
    sys.stdout.write("x" * 65536)
sys.stdout.write(out)
""" % PYTHON

A = ".1.3.6.1.4.1.2021.251"
B = ".1.3.6.1.4.1.2021.252"


def pass_group():
    s = Scripts()
    script = s.write("pass.py", PASS_SCRIPT)
    replies = {}

    def answer(**kw):
        replies.clear()
        replies.update({k.replace("_", " "): v for k, v in kw.items()})
        s.write("replies.json", json.dumps(replies), 0o644)
        s.write("calls.log", "", 0o644)

    def calls():
        return [json.loads(line) for line in s.read("calls.log").splitlines()]

    answer()
    config = ("pass -x %s %s A\n"                    # line 3
              "pass -p x %s %s A\n"                  # line 4
              "pass -p 5 foo %s A\n"                 # line 5
              "pass %s\n"                            # line 6
              "pass %s %s B # comment\n"             # line 7
              "pass -p 0x10 %s %s A ; trailing\n"    # line 8
              % (A, script, A, script, script, ".1.3.6.1.4.1.2021.253", B, script, A, script))
    agent, port = start_agent(config, s)
    try:
        check("pass: agent listening", started(agent))
        hostname = key(A) + (1,)
        inside = "%s.1" % A

        # GETNEXT before every entry: the first entry in OID order (251,
        # though 252's line came... the other way round) runs with -n and its
        # own OID.
        answer(A_n="%s\nstring\nfirst\n" % inside)
        ind, status, vbs = getnext(port, "1.3.6.1.4.1.2021.200")
        check("pass: GETNEXT before every entry answers the first entry's value",
              vbs and vbs[0][0] == inside.strip(".") and text(vbs[0][1]) == "first",
              "%s %s %r" % (ind, status, vbs))
        check("pass: it ran the first entry by OID with -n and the entry's OID",
              calls()[:1] == [["A", "-n", A]], "%r" % calls())

        # The reply grammar, one case a row: type line, value line, what
        # pysnmp receives.
        grammar = [
            ("string\n", "text\r\n", lambda v: text(v) == "text"),
            ("string\n", "text\n", lambda v: text(v) == "text"),
            ("string\n", "ends", lambda v: text(v) == "ends"),
            ("integer\n", "-42\n", lambda v: int(v) == -42),
            ("unsigned\n", "4000000000\n", lambda v: int(v) == 4000000000),
            ("counter\n", "4000000001\n", lambda v: int(v) == 4000000001),
            ("counter64\n", "18446744073709551615\n", lambda v: int(v) == 2**64 - 1),
            ("gauge\n", "7\n", lambda v: int(v) == 7),
            ("timeticks\n", "100\n", lambda v: int(v) == 100),
            ("octet\n", "61 0a 62\n", lambda v: bytes(v.asOctets()) == b"a\nb"),
            ("objectid\n", ".1.3.6.1.9\n", lambda v: str(v) == "1.3.6.1.9"),
            ("ipaddress\n", "10.1.2.3\n", lambda v: v.prettyPrint() == "10.1.2.3"),
            ("ipaddress\n", "10.1.2\n", missing),
            ("nonsense\n", "1\n", missing),
            ("string\n", "v" * 4096 + "\n", missing),
            ("string\n", "v" * 4095 + "\n", lambda v: len(v) == 4095),
        ]
        for type_line, value_line, ok in grammar:
            answer(A_g="%s\n%s%s" % (inside, type_line, value_line))
            ind, status, vbs = get(port, inside.strip("."))
            check("pass: reply %r %r" % (type_line.strip(), value_line),
                  ind is None and vbs and ok(vbs[0][1]), "%s %s %r" % (ind, status, vbs))

        # Entries are tried in OID order whatever the order of the lines.
        answer(A_n="", B_n="%s.9\ninteger\n9\n" % B)
        _, _, vbs = getnext(port, "1.3.6.1.4.1.2021.200")
        check("pass: an entry with no answer to GETNEXT hands on to the next one",
              vbs and vbs[0][0] == (B + ".9").strip(".") and int(vbs[0][1]) == 9, "%r" % vbs)
        check("pass: tried in OID order", [c[0] for c in calls()] == ["A", "B"], "%r" % calls())

        # Answers that may not answer: outside the subtree, not after the
        # request, 129 sub-identifiers, or naming another OID for a GET.
        long_oid = A + ".1" * (129 - len(key(A)))
        # The walk from the entry's OID: the one reply after A itself is
        # taken, the same reply to the next step is not.
        bad = [
            ("outside the subtree", ".1.3.6.1.2.1.1.1.0", 0),
            ("not after the request", A + ".1", 1),
            ("129 sub-identifiers", long_oid, 0),
            ("not an OID", A + ".1;x", 0),
        ]
        for what, reply, walked in bad:
            answer(A_n="%s\nstring\nbogus\n" % reply, B_n="")
            ind, status, vbs = getnext(port, inside.strip(".") + ".1")
            got = vbs[0][0] if vbs else ""
            check("pass: GETNEXT answered %s gives no answer from it" % what,
                  ind is None and (not vbs or missing(vbs[0][1]) or (
                      not said(vbs[0][1], "bogus") and key(got) > key(inside + ".1"))),
                  "%s %s %r" % (ind, status, vbs))
            rows = walk(port, A.strip("."))
            check("pass: a walk ends when answered %s" % what,
                  isinstance(rows, list) and len(rows) == walked, "%r" % rows)
        answer(A_g="%s.2\nstring\nother\n" % A)
        _, _, vbs = get(port, inside.strip("."))
        check("pass: a GET answered for another OID has no value",
              vbs and missing(vbs[0][1]), "%r" % vbs)

        # SET: the value line as words of their own, and the error words.
        cases = [("too-big", 1), ("no-such-name", 2), ("bad-value", 3), ("read-only", 4),
                 ("gen-error", 5), ("no-access", 6), ("wrong-type", 7), ("wrong-length", 8),
                 ("wrong-encoding", 9), ("wrong-value", 10), ("no-creation", 11),
                 ("inconsistent-value", 12), ("resource-unavailable", 13),
                 ("commit-failed", 14), ("undo-failed", 15), ("authorization-error", 16),
                 ("not-writable", 17), ("inconsistent-name", 18), ("DONE", 0),
                 ("Wrong-Value yes", 10), ("", NOT_WRITABLE)]
        for word, want in cases:
            answer(A_s=word + "\n" if word else "")
            ind, status, _ = set_(port, inside.strip("."), Integer32(5))
            check("pass: SET answered %r gives %d" % (word, want), status == want,
                  "%s %s" % (ind, status))

        hostile = ['"; touch F; "', "$(touch F)", "x" * 300, "a\nb", "word", ""]
        words = [("string", hostile[0]), ("string", hostile[1]), ("string", hostile[2]),
                 ("octet", "61 0a 62"), ("string", "word"), ("string", "")]
        for value, (word, sent) in zip(hostile, words):
            answer(A_s="DONE\n")
            ind, status, _ = set_(port, inside.strip("."), OctetString(value))
            sets = [c for c in calls() if c[1] == "-s"]
            check("pass: SET of %r reaches the script as %s %r, one word" % (value[:20], word,
                                                                              sent[:20]),
                  status == 0 and sets == [["A", "-s", inside, word, sent]],
                  "%s %s %r" % (ind, status, calls()))
        check("pass: no hostile value ran a command",
              not os.path.exists(s.path("F")) and not os.path.exists(agent.path("F")))

        numbers = [(Counter32(4000000000), "counter", "4000000000"),
                   (Gauge32(4000000001), "gauge", "4000000001"),
                   (TimeTicks(4000000002), "timeticks", "4000000002"),
                   (Integer32(-5), "integer", "-5")]
        for value, word, sent in numbers:
            answer(A_s="DONE\n")
            ind, status, _ = set_(port, inside.strip("."), value)
            sets = [c for c in calls() if c[1] == "-s"]
            check("pass: SET of a %s reaches the script as %s" % (word, sent),
                  status == 0 and sets == [["A", "-s", inside, word, sent]], "%r" % calls())

        refused = [("a Counter64", Counter64(5), WRONG_TYPE),
                   ("5000 bytes", OctetString("y" * 5000), WRONG_LENGTH)]
        for what, value, want in refused:
            answer(A_s="DONE\n")
            ind, status, _ = set_(port, inside.strip("."), value)
            check("pass: SET of %s answers %d and runs nothing with -s" % (what, want),
                  status == want and not [c for c in calls() if c[1] == "-s"],
                  "%s %s %r" % (ind, status, calls()))

        # A hung script: ended after the limit, the agent answers the next
        # request, and no child is left over. A flooding one is cut off.
        answer(A_g="HANG")
        began = time.time()
        ind, status, vbs = get(port, inside.strip("."), timeout=9, retries=0)
        took = time.time() - began
        check("pass: a hung script answers no value after the limit",
              ind is None and vbs and missing(vbs[0][1]) and 4 <= took < 8.5,
              "%s %r %.1f" % (ind, vbs, took))
        answer(A_s="HANG")
        began = time.time()
        ind, status, _ = set_(port, inside.strip("."), Integer32(1), timeout=9, retries=0)
        took = time.time() - began
        check("pass: a SET to a hung script answers notWritable after the limit",
              ind is None and status == NOT_WRITABLE and took < 8.5,
              "%s %s %.1f" % (ind, status, took))
        answer(A_g="FLOOD")
        began = time.time()
        ind, status, vbs = get(port, inside.strip("."), timeout=9, retries=0)
        check("pass: a flooding script answers no value",
              ind is None and vbs and missing(vbs[0][1]) and time.time() - began < 8.5,
              "%s %r" % (ind, vbs))
        answer(A_g="%s\ninteger\n3\n" % inside)
        _, _, vbs = get(port, inside.strip("."))
        check("pass: the agent answers the next request",
              vbs and not missing(vbs[0][1]) and int(vbs[0][1]) == 3, "%r" % vbs)
        left = settle_children(agent.proc.pid)
        check("pass: no child (zombie or hung script) is left", left == [], "%r" % left)
    finally:
        err = finish(agent)
        s.cleanup()
    for line, words_ in ((3, "unknown option for pass directive"),
                         (4, "priority must be an integer"), (5, "second token is not a OID"),
                         (6, "No command specified on pass line")):
        check("pass: line %d reports %r" % (line, words_), has_error(err, line, words_), err)


# ---- pass_persist ----

# A persistent program: its label is its first word; it logs every line it
# reads and its pid, and answers from replies.json by "label command oid",
# "label command" or "command". HANG sleeps, FLOOD writes without end, EXIT
# leaves without an answer.
PERSIST_SCRIPT = """#!%s
import json, os, sys, time
here = os.path.dirname(os.path.abspath(__file__))
label = sys.argv[1]
with open(os.path.join(here, "pid-" + label), "w") as f:
    f.write(str(os.getpid()))
def log(line):
    with open(os.path.join(here, "lines-" + label), "a") as f:
        f.write(json.dumps(line) + "\\n")
def answer(command, name):
    with open(os.path.join(here, "replies.json")) as f:
        replies = json.load(f)
    return replies.get("%%s %%s %%s" %% (label, command, name),
                       replies.get("%%s %%s" %% (label, command), replies.get(command, "NONE\\n")))
while True:
    line = sys.stdin.readline()
    if not line:
        break
    log(line)
    if line == "PING\\n":
        sys.stdout.write("PONG\\n")
        sys.stdout.flush()
        continue
    command = line.strip()
    name = sys.stdin.readline()
    log(name)
    if command == "set":
        log(sys.stdin.readline())
    out = answer(command, name.strip())
    if out == "HANG":
        time.sleep(120)
    elif out == "FLOOD":
        while True:
            sys.stdout.write("x" * 65536)
    elif out == "EXIT":
        sys.exit(0)
    sys.stdout.write(out.replace("LABEL", label))
    sys.stdout.flush()
""" % PYTHON


def pass_persist_group():
    s = Scripts()
    script = s.write("persist.py", PERSIST_SCRIPT)

    def answer(replies):
        s.write("replies.json", json.dumps(replies), 0o644)
        for label in "ABCD":
            s.write("lines-" + label, "", 0o644)

    def lines(label):
        return [json.loads(x) for x in s.read("lines-" + label).splitlines()]

    def pid(label):
        return int(s.read("pid-" + label) or 0)

    answer({})
    entries = {"A": A, "B": B}
    config = "".join("pass_persist %s %s %s\n" % (o, script, l) for l, o in entries.items())
    config += "pass_persist -q %s %s X\npass_persist %s\n" % (A, script, A + ".9")  # lines 5, 6
    agent, port = start_agent(config, s)
    inside = A + ".1"
    try:
        check("pass_persist: agent listening", started(agent))
        answer({"A get": "%s\nstring\nfrom A\n" % inside})
        _, _, vbs = get(port, inside.strip("."))
        check("pass_persist: GET answered", vbs and text(vbs[0][1]) == "from A", "%r" % vbs)
        check("pass_persist: PING, then get and the OID",
              lines("A") == ["PING\n", "get\n", inside + "\n"], "%r" % lines("A"))
        first = pid("A")

        answer({"A get": "NONE\n"})
        _, _, vbs = get(port, inside.strip("."))
        check("pass_persist: NONE to a GET is no value", vbs and missing(vbs[0][1]), "%r" % vbs)
        answer({"A getnext": "NONE\n", "B getnext": "%s.4\ninteger\n4\n" % B})
        _, _, vbs = getnext(port, inside.strip("."))
        check("pass_persist: NONE to a GETNEXT moves on to the next entry",
              vbs and vbs[0][0] == (B + ".4").strip(".") and int(vbs[0][1]) == 4, "%r" % vbs)
        check("pass_persist: one child all along", pid("A") == first)

        # SET: the line form, one line a value, and what the replies map to.
        settable = {"A get": "%s\nstring\nx\n" % inside}
        cases = [(OctetString("a\nb"), 'octet "61 0a 62"\n', "DONE\n", 0),
                 (OctetString('"; touch F; "'), 'string ""; touch F; ""\n', "DONE\n", 0),
                 (OctetString("z" * 300), 'string "%s"\n' % ("z" * 300), "DONE\n", 0),
                 (Counter32(4000000000), "counter 4000000000\n", "DONE\n", 0),
                 (Integer32(1), "integer 1\n", "not-writable\n", NOT_WRITABLE),
                 (Integer32(1), "integer 1\n", "wrong-value\n", 10),
                 (Integer32(1), "integer 1\n", "EXIT", NOT_WRITABLE)]
        for value, line, reply, want in cases:
            answer(dict(settable, **{"A set": reply}))
            ind, status, _ = set_(port, inside.strip("."), value)
            sent = lines("A")
            at = sent.index("set\n") if "set\n" in sent else -1
            check("pass_persist: SET %r sends %r, answered %r gives %d"
                  % (value.prettyPrint()[:12], line[:24], reply.strip(), want),
                  status == want and at >= 0 and sent[at + 1:at + 3] == [inside + "\n", line],
                  "%s %s %r" % (ind, status, sent))
        check("pass_persist: no SET value ran a command", not os.path.exists(s.path("F")))
        for what, value, want in (("a Counter64", Counter64(1), WRONG_TYPE),
                                  ("1000 bytes", OctetString("q" * 1000), WRONG_LENGTH)):
            answer(settable)
            ind, status, _ = set_(port, inside.strip("."), value)
            check("pass_persist: SET of %s answers %d and sends nothing" % (what, want),
                  status == want and "set\n" not in lines("A"), "%s %s %r" % (ind, status,
                                                                               lines("A")))

        # A hung child and a flooding one: ended after the limit, the agent
        # answers the next request with a new child.
        for mode in ("HANG", "FLOOD"):
            answer({"A get": mode})
            began = time.time()
            ind, _, vbs = get(port, inside.strip("."), timeout=9, retries=0)
            took = time.time() - began
            check("pass_persist: a %s child gives no value, in time" % mode.lower(),
                  ind is None and vbs and missing(vbs[0][1]) and took < 8.5,
                  "%s %r %.1f" % (ind, vbs, took))
            gone = pid("A")
            answer({"A get": "%s\nstring\nagain\n" % inside})
            _, _, vbs = get(port, inside.strip("."))
            check("pass_persist: after a %s child the next request is answered" % mode.lower(),
                  vbs and text(vbs[0][1]) == "again" and pid("A") != gone, "%r" % vbs)
            check("pass_persist: the %s child is gone" % mode.lower(),
                  gone > 0 and not os.path.exists("/proc/%d" % gone), "pid %d" % gone)

        # A child gone between two requests: the next one's PING fails and
        # a new child answers it at once.
        gone = pid("A")
        os.kill(gone, signal.SIGKILL)
        time.sleep(0.3)
        answer({"A get": "%s\nstring\nat once\n" % inside})
        _, _, vbs = get(port, inside.strip("."))
        check("pass_persist: a child gone between requests is started again at once",
              vbs and text(vbs[0][1]) == "at once" and pid("A") != gone, "%r" % vbs)

        # A killed child: the 10-second check notices it, the next request
        # starts another.
        killed = pid("A")
        os.kill(killed, signal.SIGKILL)
        time.sleep(11)
        answer({"A get": "%s\nstring\nrestarted\n" % inside})
        _, _, vbs = get(port, inside.strip("."))
        check("pass_persist: a killed child is started again",
              vbs and text(vbs[0][1]) == "restarted" and pid("A") != killed, "%r" % vbs)

        # A re-read that adds entries: each entry talks to its own program.
        more = dict(entries, C=".1.3.6.1.4.1.2021.256", D=".1.3.6.1.4.1.2021.253")
        with open(agent.path("orvand.conf"), "a") as f:
            f.write("".join("pass_persist %s %s %s\n" % (more[l], script, l) for l in "CD"))
        agent.proc.send_signal(signal.SIGHUP)
        time.sleep(1.5)
        answer({"get": "REQ\nstring\nLABEL\n"})
        for label, base in sorted(more.items()):
            s.write("replies.json", json.dumps({"get": "%s.1\nstring\nLABEL\n" % base}), 0o644)
            _, _, vbs = get(port, base.strip(".") + ".1")
            check("pass_persist: after the re-read %s answers from its own program" % label,
                  vbs and not missing(vbs[0][1]) and text(vbs[0][1]) == label, "%r" % vbs)
        left = [c for c in settle_children(agent.proc.pid, 1) if c[1] == "Z"]
        check("pass_persist: no zombie", left == [], "%r" % left)
    finally:
        err = finish(agent)
        s.cleanup()
    check("pass_persist: the stopped child is logged",
          "pass_persist[1]: child process stopped - closing pipe" in err.splitlines(), err)
    check("pass_persist: a bad option is reported",
          has_error(err, 5, "unknown option for pass directive"), err)
    check("pass_persist: a missing command is reported",
          has_error(err, 6, "No command specified on pass_persist line"), err)


# ---- exec and sh ----

EXT = "1.3.6.1.4.1.2021.8.1"
RELOC = "1.3.6.1.4.1.2021.50"


def ext(column, row):
    return "%s.%d.%d" % (EXT, column, row)


def exec_group():
    import subprocess
    s = Scripts()
    counter = s.write("count.sh", "#!/bin/sh\necho run >> %s\necho counted\n" % s.path("runs"))
    fix = s.write("fix.sh", '#!/bin/sh\necho "$1" >> %s\n' % s.path("fixed"))
    lines = s.write("lines.sh", "#!/bin/sh\nprintf 'l1\\nl2\\n\\nl4\\n'\n")
    rows = [  # (directive line, name, command as kept)
        ("exec echoer /bin/echo hello world", "echoer", "/bin/echo hello world"),
        ("exec failer /bin/sh -c 'echo no; exit 1'", "failer", "/bin/sh -c 'echo no"),
        ("sh semi echo one; echo two", "semi", "echo one; echo two"),
        ("exec semi2 /bin/echo one; echo two", "semi2", "/bin/echo one"),
        ("sh shfail echo bad; exit 1", "shfail", "echo bad; exit 1"),
        ("exec counter %s" % counter, "counter", counter),
    ]
    config = "".join(r[0] + "\n" for r in rows)
    config += ("execfix echoer %s table\n" % fix
               + "exec .%s reloc %s\n" % (RELOC, lines)
               + "execfix reloc %s reloc\n" % fix
               + "execfix nobody %s\n" % fix                      # line 12
               + "exec lonely\n")                                  # line 13
    agent, port = start_agent(config, s)
    try:
        check("exec: agent listening", started(agent))
        by_hand = {
            "echoer": subprocess.run(["/bin/echo", "hello", "world"], capture_output=True),
            "semi": subprocess.run(["/bin/sh", "-c", "echo one; echo two"], capture_output=True),
            "semi2": subprocess.run(["/bin/echo", "one;"], capture_output=True),
            "shfail": subprocess.run(["/bin/sh", "-c", "echo bad; exit 1"], capture_output=True),
        }
        by_hand["semi2"] = subprocess.run(["/bin/echo", "one"], capture_output=True)
        for row, (_, name, command) in enumerate(rows, 1):
            if name not in by_hand:
                continue
            want = by_hand[name]
            _, _, vbs = get(port, ext(1, row), ext(2, row), ext(3, row), ext(100, row),
                            ext(101, row), ext(102, row))
            got = [v for _, v in vbs]
            check("exec: row %d (%s) matches the command run by hand" % (row, name),
                  len(got) == 6 and int(got[0]) == row and text(got[1]) == name
                  and text(got[2]) == command and int(got[3]) == want.returncode
                  and text(got[4]) == want.stdout.decode().rstrip("\n") and int(got[5]) == 0,
                  "%r / %r" % (got, want))
        _, _, vbs = get(port, ext(3, 2), ext(100, 2))
        check("exec: an exec line stops at ';'",
              vbs and text(vbs[0][1]) == "/bin/sh -c 'echo no", "%r" % vbs)

        # A walk runs each command twice: once for the status, once for
        # the output.
        s.write("runs", "", 0o644)
        table = walk(port, EXT)
        runs = len(s.read("runs").splitlines())
        check("exec: a walk of extTable runs each command twice",
              isinstance(table, list) and runs == 2, "%d runs" % runs)
        names = [n for n, _ in table] if isinstance(table, list) else []
        check("exec: the walk is in order and whole",
              names == sorted(names, key=key) and len(names) == 7 * (len(rows) + 1), "%r" % names)

        # execfix: 1 runs the fix command, 2 does not; a row without one
        # runs nothing; a relocatable entry's fix column runs its own.
        for row, value, want in ((1, 2, ""), (2, 1, ""), (1, 1, "table\n")):
            s.write("fixed", "", 0o644)
            ind, status, _ = set_(port, ext(102, row), Integer32(value))
            check("exec: SET extErrFix.%d = %d succeeds and runs %r" % (row, value, want),
                  status == 0 and s.read("fixed") == want, "%s %s %r" % (ind, status,
                                                                         s.read("fixed")))
        ind, status, _ = set_(port, ext(102, 1), OctetString("1"))
        check("exec: a string into extErrFix is wrongType", status == WRONG_TYPE,
              "%s %s" % (ind, status))
        s.write("fixed", "", 0o644)
        ind, status, _ = set_(port, RELOC + ".102.1", Integer32(1))
        check("exec: the relocatable entry's fix column runs its own fix",
              status == 0 and s.read("fixed") == "reloc\n", "%s %s %r" % (ind, status,
                                                                           s.read("fixed")))

        # The relocatable form: output lines under column 101, empty ones
        # without a value.
        _, _, vbs = get(port, RELOC + ".2.1", RELOC + ".101.1", RELOC + ".101.2",
                        RELOC + ".101.3", RELOC + ".101.4", RELOC + ".101.5")
        got = [v for _, v in vbs]
        check("exec: relocatable name and output lines",
              len(got) == 6 and text(got[0]) == "reloc" and text(got[1]) == "l1"
              and text(got[2]) == "l2" and missing(got[3]) and text(got[4]) == "l4"
              and missing(got[5]), "%r" % got)
        lines_walk = walk(port, RELOC + ".101")
        check("exec: a walk of the relocatable output skips the empty line",
              isinstance(lines_walk, list) and [(n, text(v)) for n, v in lines_walk]
              == [(RELOC + ".101.1", "l1"), (RELOC + ".101.2", "l2"), (RELOC + ".101.4", "l4")],
              "%r" % lines_walk)

        # A re-read: the same rows, the relocatable entry registered anew.
        agent.proc.send_signal(signal.SIGHUP)
        time.sleep(1.5)
        _, _, vbs = get(port, ext(2, 1), ext(2, 7), RELOC + ".101.1")
        after = walk(port, EXT)
        check("exec: after a re-read the same rows and the relocatable entry",
              len(vbs) == 3 and text(vbs[0][1]) == "echoer" and text(vbs[1][1]) == "lonely"
              and text(vbs[2][1]) == "l1" and isinstance(after, list)
              and len(after) == len(table), "%r" % vbs)
    finally:
        err = finish(agent)
        s.cleanup()
    check("exec: a re-read registers nothing twice", "duplicate" not in err.lower(), err)
    check("exec: an unknown execfix name is reported",
          has_error(err, 12, "No exec entry registered for this exec name yet."), err)
    check("exec: a line without a command is reported",
          has_error(err, 13, "No command specified on line"), err)
    check("exec: the relocatable form warns",
          ("orvand.conf: line 10: Warning: WARNING: This output format is not valid, and is only"
           " retained for backward compatibility - Please consider using the 'extend' directive"
           " instead") in err.splitlines(), err)


# ---- extend ----

BASE = "1.3.6.1.4.1.8072.1.3.2"
OTHER = "1.3.6.1.4.1.8072.9999.2"


def idx(token):
    return "%d.%s" % (len(token), ".".join(str(ord(c)) for c in token))


def config_cell(column, token, base=BASE):
    return "%s.2.1.%d.%s" % (base, column, idx(token))


def out1(column, token, base=BASE):
    return "%s.3.1.%d.%s" % (base, column, idx(token))


def out2(token, line, base=BASE):
    return "%s.4.1.2.%s.%d" % (base, idx(token), line)


def extend_group():
    s = Scripts()
    marker = s.path("created")
    fixed = s.path("fixed")
    long_word = "w" * 600
    config = ("extend bb /bin/echo bee\n"
              "extend a /bin/echo hi there\n"
              "extend-sh ab printf 'one\\ntwo\\n'\n"
              "extend-sh many seq 1 2000\n"
              "extend long /bin/echo %s\n" % long_word
              + "extendfix fixme /bin/touch %s\n" % fixed
              + "extend .%s other /bin/echo elsewhere\n" % OTHER
              + "extend .1.3.x bad /bin/true\n"                       # line 10
              + "extend %s /bin/true\n" % ("t" * 120)                 # line 11
              + "extend a /bin/echo again\n")                         # line 12
    agent, port = start_agent(config, s)
    try:
        check("extend: agent listening", started(agent))
        _, _, vbs = get(port, out1(1, "a"), out1(2, "a"), out1(3, "a"), out1(4, "a"),
                        out1(3, "ab"), out1(2, "ab"), out2("ab", 1), out2("ab", 2), out2("ab", 3))
        got = [v for _, v in vbs]
        check("extend: Out1 and Out2 match the output",
              len(got) == 9 and text(got[0]) == "hi there" and text(got[1]) == "hi there"
              and int(got[2]) == 1 and int(got[3]) == 0 and int(got[4]) == 2
              and text(got[5]) == "one\ntwo" and text(got[6]) == "one" and text(got[7]) == "two"
              and missing(got[8]), "%r" % got)
        _, _, vbs = getnext(port, out2("ab", 2))
        check("extend: GETNEXT after the last line moves to the next entry",
              vbs and vbs[0][0] == out2("bb", 1) and text(vbs[0][1]) == "bee", "%r" % vbs)

        rows = walk(port, BASE + ".2.1.2")
        tokens = [bytes(int(x) for x in n.split(".")[len(BASE.split(".")) + 4:]).decode()
                  for n, _ in rows] if isinstance(rows, list) else rows
        check("extend: rows in token order", tokens == ["a", "ab", "bb", "long", "many",
                                                        "fixmeFix"], "%r" % tokens)
        _, _, vbs = get(port, out1(2, "long"), config_cell(3, "long"))
        check("extend: a command over 511 characters is not cut",
              vbs and text(vbs[0][1]) == long_word and text(vbs[1][1]) == long_word, "%r" % vbs)

        lines = walk(port, "%s.4.1.2.%s" % (BASE, idx("many")), limit=2100)
        check("extend: 2000 lines served whole",
              isinstance(lines, list) and len(lines) == 2000
              and [text(v) for _, v in lines] == [str(i) for i in range(1, 2001)],
              "%d" % (len(lines) if isinstance(lines, list) else -1))

        # Another base: its own four objects.
        _, _, vbs = get(port, OTHER + ".1.0", out1(1, "other", OTHER), BASE + ".1.0")
        check("extend: an entry under its own base",
              len(vbs) == 3 and int(vbs[0][1]) == 1 and text(vbs[1][1]) == "elsewhere"
              and int(vbs[2][1]) == 6, "%r" % vbs)

        # Rows come from the configuration only.
        cases = [
            ("createAndGo", [(config_cell(21, "new"), Integer32(4))], NO_CREATION),
            ("createAndWait", [(config_cell(21, "new"), Integer32(5))], NO_CREATION),
            ("createAndGo with a command",
             [(config_cell(2, "new"), OctetString("/bin/touch " + marker)),
              (config_cell(21, "new"), Integer32(4))], NO_CREATION),
            ("a configured command", [(config_cell(2, "a"), OctetString("/bin/touch " + marker))],
             NOT_WRITABLE),
            ("configured arguments", [(config_cell(3, "a"), OctetString(marker))], NOT_WRITABLE),
            ("configured input", [(config_cell(4, "a"), OctetString("x"))], NOT_WRITABLE),
            ("an exec type", [(config_cell(6, "a"), Integer32(2))], NOT_WRITABLE),
            ("a cache time below -1", [(config_cell(5, "a"), Integer32(-2))], 10),
        ]
        for what, pairs, want in cases:
            ind, status, _ = result(setCmd(SnmpEngine(), CommunityData("private", mpModel=1),
                                           target(port), ContextData(),
                                           *[ObjectType(ObjectIdentity(n), v) for n, v in pairs]))
            check("extend: SET of %s answers %d" % (what, want), status == want,
                  "%s %s" % (ind, status))
        time.sleep(0.5)
        _, _, vbs = get(port, out1(1, "new"), out1(1, "a"))
        check("extend: nothing was created or run",
              not os.path.exists(marker) and vbs and missing(vbs[0][1])
              and text(vbs[1][1]) == "hi there", "%r" % vbs)
        ind, status, _ = set_(port, config_cell(5, "a"), Integer32(30))
        _, _, vbs = get(port, config_cell(5, "a"))
        check("extend: the cache time stays writable",
              status == 0 and vbs and int(vbs[0][1]) == 30, "%s %s %r" % (ind, status, vbs))

        # extendfix: the row N + Fix runs on SET only.
        _, _, vbs = get(port, config_cell(7, "fixmeFix"))
        check("extend: extendfix makes a run-on-SET row",
              vbs and int(vbs[0][1]) == 2 and not os.path.exists(fixed), "%r" % vbs)
        ind, status, _ = set_(port, config_cell(7, "fixmeFix"), Integer32(3))
        check("extend: run type 3 runs it", status == 0 and os.path.exists(fixed),
              "%s %s" % (ind, status))

        # destroy: the row goes and the count falls.
        _, _, before = get(port, BASE + ".1.0")
        ind, status, _ = set_(port, config_cell(21, "bb"), Integer32(6))
        _, _, after = get(port, BASE + ".1.0", out1(1, "bb"), config_cell(2, "bb"))
        check("extend: destroy removes the row and lowers the count",
              status == 0 and int(before[0][1]) == 6 and int(after[0][1]) == 5
              and missing(after[1][1]) and missing(after[2][1]),
              "%s %s %r %r" % (ind, status, before, after))

        # A re-read builds the tables from the configuration again.
        with open(agent.path("orvand.conf"), "a") as f:
            f.write("extend zz /bin/echo zed\n")
        agent.proc.send_signal(signal.SIGHUP)
        time.sleep(1.5)
        _, _, vbs = get(port, BASE + ".1.0", out1(1, "zz"), out1(1, "bb"), OTHER + ".1.0")
        check("extend: after a re-read the configured rows are back, the new one with them",
              len(vbs) == 4 and int(vbs[0][1]) == 7 and text(vbs[1][1]) == "zed"
              and text(vbs[2][1]) == "bee" and int(vbs[3][1]) == 1, "%r" % vbs)
    finally:
        err = finish(agent)
        s.cleanup()
    check("extend: a bad base is reported", has_error(err, 10, "ERROR: Unrecognised OID"), err)
    check("extend: a token too long for Out2 is refused", has_error(
        err, 11, "extend name too long for its output table"), err)
    check("extend: a duplicate name is logged",
          "Failed to register extend entry 'a' - possibly duplicate name." in err.splitlines(),
          err)


GROUPS = {"pass": pass_group, "pass_persist": pass_persist_group, "exec": exec_group,
          "extend": extend_group}


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in GROUPS:
        print(__doc__)
        return 2
    GROUPS[sys.argv[2]]()
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
