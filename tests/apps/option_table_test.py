"""The tools over their option table, the runs that a sanitized build turns
into memory checks: every option with an empty word, every secret-bearing
option, the options whose values the parser allocates into the session
template, and every type letter of norrith at and past its range. Each run
must end with its own status and no sanitizer report (under the sanitized
build a leak or a bad access makes the run fail and prints its report)."""

import sys

import scripted_agent as sa
import tools_testlib
from tools_testlib import ENGINE_ID, V3_PHRASE, target, version_args

SANITIZER_MARKS = ("Sanitizer", "runtime error:")

# The options that take a value, the tools' own -C among them.
VALUE_OPTIONS = "YmMOIPDvrtcZeEnulxXaAT3LC"
KEY16 = "0x00112233445566778899aabbccddeeff"

# Every way a secret reaches the parser, each with a run that is answered.
SECRET_OPTIONS = [
    ["-A", V3_PHRASE],
    ["-3A", V3_PHRASE],
    ["-3", "A=" + V3_PHRASE],
    ["-X", "privphrase1"],
    ["-3X", "privphrase1"],
    ["-3k", KEY16],
    ["-3K", KEY16],
    ["-3m", KEY16],
    ["-3M", KEY16],
    ["-3u", "alice"],
    ["-Y", "defAuthPassphrase " + V3_PHRASE],
    ["--defPrivPassphrase=privphrase1"],
    ["-", "defPrivPassphrase=privphrase1"],
]


def clean(r):
    return not any(mark in r.err for mark in SANITIZER_MARKS)


def echo(request):
    return sa.Reply(list(request.varbinds))


def checks(opts, tools, c):
    quick = ["-r", "0", "-t", "0.5"]
    with tools_testlib.agent(opts, "tools", v3=True) as agent:
        host = target(agent.port)
        v2 = version_args("2c", "tools") + ["-On"] + quick
        md5 = ["-v", "3", "-u", "alice", "-l", "authNoPriv", "-n", "tools", "-On"] + quick

        for letter in VALUE_OPTIONS:
            r = tools.run("wexmor", *v2, "-" + letter, "", host, "sysDescr.0")
            c.expect("wexmor -%s with an empty word" % letter,
                     r.rc in (0, 1) and clean(r), repr(r))

        # The authentication protocol is left to the default, the engine IDs
        # are given and a -3 pass phrase: all of it goes into the template,
        # and every tool answers.
        allocated = md5 + ["-A", V3_PHRASE, "-e", ENGINE_ID, "-E", ENGINE_ID,
                           "-3A", V3_PHRASE]
        for tool, args in (("wexmor", ["sysDescr.0"]), ("tovremen", ["sysDescr"]),
                           ("rendovar", ["system"]), ("pendralo", ["system"]),
                           ("ambrisk", ["sysDescr"])):
            r = tools.run(tool, *allocated, host, *args)
            c.expect("%s with the options the parser allocates for" % tool,
                     r.rc == 0 and clean(r) and ".1.3.6.1.2.1.1.1.0 = " in r.out, repr(r))

        # No transport takes -T pairs: the session does not open, and the
        # pairs still go with the template.
        r = tools.run("wexmor", *allocated, "-T", "tcpNodelay=1", "-T", "a=b", host,
                      "sysDescr.0")
        c.expect("wexmor with -T pairs", r.rc == 1 and clean(r)
                 and r.err == "wexmor: Configuration data found but the transport can't be "
                 "configured\n", repr(r))

        for secret in SECRET_OPTIONS:
            r = tools.run("wexmor", *md5, "-a", "MD5", "-A", V3_PHRASE, *secret, host,
                          "sysDescr.0")
            # The master and local keys replace the pass phrase's: the
            # agent may then refuse the request, but never the memory check.
            keyed = secret[0] in ("-3k", "-3K", "-3m", "-3M")
            c.expect("wexmor %s" % " ".join(secret),
                     clean(r) and (r.rc in (0, 1) if keyed else r.rc == 0), repr(r))

    past = [("i", "2147483648"), ("i", "-2147483649"), ("u", "4294967296"), ("t", "4294967296"),
            ("3", "-1"), ("U", "18446744073709551616"), ("I", "9223372036854775808"),
            ("F", "1e39"), ("D", "1e999")]
    edges = [("i", "2147483647"), ("i", "-2147483648"), ("u", "4294967295"),
             ("t", "4294967295"), ("3", "0"), ("U", "18446744073709551615"),
             ("I", "-9223372036854775808"), ("F", "3.4e38"), ("D", "1.7e308")]
    name = ".1.3.6.1.4.1.99999.7.1"
    v2 = ["-v", "2c", "-c", "private", "-On"] + quick
    with sa.ScriptedAgent(echo) as responder:
        host = target(responder.port)
        for letter, value in edges:
            r = tools.run("norrith", *v2, "-E", ENGINE_ID, host, name, letter, value)
            c.expect("norrith %s %s is sent" % (letter, value),
                     r.rc == 0 and clean(r) and r.out.startswith(name + " = "), repr(r))
        for letter, value in past:
            r = tools.run("norrith", *v2, "-E", ENGINE_ID, host, name, letter, value)
            c.expect("norrith %s %s is refused" % (letter, value),
                     r.rc == 1 and clean(r) and "Value out of range: " + value in r.err,
                     repr(r))
        # The letters whose range the library's reading checks: octets and
        # sub-identifiers at their largest are sent, one past is refused.
        for letter, value in (("d", "255.0"), ("a", "255.255.255.255"),
                              ("o", ".1.3.4294967295")):
            r = tools.run("norrith", *v2, "-E", ENGINE_ID, host, name, letter, value)
            c.expect("norrith %s %s is sent" % (letter, value),
                     r.rc == 0 and clean(r) and r.out.startswith(name + " = "), repr(r))
        for letter, value in (("d", "256"), ("a", "256.1.1.1"), ("o", ".1.3.4294967296")):
            r = tools.run("norrith", *v2, "-E", ENGINE_ID, host, name, letter, value)
            c.expect("norrith %s %s is refused" % (letter, value),
                     r.rc == 1 and clean(r) and "(%s)" % value in r.err and not r.out, repr(r))


if __name__ == "__main__":
    sys.exit(tools_testlib.main(checks))
