"""The walks and the GETBULK tool against scripted agents: the answers a
correct agent gives at the end of its MIB and for objects it lacks, and the
answers of broken or hostile ones (OIDs that go back or stay, a cycle that
-Cc must not follow for ever, answers without bindings, garbage, a length
that claims more than was sent, a huge value). Every run must end by
itself, with the status the answer calls for."""

import sys

import scripted_agent as sa
import tools_testlib
from tools_testlib import target

ROOT = ".1.3.6.1.4.1.99999.5"
END_OF_MIB = " = No more variables left in this MIB View (It is past the end of the MIB tree)"
NO_SUCH_OBJECT = " = No Such Object available on this agent at this OID"
WALK_TIMEOUT = 30


class Table:
    """A GETNEXT/GETBULK responder over a sorted list of (oid, value)."""

    def __init__(self, rows, past_end="endOfMibView", get=None):
        self.rows = sorted((sa.oid_of(o), v) for o, v in rows)
        self.past_end = past_end
        self.get = get

    def next_of(self, name):
        for o, v in self.rows:
            if o > name:
                return o, v
        return None

    def __call__(self, q):
        if q.command == sa.GET and self.past_end == "noSuchName":
            return sa.Reply([sa.varbind(o, sa.null()) for o in q.oids()], errstat=2, errindex=1)
        if q.command == sa.GET:
            return self.get(q) if self.get else sa.Reply(
                [sa.varbind(o, sa.exception(sa.NO_SUCH_OBJECT)) for o in q.oids()])
        out = []
        for i, name in enumerate(q.oids()):
            if q.command == sa.GETNEXT or i < q.non_repeaters:
                reps = 1
            else:
                reps = max(q.max_repetitions, 0)
            cur = name
            for _ in range(reps):
                found = self.next_of(cur)
                if found is None:
                    if self.past_end == "noSuchName":
                        return sa.Reply([sa.varbind(o, sa.null()) for o in q.oids()],
                                        errstat=2, errindex=1)
                    out.append(sa.varbind(cur, sa.exception(sa.END_OF_MIB_VIEW)))
                    break
                cur = found[0]
                out.append(sa.varbind(cur, found[1]))
        return sa.Reply(out)


def rows(*suffixes):
    return [(ROOT + "." + s, sa.integer(int(s.split(".")[-1]))) for s in suffixes]


def checks(opts, tools, c):
    v1 = ["-v", "1", "-c", "public", "-On", "-r", "0", "-t", "1"]
    v2 = ["-v", "2c", "-c", "public", "-On", "-r", "0", "-t", "1"]

    def run(tool, args, agent, *rest):
        """rest: the -C options, then the arguments after AGENT."""
        options = [x for x in rest if x.startswith("-C")]
        after = [x for x in rest if not x.startswith("-C")]
        return tools.run(tool, *args, *options, target(agent.port), *after,
                         timeout=WALK_TIMEOUT)

    # The end of an SNMPv1 agent's MIB: noSuchName, the status stays 0.
    with sa.ScriptedAgent(Table(rows("1", "2"), past_end="noSuchName")) as agent:
        r = run("rendovar", v1, agent, ROOT)
        c.expect("rendovar v1 at the end of the MIB",
                 r.rc == 0 and r.lines() == [ROOT + ".1 = INTEGER: 1", ROOT + ".2 = INTEGER: 2",
                                             "End of MIB"], repr(r))
    with sa.ScriptedAgent(Table([], past_end="noSuchName")) as agent:
        r = run("rendovar", v1, agent, "-Cp", ROOT)
        c.expect("rendovar v1 of an empty MIB: End of MIB, then the closing GET",
                 r.rc == 0 and r.lines() == ["End of MIB", "Variables found: 0"]
                 and [q.command for q in agent.requests] == [sa.GETNEXT, sa.GET], repr(r))
    for tool in ("pendralo", "ambrisk"):
        with sa.ScriptedAgent(Table([], past_end="noSuchName")) as agent:
            r = run(tool, v2, agent, ROOT)
            c.expect("%s: noSuchName is the end of the MIB" % tool,
                     r.rc == 0 and r.lines()[0] == ("End of MIB." if tool == "ambrisk"
                                                    else "End of MIB"), repr(r))

    # SNMPv2c: endOfMibView is printed and ends the walk.
    for tool in ("rendovar", "pendralo"):
        with sa.ScriptedAgent(Table(rows("1", "2", "3"))) as agent:
            r = run(tool, v2, agent, ROOT)
            c.expect("%s: endOfMibView ends the walk" % tool,
                     r.rc == 0 and r.lines() == [ROOT + ".1 = INTEGER: 1",
                                                 ROOT + ".2 = INTEGER: 2",
                                                 ROOT + ".3 = INTEGER: 3",
                                                 ROOT + ".3" + END_OF_MIB], repr(r))
        # Nothing below the root: the closing GET prints No Such Object.
        with sa.ScriptedAgent(Table([(".1.3.6.1.4.1.99999.6.1", sa.integer(1))])) as agent:
            r = run(tool, v2, agent, ROOT)
            c.expect("%s of a subtree the agent lacks" % tool,
                     r.rc == 0 and r.lines() == [ROOT + NO_SUCH_OBJECT], repr(r))
        # Another error status ends the walk with the report and status 2.
        with sa.ScriptedAgent(lambda q: sa.Reply([sa.varbind(o, sa.null()) for o in q.oids()],
                                                 errstat=5, errindex=1)) as agent:
            r = run(tool, v2, agent, ROOT)
            c.expect("%s: an error status" % tool,
                     r.rc == 2 and r.out == "" and r.err.startswith(
                         "Error in packet.\nReason: (genError) A general failure occured\n"
                         "Failed object: %s\n" % ROOT)
                     and [q.command for q in agent.requests][1:] == [sa.GET], repr(r))

    # An agent that answers with the OID it was asked for.
    def same(q):
        name = q.oids()[0]
        if name == sa.oid_of(ROOT):
            name = sa.oid_of(ROOT + ".1")
        return sa.Reply([sa.varbind(name, sa.integer(1))])
    for tool in ("rendovar", "pendralo"):
        with sa.ScriptedAgent(same) as agent:
            r = run(tool, v2, agent, ROOT)
            c.expect("%s: an OID that does not increase ends the walk" % tool,
                     r.rc == 1 and r.lines() == [ROOT + ".1 = INTEGER: 1"] * 2
                     and r.err == "Error: OID not increasing: %s.1\n >= %s.1\n\n" % (ROOT, ROOT)
                     and len(agent.requests) == 2, repr(r))

    # An agent that goes back: .5 after the root, .3 after .5, .5 after .3.
    # The ordering check stops at the first step back; -Cc goes on past it
    # but not round the cycle.
    def cycle(q):
        name = q.oids()[0]
        nxt = ".3" if name == sa.oid_of(ROOT + ".5") else ".5"
        return sa.Reply([sa.varbind(ROOT + nxt, sa.integer(int(nxt[1:])))])
    for tool in ("rendovar", "pendralo"):
        with sa.ScriptedAgent(cycle) as agent:
            r = run(tool, v2, agent, ROOT)
            c.expect("%s: a step back ends the walk" % tool,
                     r.rc == 1 and len(r.lines()) == 2 and len(agent.requests) == 2
                     and r.err == "Error: OID not increasing: %s.5\n >= %s.3\n\n" % (ROOT, ROOT),
                     repr(r))
        with sa.ScriptedAgent(cycle) as agent:
            r = run(tool, v2, agent, "-Cc", ROOT)
            c.expect("%s -Cc: past the step back, not round the cycle" % tool,
                     r.rc == 1 and r.lines() == [ROOT + ".5 = INTEGER: 5",
                                                 ROOT + ".3 = INTEGER: 3",
                                                 ROOT + ".5 = INTEGER: 5"]
                     and len(agent.requests) == 3
                     and r.err == "Error: OID not increasing: %s.3\n >= %s.5\n\n" % (ROOT, ROOT),
                     repr(r))

    # pendralo compares each binding with the OID it sent, and asks on from
    # the last one.
    def bulk_unordered(q):
        if q.oids()[0] == sa.oid_of(ROOT):
            return sa.Reply([sa.varbind(ROOT + ".4", sa.integer(4)),
                             sa.varbind(ROOT + ".2", sa.integer(2))])
        return sa.Reply([sa.varbind(q.oids()[0], sa.exception(sa.END_OF_MIB_VIEW))])
    with sa.ScriptedAgent(bulk_unordered) as agent:
        r = run("pendralo", v2, agent, ROOT)
        c.expect("pendralo: the order check is against the OID sent",
                 r.rc == 0 and len(r.lines()) == 3
                 and agent.requests[1].oids() == [sa.oid_of(ROOT + ".2")], repr(r))

    # Answers without a binding end the walk instead of asking again.
    for tool in ("rendovar", "pendralo"):
        with sa.ScriptedAgent(lambda q: sa.Reply([])) as agent:
            r = run(tool, v2, agent, ROOT)
            c.expect("%s: an answer without bindings ends the walk" % tool,
                     r.rc == 0 and r.out == "" and len(agent.requests) == 2
                     and agent.requests[1].command == sa.GET, repr(r))
    with sa.ScriptedAgent(Table(rows("1", "2"))) as agent:
        r = run("pendralo", v2, agent, "-Cr0", ROOT)
        c.expect("pendralo -Cr0 ends after one request and the closing GET",
                 r.rc == 0 and [q.command for q in agent.requests] == [sa.GETBULK, sa.GET]
                 and agent.requests[0].max_repetitions == 0, repr(r))

    # Bytes that are no message, and a length that claims more than came:
    # dropped, so the request times out.
    for what, raw in (("garbage", b"\x00\xffnot an SNMP message at all\x30"),
                      ("a length beyond the datagram", b"\x30\x84\x7f\xff\xff\xff\x02\x01\x01"),
                      ("a truncated message", b"\x30\x20\x02\x01\x01\x04\x06pub")):
        for tool in ("rendovar", "pendralo", "ambrisk"):
            with sa.ScriptedAgent(lambda q, raw=raw: raw) as agent:
                r = run(tool, v2, agent, ROOT)
                c.expect("%s: %s is no answer" % (tool, what),
                         r.rc == 1 and r.out == "" and
                         r.err == "Timeout: No Response from 127.0.0.1:%d\n" % agent.port, repr(r))

    # A value near the largest datagram is printed whole.
    big = "B" * 60000
    with sa.ScriptedAgent(Table([(ROOT + ".1", sa.string(big))])) as agent:
        r = run("rendovar", v2, agent, ROOT)
        c.expect("rendovar prints a 60000-byte value",
                 r.rc == 0 and r.lines()[0] == "%s.1 = STRING: %s" % (ROOT, big), r.err)

    # ambrisk's counts reach the request; several letters in one -C text.
    with sa.ScriptedAgent(Table(rows("1", "2", "3"))) as agent:
        r = run("ambrisk", v2, agent, "-Cn1r20", ROOT + ".1", ROOT)
        q = agent.requests[0] if agent.requests else None
        c.expect("ambrisk -Cn1r20",
                 r.rc == 0 and q is not None and q.command == sa.GETBULK
                 and (q.non_repeaters, q.max_repetitions) == (1, 20)
                 and r.lines()[:2] == [ROOT + ".2 = INTEGER: 2", ROOT + ".1 = INTEGER: 1"],
                 repr(r))
    with sa.ScriptedAgent(Table(rows("1", "2", "3"))) as agent:
        r = run("pendralo", v2, agent, "-Cn1r20", "-Cr7", ROOT)
        q = agent.requests[0] if agent.requests else None
        c.expect("pendralo -Cn1r20 then -Cr7: the counts go as given",
                 q is not None and (q.non_repeaters, q.max_repetitions) == (1, 7), repr(r))
    with sa.ScriptedAgent(Table(rows("1"))) as agent:
        r = run("ambrisk", v2, agent)
        q = agent.requests[0] if agent.requests else None
        c.expect("ambrisk without OIDs sends a GETBULK without bindings",
                 r.rc == 0 and q is not None and q.command == sa.GETBULK and q.varbinds == [],
                 repr(r))
    with sa.ScriptedAgent(lambda q: sa.Reply([sa.varbind(o, sa.null()) for o in q.oids()],
                                             errstat=5, errindex=2)) as agent:
        r = run("ambrisk", v2, agent, ROOT, ROOT + ".9")
        c.expect("ambrisk: an error status",
                 r.rc == 2 and r.err == "Error in packet.\nReason: (genError) A general failure "
                 "occured\nFailed object: %s.9\n\n" % ROOT and len(agent.requests) == 1, repr(r))



if __name__ == "__main__":
    sys.exit(tools_testlib.main(checks))
