"""pomrick (USM users) and velmisk (VACM rows) against the real orvand on
127.0.0.1: what they change is judged by pysnmp logins and reads, what they
send by Wireshark's dissector on the datagrams a relay between tool and
agent passed on, and every KeyChange value by the RFC 3414 oracle of
keychange_test.py. Command lines refused locally are run against a silent
port: nothing may reach it.

Takes --tools, --mibs, --data and the orvand binary after them."""

import os
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "interop", "orvand"))
sys.path.insert(0, os.path.join(HERE, "..", "interop", "hostile"))
import tools_testlib as tl  # noqa: E402
from keychange_test import ku, kul, oracle_accepts  # noqa: E402

USM_ENTRY = "1.3.6.1.6.3.15.1.2.2.1"
VACM = "1.3.6.1.6.3.16.1"
AUTH_ACCESS = "1.3.6.1.4.1.8072.1.9.1.1"
SYS_UPTIME = "1.3.6.1.2.1.1.3.0"
ADMIN_PHRASE = "admin pass phrase"
U1_PHRASE = "u1 pass phrase"
ADMIN_ARGS = ["-v", "3", "-u", "admin", "-l", "authNoPriv", "-a", "MD5", "-A", ADMIN_PHRASE]


def name_index(text):
    return ".".join(str(n) for n in [len(text)] + list(text.encode()))


def usm_col(column, engine, name):
    return "%s.%d.%d.%s.%s" % (USM_ENTRY, column, len(engine), ".".join(str(b) for b in engine),
                               name_index(name))


class Relay:
    """A UDP relay on a free port to the agent's port: it keeps every
    datagram a tool sends and passes the agent's answers back. With no
    agent port it is a silent port that only keeps what reaches it."""

    def __init__(self, agent_port=None):
        self.agent_port = agent_port
        self.sent = []

    def __enter__(self):
        import socket
        self.front = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.front.bind(("127.0.0.1", 0))
        self.port = self.front.getsockname()[1]
        self.back = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.back.bind(("127.0.0.1", 0))
        self.stop = threading.Event()
        self.client = None

        def serve():
            import select
            while not self.stop.is_set():
                ready, _, _ = select.select([self.front, self.back], [], [], 0.05)
                for s in ready:
                    try:
                        data, peer = s.recvfrom(65536)
                    except OSError:
                        return
                    if s is self.front:
                        self.sent.append(data)
                        self.client = peer
                        if self.agent_port:
                            self.back.sendto(data, ("127.0.0.1", self.agent_port))
                    elif self.client:
                        self.front.sendto(data, self.client)
        self.thread = threading.Thread(target=serve, daemon=True)
        self.thread.start()
        return self

    def target(self):
        return "127.0.0.1:%d" % self.port

    def __exit__(self, *exc):
        self.stop.set()
        self.thread.join(timeout=5)
        self.front.close()
        self.back.close()
        return False


FIELDS = ["snmp.name", "snmp.value.octets", "snmp.value.int", "snmp.value.oid", "snmp.data"]


def set_bindings(datagrams):
    """[(name, value)] of the SET requests among the datagrams as tshark
    reads them (values: hex text of octets, int or OID text); None without
    tshark."""
    rows = tl.tshark_fields(datagrams, FIELDS)
    if rows is None:
        return None
    found = []
    for row in rows:
        if row["malformed"]:
            found.append(("malformed", row))
            continue
        # data 3 is a set-request.
        if row.get("snmp.data") != "3":
            continue
        names = [n for n in row["snmp.name"].split(",") if n]
        octets = [o for o in row["snmp.value.octets"].split(",") if o != ""]
        ints = [i for i in row["snmp.value.int"].split(",") if i != ""]
        oids = [o for o in row["snmp.value.oid"].split(",") if o]
        for n in names:
            found.append((n, {"octets": octets, "ints": ints, "oids": oids}))
    return found


def requests_of(datagrams):
    rows = tl.tshark_fields(datagrams, FIELDS)
    return None if rows is None else [r for r in rows if r.get("snmp.data") == "3"]


class World:
    """orvand (from the v3 MIB tests' Agent) with pysnmp's manager."""

    def __init__(self, opts, config):
        import orvand_v3mib_test as v3
        self.v3 = v3
        self.agent = v3.Agent(os.path.abspath(opts.rest[0]), config)

    def __enter__(self):
        if not self.agent.start():
            raise tl.AgentFailed("orvand did not come up")
        self.port = self.agent.port
        self.engine = self.v3.engine_boots(self.port)[0]
        if self.engine is None:
            raise tl.AgentFailed("no engine ID discovered")
        return self

    def __exit__(self, *exc):
        self.agent.close()
        return False

    def target(self):
        return "127.0.0.1:%d" % self.port

    def get(self, auth, oid):
        """v3.get, asked again when the agent did not answer in time (a
        loaded machine): only an answer, or a refusal, counts."""
        for _ in range(4):
            found = self.v3.get(self.port, auth, oid)
            if not (found[0] or "").startswith("No SNMP response"):
                break
        return found

    def logs_in(self, name, phrase, oid=SYS_UPTIME):
        ind, status, _ = self.get(self.v3.user(name, phrase), oid)
        return ind is None and status == 0

    def value(self, oid, name="admin", phrase=ADMIN_PHRASE):
        _, status, vbs = self.get(self.v3.user(name, phrase), oid)
        return vbs[0][1] if status == 0 and vbs else None

    def readable(self, name, phrase, prefix="1.3.6.1"):
        for _ in range(4):
            rows = self.v3.subtree(self.port, prefix, self.v3.user(name, phrase))
            if not (isinstance(rows, str) and "No SNMP response" in rows):
                break
        return [n for n, _ in rows] if isinstance(rows, list) else rows


def check_pomrick_users(opts, tools, c):
    config = (tl_admin() + "createUser u1 MD5 \"%s\"\nrwuser u1\nrwuser bob\n" % U1_PHRASE +
              "createUser u3 MD5 \"u3 pass phrase\" DES \"u3 pass phrase\"\nrwuser u3\n")
    with World(opts, config) as w, Relay(w.port) as relay:
        e = w.engine
        t = relay.target()

        def pomrick(*args, options=()):
            return tools.run("pomrick", *(ADMIN_ARGS + ["-r", "1", "-t", "3"] + list(options) +
                                          [t] + list(args)))

        r = pomrick("create", "bob", "u1")
        c.expect("create bob u1: created, stdout", r.rc == 0 and
                 r.out == "User successfully created.\n", repr(r))
        c.expect("create bob u1: bob logs in with u1's phrase", w.logs_in("bob", U1_PHRASE))
        wire = set_bindings(relay.sent)
        if wire is not None:
            by_name = dict(wire)
            status = by_name.get(usm_col(13, e, "bob"))
            clone = by_name.get(usm_col(4, e, "bob"))
            c.expect("create bob u1 on the wire: createAndGo, cloneFrom u1's usmUserSecurityName",
                     status is not None and status["ints"] == ["4"] and clone is not None and
                     clone["oids"] == [usm_col(3, e, "u1")], repr(wire))

        r = pomrick("delete", "bob")
        c.expect("delete: bob is gone", r.rc == 0 and r.out == "User successfully deleted.\n"
                 and not w.logs_in("bob", U1_PHRASE), repr(r))
        r = pomrick("create", "bob", "u1", options=["-Cw"])
        c.expect("-Cw create: created, not yet active",
                 r.rc == 0 and w.value(usm_col(13, e, "bob")) == 2 and
                 not w.logs_in("bob", U1_PHRASE), repr(r))
        r = pomrick("activate", "bob")
        c.expect("activate: bob logs in", r.rc == 0 and
                 r.out == "User successfully activated.\n" and w.logs_in("bob", U1_PHRASE),
                 repr(r))

        # Key changes: the administrator's, then bob's own, then by -Ck keys.
        changes = [
            ("passwd OLD NEW bob (admin)", ADMIN_ARGS, [U1_PHRASE, "bob pass phrase 2", "bob"],
             6, U1_PHRASE, "bob pass phrase 2"),
            ("-u bob passwd NEW NEWER (Own)",
             ["-v", "3", "-u", "bob", "-l", "authNoPriv", "-a", "MD5", "-A", "bob pass phrase 2"],
             ["bob pass phrase 2", "bob pass phrase 3"], 7, "bob pass phrase 2",
             "bob pass phrase 3"),
            ("-Ca -Ck passwd with the oracle's localized keys", ADMIN_ARGS + ["-Ca", "-Ck"],
             ["0x" + kul(ku("bob pass phrase 3"), e).hex(),
              "0x" + kul(ku("bob pass phrase 4"), e).hex(), "bob"], 6, "bob pass phrase 3",
             "bob pass phrase 4"),
        ]
        for what, session, words, column, old, new in changes:
            before = len(relay.sent)
            r = tools.run("pomrick", *(session + ["-r", "1", "-t", "3", t, "passwd"] + words))
            c.expect("%s: changed" % what, r.rc == 0 and
                     r.out == "SNMPv3 Key(s) successfully changed.\n", repr(r))
            wire = set_bindings(relay.sent[before:])
            if wire is not None:
                names = [n for n, _ in wire]
                value = bytes.fromhex(wire[0][1]["octets"][0]) if wire else b""
                c.expect("%s: one binding, column %d, the oracle accepts it for orvand's engine"
                         % (what, column), names == [usm_col(column, e, "bob")] and
                         oracle_accepts(value, old, new, e), repr(wire))
            c.expect("%s: the new phrase logs in, the old fails" % what,
                     w.logs_in("bob", new) and not w.logs_in("bob", old))

        # lathmoor's value written with norrith.
        lm = tools.run("lathmoor", "-t", "md5", "-O", "bob pass phrase 4", "-N",
                       "bob pass phrase 5", "-E", "0x" + e.hex())
        r = tools.run("norrith", *(ADMIN_ARGS + [w.target(), usm_col(6, e, "bob"), "x",
                                                 lm.out.strip()]))
        c.expect("norrith writes lathmoor's value: the new phrase logs in",
                 lm.rc == 0 and r.rc == 0 and w.logs_in("bob", "bob pass phrase 5") and
                 not w.logs_in("bob", "bob pass phrase 4"), repr(lm) + repr(r))

        r = pomrick("deactivate", "bob")
        c.expect("deactivate: bob no longer logs in", r.rc == 0 and
                 r.out == "User successfully deactivated.\n" and
                 not w.logs_in("bob", "bob pass phrase 5"), repr(r))
        pomrick("activate", "bob")
        c.expect("activate again: bob logs in", w.logs_in("bob", "bob pass phrase 5"))

        # -D ALL: the traces hold no phrase and no key.
        r = tools.run("pomrick", "-D", "ALL", *(ADMIN_ARGS + [w.target(), "passwd",
                                                            "bob pass phrase 5",
                                                            "bob pass phrase 6", "bob"]))
        phrases = [ADMIN_PHRASE, "bob pass phrase 5", "bob pass phrase 6"]
        keys = [k for p in phrases for k in (ku(p), kul(ku(p), e))]
        text = r.err.lower().replace(" ", "").replace(":", "")
        c.expect("-D ALL: traced, changed", r.rc == 0 and "trace" in r.err and
                 w.logs_in("bob", "bob pass phrase 6"), r.out + r.err[-1500:])
        c.expect("-D ALL: no pass phrase and no Ku or Kul in hex on stderr",
                 not any(p in r.err for p in phrases) and
                 not any(k.hex() in text for k in keys))

        r = pomrick("create", "bob", "nosuchuser")
        c.expect("an error answer: Error in packet, the failed object, exit 2",
                 r.rc == 2 and r.err.startswith("Error in packet.\nReason: ") and
                 "Failed object: " in r.err and r.out == "", repr(r))

        # Both keys of a user with DES privacy, both from OLD and NEW (this
        # build has no encryption: the privacy key is judged on the wire).
        before = len(relay.sent)
        r = pomrick("passwd", "u3 pass phrase", "u3 new pass phrase", "u3",
                    options=["-x", "DES"])
        wire = set_bindings(relay.sent[before:])
        if wire is not None:
            c.expect("passwd under -x DES: usmUserAuthKeyChange and usmUserPrivKeyChange, "
                     "both the oracle's",
                     r.rc == 0 and [n for n, _ in wire] == [usm_col(6, e, "u3"),
                                                           usm_col(9, e, "u3")] and
                     all(oracle_accepts(bytes.fromhex(v), "u3 pass phrase", "u3 new pass phrase",
                                        e) for v in wire[0][1]["octets"]),
                     repr(r) + repr(wire))
        c.expect("passwd under -x DES: the new phrase authenticates",
                 w.logs_in("u3", "u3 new pass phrase") and not w.logs_in("u3", "u3 pass phrase"))
        before = len(relay.sent)
        r = pomrick("passwd", "u3 new pass phrase", "u3 pass phrase 3", "u3",
                    options=["-x", "DES", "-Cx"])
        wire = set_bindings(relay.sent[before:])
        if wire is not None:
            c.expect("-Cx alone: only usmUserPrivKeyChange, the oracle's value",
                     r.rc == 0 and [n for n, _ in wire] == [usm_col(9, e, "u3")] and
                     oracle_accepts(bytes.fromhex(wire[0][1]["octets"][0]), "u3 new pass phrase",
                                    "u3 pass phrase 3", e), repr(r) + repr(wire))

        r = pomrick("activate", "bob", options=["-Cp", "public words"])
        public = w.value(usm_col(11, e, "admin"))
        c.expect("-Cp: usmUserPublic of the -u user's row",
                 r.rc == 0 and public is not None and bytes(public.asOctets()) == b"public words",
                 repr(r) + repr(public))

        # u1 comes from a createUser line, not from a clone over SNMP.
        r = pomrick("passwd", U1_PHRASE, "u1 pass phrase 2", "u1")
        c.expect("passwd of a user of the configuration: its new phrase logs in",
                 r.rc == 0 and w.logs_in("u1", "u1 pass phrase 2") and
                 not w.logs_in("u1", U1_PHRASE), repr(r))

        r = pomrick("delete", "bob")
        c.expect("delete: bob no longer logs in",
                 r.rc == 0 and not w.logs_in("bob", "bob pass phrase 6"), repr(r))


def tl_admin():
    return ("createUser admin MD5 \"%s\"\nrwuser admin\nrocommunity public 127.0.0.1\n"
            % ADMIN_PHRASE)


def check_index_on_wire(tools, c):
    # bob's row under the engine ID 80001f88046162, sent to a silent port.
    with Relay() as silent:
        r = tools.run("pomrick", "-v", "2c", "-c", "private", "-r", "0", "-t", "1", "-CE",
                      "80001f88046162", silent.target(), "activate", "bob")
        c.expect("-CE to a silent port: the timeout message, exit 1",
                 r.rc == 1 and r.err == "Timeout: No Response from %s\n" % silent.target(),
                 repr(r))
        wire = set_bindings(silent.sent)
        if wire is not None:
            c.expect("bob's index under 80001f88046162 is 7.128.0.31.136.4.97.98.3.98.111.98",
                     [n for n, _ in wire] ==
                     [USM_ENTRY + ".13.7.128.0.31.136.4.97.98.3.98.111.98"], repr(wire))


def refusal_cases(tool, t):
    v3 = ADMIN_ARGS + ["-r", "0", "-t", "1"]
    v2c = ["-v", "2c", "-c", "private", "-r", "0", "-t", "1"]
    usage = "Usage: %s [OPTIONS] AGENT COMMAND" % tool
    long_name = "b" * 100
    if tool == "pomrick":
        return [
            ("no command", v3 + [t], "Please specify an operation to perform.\n" + usage, ""),
            ("create without USER", v3 + [t, "create"],
             "You must specify the user name to create\n" + usage, ""),
            ("delete without USER: no usage", v3 + [t, "delete"],
             "You must specify the user name to delete\n", "="),
            ("cloneFrom without CLONE", v3 + [t, "cloneFrom", "bob"],
             "You must specify the user name to clone from\n" + usage, ""),
            ("no user at all", ["-v", "3", "-l", "noAuthNoPriv", "-r", "0", "-t", "1", t,
                                "passwd", "old pass phrase", "new pass phrase"],
             "No user to change the keys of: give USER or -u NAME.\n", "="),
            ("changekey", v3 + [t, "changekey", "bob"], "Unknown command\n" + usage, ""),
            ("NEW of 7 characters", v3 + [t, "passwd", "old pass phrase", "1234567", "bob"],
             "New passphrase must be greater than 8 characters in length.\n", "="),
            ("OLD of 7 characters", v3 + [t, "passwd", "1234567", "new pass phrase", "bob"],
             "Old passphrase must be greater than 8 characters in length.\n", "="),
            ("-Cx without -x", v3 + ["-Cx", t, "passwd", "old pass phrase", "new pass phrase"],
             "no encryption type specified, which I need in order to know to change the key\n",
             "="),
            ("v2c without -CE", v2c + [t, "activate", "bob"],
             "No engine ID for the user rows: give -CE ENGINE-ID (SNMPv1 and SNMPv2c sessions "
             "learn none).\n", "="),
            ("an index past 128 sub-identifiers", v2c + ["-CE", "80001f8804" + "61" * 27, t,
                                                         "activate", long_name],
             "The user name \"%s\" makes the row index longer than 128 sub-identifiers.\n"
             % long_name, "="),
            ("a bad -CE", v3 + ["-CE", "8000zz", t, "activate", "bob"],
             "Bad usmUserEngineID value after -CE option.\n", "="),
            ("-CE without its argument", v3 + ["-CE"],
             "Bad -CE option: no argument given\n", "="),
            ("an unknown -C letter", v3 + ["-Cq", t, "activate", "bob"],
             "Unknown flag passed to -C: q\n", "="),
        ]
    return [
        ("no command", v3 + [t], "Please specify a operation to perform.\n" + usage, ""),
        ("unknown command: the message on stdout", v3 + [t, "createUser", "x"], usage,
         "Unknown command\n"),
        ("invalid security model on stdout", v3 + [t, "createSec2Group", "usm", "bob", "g"],
         usage, "invalid security model\n"),
        ("invalid security level on stdout", v3 + [t, "deleteAccess", "g", "3", "auth"],
         usage, "invalid security level\n"),
        ("35 mask octets", v3 + [t, "createView", "v", "1.3.6", ":".join(["ff"] * 35)], "",
         "MASK too long\n"),
        ("a mask octet that is no hex", v3 + [t, "createView", "v", "1.3.6", "ff:zz"], "",
         "invalid MASK\n"),
        ("deleteView a 1.3 extra", v3 + [t, "deleteView", "a", "1.3", "extra"],
         "You must specify the view to delete\n" + usage, ""),
        ("createSec2Group with two words", v3 + [t, "createSec2Group", "3", "bob"],
         "You must specify model, security name and group name\n" + usage, ""),
        ("a subtree that does not parse", v3 + [t, "createView", "v", "no.such.thing"], "",
         "Error parsing subtree (no.such.thing)\n"),
        ("an index past 128 sub-identifiers", v3 + [t, "createView", "v" * 120, "1.3.6.1"],
         "The row index is longer than 128 sub-identifiers: the names given are too long.\n",
         "="),
        ("an unknown -C letter", v3 + ["-Cx", t, "deleteView", "a", "1.3"],
         "Unknown flag passed to -C: x\n", "="),
    ]


def check_refusals(tools, c):
    for tool in ("pomrick", "velmisk"):
        with Relay() as silent:
            for what, args, err, out in refusal_cases(tool, silent.target()):
                before = len(silent.sent)
                r = tools.run(tool, *args)
                # "=" means exactly that text on stderr and nothing on stdout.
                err_ok = r.err == err if out == "=" else r.err.startswith(err)
                out_ok = r.out == "" if out in ("", "=") else r.out == out
                time.sleep(0.05)
                c.expect("%s refuses %s: exit 1, its text, nothing sent" % (tool, what),
                         r.rc == 1 and err_ok and out_ok and len(silent.sent) == before,
                         repr(r) + " sent %d" % (len(silent.sent) - before))


def check_secret_words(tools, c):
    # pomrick waits on a silent port with OLD, NEW and -A on its command line.
    with Relay() as silent:
        # Options that read further words sit before AGENT: OLD and NEW are
        # still the words wiped.
        phrases = ["first pass phrase", "second pass phrase"]
        for extra, words in (([], phrases),
                             (["-Ca", "-Ck"], ["0x" + "11" * 16, "0x" + "22" * 16]),
                             (["-Cp", "public text", "-CE", "8000000001020304"], phrases),
                             (["-Z", "1", "2"], phrases),
                             (["-L", "f", os.devnull], phrases)):
            args = [tools.path("pomrick"), "-v", "3", "-u", "admin", "-l", "authNoPriv", "-a",
                    "MD5", "-A", "secret admin phrase", "-r", "0", "-t", "5"] + extra + \
                [silent.target(), "passwd"] + words + ["bob"]
            before = len(silent.sent)
            p = subprocess.Popen(args, env=tools.env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            try:
                deadline = time.time() + 10
                while len(silent.sent) == before and time.time() < deadline:
                    time.sleep(0.05)
                with open("/proc/%d/cmdline" % p.pid, "rb") as f:
                    cmdline = f.read()
            finally:
                p.kill()
                p.communicate()
            secrets = [b"secret admin phrase"] + [w.encode() for w in words] + \
                [w[2:].encode() for w in words if w.startswith("0x")]
            c.expect("while pomrick %s waits: /proc/PID/cmdline holds no phrase or key"
                     % " ".join(extra or ["passwd"]),
                     len(silent.sent) > before and b"bob" in cmdline and
                     not any(s in cmdline for s in secrets), repr(cmdline))


def check_velmisk(opts, tools, c):
    config = tl_admin() + "createUser bob MD5 \"bob pass phrase\"\n"
    with World(opts, config) as w, Relay(w.port) as relay:
        t = relay.target()

        def velmisk(*args):
            return tools.run("velmisk", *(ADMIN_ARGS + ["-r", "1", "-t", "3"] + list(args)))

        nothing = w.readable("bob", "bob pass phrase")
        c.expect("bob without a group reads nothing", nothing in ([], "error None authorizationError"), nothing)
        steps = [
            ("createView bobv 1.3.6.1.2.1.1", [t, "createView", "bobv", "1.3.6.1.2.1.1"],
             "View successfully created.\n"),
            ("-Ce createView bobv 1.3.6.1.2.1.1.5",
             ["-Ce", t, "createView", "bobv", "1.3.6.1.2.1.1.5"], "View successfully created.\n"),
            ("createAccess bobg 3 2 1 bobv none none",
             [t, "createAccess", "bobg", "3", "2", "1", "bobv", "none", "none"],
             "Access successfully created.\n"),
            ("createSec2Group 3 bob bobg", [t, "createSec2Group", "3", "bob", "bobg"],
             "Sec2group successfully created.\n"),
        ]
        for what, args, text in steps:
            r = velmisk(*args)
            c.expect("velmisk %s: exit 0, the message on stderr" % what,
                     r.rc == 0 and r.err == text and r.out == "", repr(r))
        system = [n for n in w.readable("admin", ADMIN_PHRASE, "1.3.6.1.2.1.1")]
        expected = [n for n in system if not n.startswith("1.3.6.1.2.1.1.5")]
        seen = w.readable("bob", "bob pass phrase")
        c.expect("bob reads exactly the view: system without sysName",
                 len(expected) > 3 and seen == expected, repr(seen)[:800])
        mask = w.value(view_col(3, "bobv", "1.3.6.1.2.1.1"))
        kind = w.value(view_col(4, "bobv", "1.3.6.1.2.1.1.5"))
        c.expect("the default mask of bobv on 1.3.6.1.2.1.1 is FF FF FF FF ((12+1+4+1+7+7)/8)",
                 mask is not None and bytes(mask.asOctets()) == b"\xff" * 4, repr(mask))
        c.expect("-Ce: type excluded (2)", kind == 2, repr(kind))

        for name, subtree, mask_arg, octets in (("abcd", "1.3.6.1", [], b"\xff\xff\xff"),
                                                ("mskv", "1.3.6.1", ["ff:80"], b"\xff\x80"),
                                                ("dotv", "1.3.6.1", ["f0.1"], b"\xf0\x01")):
            r = velmisk(t, "createView", name, subtree, *mask_arg)
            got = w.value(view_col(3, name, subtree))
            c.expect("createView %s %s %s: mask %s" % (name, subtree, " ".join(mask_arg),
                                                       octets.hex()),
                     r.rc == 0 and got is not None and bytes(got.asOctets()) == octets,
                     repr(r) + repr(got))
            velmisk(t, "deleteView", name, subtree)

        before = len(relay.sent)
        r = velmisk(t, "createAuth", "bobg", "3", "2", "read", "1", "bobv")
        c.expect("createAuth: orvand's error, exit 2",
                 r.rc == 2 and r.err.startswith("Error in packet.\nReason: ") and
                 "Failed object: " in r.err, repr(r))
        reqs = requests_of(relay.sent[before:])
        if reqs is not None:
            idx = "%s.0.3.2.%s" % (name_index("bobg"), name_index("read"))
            c.expect("createAuth on the wire: status 4, context match 1, view bobv",
                     len(reqs) == 1 and reqs[0]["snmp.name"].split(",") ==
                     ["%s.%d.%s" % (AUTH_ACCESS, col, idx) for col in (5, 2, 3)] and
                     reqs[0]["snmp.value.int"].split(",") == ["4", "1"] and
                     reqs[0]["snmp.value.octets"] == "bobv".encode().hex(), repr(reqs))

        before = len(relay.sent)
        r = velmisk(t, "deleteAccess", "bobg", "ctx", "3", "2")
        reqs = requests_of(relay.sent[before:])
        if reqs is not None:
            c.expect("deleteAccess with four words: the second is the context",
                     reqs and reqs[0]["snmp.name"] == "%s.4.1.9.%s.%s.3.2" %
                     (VACM, name_index("bobg"), name_index("ctx")), repr(reqs))

        deletes = [
            ("deleteSec2Group 3 bob", ["deleteSec2Group", "3", "bob"],
             "Sec2group successfully deleted.\n", group_col(5, 3, "bob")),
            ("deleteAccess bobg 3 2", ["deleteAccess", "bobg", "3", "2"],
             "Access successfully deleted.\n", access_col(9, "bobg", "", 3, 2)),
            ("deleteView bobv 1.3.6.1.2.1.1", ["deleteView", "bobv", "1.3.6.1.2.1.1"],
             "View successfully deleted.\n", view_col(6, "bobv", "1.3.6.1.2.1.1")),
        ]
        for what, args, text, row in deletes:
            r = velmisk(t, *args)
            c.expect("velmisk %s: the row is gone" % what,
                     r.rc == 0 and r.err == text and w.v3.is_missing(w.value(row)), repr(r))
        nothing = w.readable("bob", "bob pass phrase")
        c.expect("after the deletes bob reads nothing again", nothing in ([], "error None authorizationError"),
                 nothing)


def view_col(column, name, subtree):
    parts = subtree.split(".")
    return "%s.5.2.1.%d.%s.%d.%s" % (VACM, column, name_index(name), len(parts), subtree)


def group_col(column, model, name):
    return "%s.2.1.%d.%d.%s" % (VACM, column, model, name_index(name))


def access_col(column, group, context, model, level):
    return "%s.4.1.%d.%s.%s.%d.%d" % (VACM, column, name_index(group), name_index(context),
                                       model, level)


def run(opts, tools, checks):
    try:
        import orvand_v3mib_test  # noqa: F401
    except SystemExit:
        raise tl.AgentUnavailable("pysnmp not installed")
    if not opts.rest:
        raise tl.AgentFailed("no orvand binary given")
    check_refusals(tools, checks)
    check_index_on_wire(tools, checks)
    check_secret_words(tools, checks)
    check_pomrick_users(opts, tools, checks)
    check_velmisk(opts, tools, checks)


if __name__ == "__main__":
    sys.exit(tl.main(run))
