"""wexmor (GET) and tovremen (GETNEXT) end to end.

Against snmpsimd serving tests/data/snmpsim/tools.snmprec over SNMPv1,
SNMPv2c and SNMPv3 (noAuthNoPriv and authNoPriv/HMAC-MD5): the printed
bindings under the output options, missing instances, and the SNMPv1
noSuchName answer that the fix-and-resend works around. Against a scripted
responder: every error-status report, the resent request without the
failed binding, -Cf, 128 OIDs in one request, and the time-out."""

import socket
import sys

import scripted_agent as sa
import tools_testlib
from tools_testlib import VERSIONS, target, version_args

SYS_DESCR = ".1.3.6.1.2.1.1.1.0 = STRING: Varlune tools agent"
SYS_UPTIME = ".1.3.6.1.2.1.1.3.0 = Timeticks: (123456) 0:20:34.56"
SYS_OBJECT = ".1.3.6.1.2.1.1.2.0 = OID: .1.3.6.1.4.1.99999.3"
SYS_NAME = ".1.3.6.1.2.1.1.5.0 = STRING: toolhost"
GEN_ERR = "(genError) A general failure occured"
TOO_BIG = "(tooBig) Response message would have been too large."
NO_SUCH_NAME = "(noSuchName) There is no such variable name in this MIB."


def snmpsim_checks(opts, tools, c):
    with tools_testlib.agent(opts, "tools", v3=True) as agent:
        host = target(agent.port)
        for version in VERSIONS:
            a = version_args(version, "tools")
            r = tools.run("wexmor", *a, "-On", host, "sysDescr.0", "sysUpTime.0",
                          "SNMPv2-MIB::sysObjectID.0", ".1.3.6.1.2.1.1.5.0")
            c.expect("wexmor %s of four OIDs" % version,
                     r.rc == 0 and r.lines() == [SYS_DESCR, SYS_UPTIME, SYS_OBJECT, SYS_NAME]
                     and r.err == "", repr(r))
            r = tools.run("tovremen", *a, "-On", host, "system", "sysObjectID.0")
            c.expect("tovremen %s" % version,
                     r.rc == 0 and r.lines() == [SYS_DESCR, SYS_UPTIME] and r.err == "", repr(r))

        a = version_args("2c", "tools")
        # The output options, each with the numeric OIDs of -On.
        for options, lines in (
                ("-Onq", [".1.3.6.1.2.1.1.1.0 Varlune tools agent",
                          ".1.3.6.1.2.1.1.3.0 0:0:20:34.56"]),
                ("-OnQ", [".1.3.6.1.2.1.1.1.0 = Varlune tools agent",
                          ".1.3.6.1.2.1.1.3.0 = 0:0:20:34.56"]),
                ("-Ov", ["STRING: Varlune tools agent", "Timeticks: (123456) 0:20:34.56"]),
                ("-Ont", [SYS_DESCR, ".1.3.6.1.2.1.1.3.0 = 123456"])):
            r = tools.run("wexmor", *a, options, host, "sysDescr.0", "sysUpTime.0")
            c.expect("wexmor %s" % options, r.rc == 0 and r.lines() == lines, repr(r))

        # Types beyond the system group, and the missing instance.
        r = tools.run("wexmor", *a, "-On", host, ".1.3.6.1.4.1.99999.3.1.0",
                      ".1.3.6.1.4.1.99999.3.3.0", ".1.3.6.1.2.1.2.2.1.10.2",
                      ".1.3.6.1.2.1.1.99.0")
        c.expect("wexmor 2c: types and a missing instance",
                 r.rc == 0 and r.lines() == [
                     ".1.3.6.1.4.1.99999.3.1.0 = IpAddress: 192.0.2.1",
                     ".1.3.6.1.4.1.99999.3.3.0 = Counter64: 12345678901234",
                     ".1.3.6.1.2.1.2.2.1.10.2 = Counter32: 4294967295",
                     ".1.3.6.1.2.1.1.99.0 = No Such Instance currently exists at this OID"],
                 repr(r))

        # SNMPv1: the missing object is a noSuchName error naming it; the
        # request goes again without it, and the status stays 2.
        v1 = version_args("1", "tools")
        r = tools.run("wexmor", *v1, "-On", host, "sysDescr.0", ".1.3.6.1.2.1.1.99.0",
                      "sysName.0")
        c.expect("wexmor v1 noSuchName: reported, fixed, resent",
                 r.rc == 2 and r.lines() == [SYS_DESCR, SYS_NAME]
                 and r.err == "Error in packet\nReason: %s\n"
                              "Failed object: .1.3.6.1.2.1.1.99.0\n\n" % NO_SUCH_NAME, repr(r))
        r = tools.run("wexmor", *v1, "-On", "-Cf", host, "sysDescr.0", ".1.3.6.1.2.1.1.99.0")
        c.expect("wexmor v1 -Cf: no resend", r.rc == 2 and r.out == "", repr(r))
        r = tools.run("tovremen", *v1, "-On", host, ".1.3.6.1.2.1.1.99.0", "sysName.0")
        c.expect("tovremen v1: the next objects",
                 r.rc == 0 and r.lines() == [".1.3.6.1.2.1.2.1.0 = INTEGER: 3",
                                             ".1.3.6.1.2.1.1.6.0 = STRING: rack 7"], repr(r))


def gen_err_for(failing=None):
    """A responder that answers genErr naming the binding of the failing
    OID while the request holds it, and a string for each OID otherwise."""
    def handler(request):
        oids = request.oids()
        if failing is not None and sa.oid_of(failing) in oids:
            return sa.Reply([sa.varbind(o, sa.null()) for o in oids],
                            errstat=5, errindex=oids.index(sa.oid_of(failing)) + 1)
        return sa.Reply([sa.varbind(o, sa.string("v%d" % o[-1])) for o in oids])
    return handler


def scripted_checks(opts, tools, c):
    v2 = ["-v", "2c", "-c", "public", "-On", "-r", "0", "-t", "2"]
    three = [".1.3.6.1.4.1.99999.9.1", ".1.3.6.1.4.1.99999.9.2", ".1.3.6.1.4.1.99999.9.3"]
    for tool, dot in (("wexmor", ""), ("tovremen", ".")):
        with sa.ScriptedAgent(gen_err_for(three[1])) as agent:
            r = tools.run(tool, *v2, target(agent.port), *three)
            asked = [list(q.oids()) for q in agent.requests]
            c.expect("%s: the failed binding is dropped and the rest asked again" % tool,
                     r.rc == 2 and asked == [[sa.oid_of(o) for o in three],
                                             [sa.oid_of(three[0]), sa.oid_of(three[2])]]
                     and r.lines() == [three[0] + " = STRING: v1",
                                       three[2] + " = STRING: v3"]
                     and r.err == "Error in packet%s\nReason: %s\nFailed object: %s\n\n"
                                  % (dot, GEN_ERR, three[1]), repr(r) + repr(asked))
        for fix, resends in ((["-Cf"], 0), (["-Cf", "-Cf"], 1), (["-Cff"], 1)):
            with sa.ScriptedAgent(gen_err_for(three[0])) as agent:
                r = tools.run(tool, *v2, *fix, target(agent.port), *three[:2])
                c.expect("%s %s: %d resend" % (tool, " ".join(fix), resends),
                         r.rc == 2 and len(agent.requests) == 1 + resends
                         and len(r.lines()) == resends, repr(r))

        # The error index names nothing: no failed-object line, no resend.
        with sa.ScriptedAgent(lambda q: sa.Reply([], errstat=1, errindex=0)) as agent:
            r = tools.run(tool, *v2, target(agent.port), *three)
            c.expect("%s: error index 0" % tool,
                     r.rc == (2 if tool == "wexmor" else 0)
                     and r.err == "Error in packet%s\nReason: %s\n" % (dot, TOO_BIG)
                     and len(agent.requests) == 1, repr(r))
        # An index past the bindings: the line ends without an OID.
        with sa.ScriptedAgent(lambda q: sa.Reply([sa.varbind(three[0], sa.null())],
                                                 errstat=5, errindex=3)) as agent:
            r = tools.run(tool, *v2, target(agent.port), three[0])
            c.expect("%s: error index past the bindings" % tool,
                     r.rc == 2 and r.err == "Error in packet%s\nReason: %s\nFailed object: \n"
                     % (dot, GEN_ERR) and len(agent.requests) == 1, repr(r))
        # The only binding fails: nothing is left to resend.
        with sa.ScriptedAgent(lambda q: sa.Reply([sa.varbind(three[0], sa.null())],
                                                 errstat=5, errindex=1)) as agent:
            r = tools.run(tool, *v2, target(agent.port), three[0])
            c.expect("%s: the only binding fails" % tool,
                     r.rc == 2 and r.out == "" and len(agent.requests) == 1, repr(r))

        # No Such Object, as an agent without the object answers it.
        with sa.ScriptedAgent(lambda q: sa.Reply(
                [sa.varbind(o, sa.exception(sa.NO_SUCH_OBJECT)) for o in q.oids()])) as agent:
            r = tools.run(tool, *v2, target(agent.port), three[0])
            c.expect("%s: No Such Object" % tool,
                     r.rc == 0 and r.lines() == [
                         three[0] + " = No Such Object available on this agent at this OID"],
                     repr(r))

        # 128 OIDs go in one request.
        many = [".1.3.6.1.4.1.99999.9.%d" % i for i in range(1, 129)]
        with sa.ScriptedAgent(gen_err_for()) as agent:
            r = tools.run(tool, *v2, target(agent.port), *many)
            c.expect("%s: 128 OIDs in one request" % tool,
                     r.rc == 0 and len(agent.requests) == 1
                     and agent.requests[0].oids() == [sa.oid_of(o) for o in many]
                     and len(r.lines()) == 128, repr(r))

        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as silent:
            silent.bind(("127.0.0.1", 0))
            host = target(silent.getsockname()[1])
            r = tools.run(tool, "-v", "2c", "-c", "public", "-r", "1", "-t", "0.2", host,
                          "sysDescr.0")
            c.expect("%s: time-out" % tool,
                     r.rc == 1 and r.err == "Timeout: No Response from %s.\n" % host
                     and r.out == "", repr(r))


def checks(opts, tools, c):
    scripted_checks(opts, tools, c)
    snmpsim_checks(opts, tools, c)


if __name__ == "__main__":
    sys.exit(tools_testlib.main(checks))
