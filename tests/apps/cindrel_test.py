"""cindrel against scripted agents whose values change, wrap, go back or
fail on cue: the deltas and rates it prints, the resends after tooBig and
after an error naming a variable, the pause when the uptime is missing,
the variable file's edge lines, per-variable files and the -C letters.
cindrel runs for ever: each run is stopped after a few polls."""

import os
import signal
import subprocess
import time

import tools_testlib
import snmpsim_agent  # noqa: E402 (found through tools_testlib)
from scripted_agent import (ScriptedAgent, Reply, GET, COUNTER32, COUNTER64, TIMETICKS,
                            encode_unsigned, varbind)
from tools_testlib import target

BASE = "1.3.6.1.4.1.99999.7"
UPTIME = (1, 3, 6, 1, 2, 1, 1, 3, 0)


def counter(v):
    return (COUNTER32, encode_unsigned(v))


def ticks(v):
    return (TIMETICKS, encode_unsigned(v))


class Sequence:
    """Answers each GET with the next values of each OID (the last one
    repeated); errors[i] (errstat, errindex) answers request i instead."""

    def __init__(self, values, uptimes=None, errors=None, types=None):
        self.values = values        # {oid tuple: [numbers]}
        self.uptimes = uptimes
        self.errors = errors or {}
        self.types = types or {}
        self.polls = {}
        self.count = 0

    def __call__(self, request):
        if request.command != GET:
            return None
        number = self.count
        self.count += 1
        if number in self.errors:
            errstat, errindex = self.errors[number]
            return Reply([(o, t, v) for o, t, v in request.varbinds], errstat, errindex)
        out = []
        for name in request.oids():
            if name == UPTIME:
                if self.uptimes is None:
                    continue
                i = self.polls.get(name, 0)
                self.polls[name] = i + 1
                out.append(varbind(name, ticks(self.uptimes[min(i, len(self.uptimes) - 1)])))
                continue
            seq = self.values.get(name)
            if seq is None:
                continue
            i = self.polls.get(name, 0)
            self.polls[name] = i + 1
            make = self.types.get(name, counter)
            out.append(varbind(name, make(seq[min(i, len(seq) - 1)])))
        return Reply(out)


def oid(n):
    return tuple(int(x) for x in ("%s.%d.0" % (BASE, n)).split("."))


def text(n):
    return "%s.%d.0" % (BASE, n)


def run_for(tools, seconds, *args, cwd=None):
    """cindrel's output over `seconds`, then stopped: (rc, out, err); rc is
    None when it was still running."""
    p = subprocess.Popen([tools.path("cindrel")] + [str(a) for a in args], env=tools.env,
                         stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, cwd=cwd)
    try:
        out, err = p.communicate(timeout=seconds)
        rc = p.returncode
    except subprocess.TimeoutExpired:
        p.send_signal(signal.SIGTERM)
        out, err = p.communicate()
        rc = None
    return rc, out.decode(errors="replace"), err.decode(errors="replace")


def values_of(out):
    """The value texts of the lines, the descriptor cut off."""
    return [line[line.index(" /"):] if " /" in line else line for line in out.splitlines()]


def checks(opts, tools, c):
    work = os.path.dirname(tools.conf)
    common = ["-v", "2c", "-c", "public", "-t", "1", "-r", "0", "-On"]

    def agent_run(handler, seconds, *args, cwd=None):
        with ScriptedAgent(handler) as agent:
            rc, out, err = run_for(tools, seconds, *common, *args[:-1], target(agent.port),
                                   *args[-1], cwd=cwd)
            return rc, out, err, agent.requests

    rc, out, err, _ = agent_run(Sequence({oid(1): [100, 150, 250]}), 3.6, [text(1)])
    c.expect("100, 150, 250: nothing, then 50 and 100",
             values_of(out)[:2] == [" /1 sec: 50", " /1 sec: 100"]
             and out.splitlines()[0].startswith(".1.3.6.1.4.1.99999.7.1.0 /"), repr((out, err)))
    rc, out, err, _ = agent_run(Sequence({oid(1): [4294967290, 10]}), 2.6, [text(1)])
    c.expect("a counter that wraps: its true increase", values_of(out)[:1] == [" /1 sec: 16"],
             repr((out, err)))
    rc, out, err, _ = agent_run(Sequence({oid(1): [100, 200, 300]}, uptimes=[1000, 1200, 1100]),
                                3.6, "-Ct", [text(1)])
    c.expect("-Ct: 100 over two seconds, then uptime going back counts as one",
             values_of(out)[:2] == [" /sec: 50.00", " /sec: 100.00"], repr((out, err)))

    many = list(range(1, 62))
    rc, out, err, requests = agent_run(
        Sequence({oid(n): [1] for n in many}, errors={0: (1, 0), 1: (1, 7), 2: (1, 1)}),
        10, "-Cp", "1", [text(n) for n in many])
    c.expect("tooBig: 60, then 55 (index 0), then 6 (index 7), then status 5",
             rc == 5 and [len(r.varbinds) for r in requests] == [60, 55, 6], repr(
                 (rc, [len(r.varbinds) for r in requests], err)))

    rc, out, err, requests = agent_run(
        Sequence({oid(1): [1000, 2000], oid(2): [10, 30, 60]}, errors={0: (5, 1)}), 3.6,
        [text(1), text(2)])
    lines = out.splitlines()
    c.expect("genErr naming the first of two: reported, the second keeps its own values",
             err.startswith("Failed object: .1.3.6.1.4.1.99999.7.1.0")
             and [l for l in lines if l.startswith(".1.3.6.1.4.1.99999.7.2.0")][:2]
             == [".1.3.6.1.4.1.99999.7.2.0 /1 sec: 20", ".1.3.6.1.4.1.99999.7.2.0 /1 sec: 30"]
             and [l for l in lines if l.startswith(".1.3.6.1.4.1.99999.7.1.0")][:1]
             == [".1.3.6.1.4.1.99999.7.1.0 /1 sec: 1000"],
             repr((out, err)))

    rc, out, err, requests = agent_run(Sequence({oid(1): [1, 2, 3]}), 3.5, "-Ct", [text(1)])
    c.expect("-Ct without the uptime in the answers: one request a period",
             out == "" and 2 <= len(requests) <= 4 and "Missing variable in reply" in err,
             repr((len(requests), out, err)))

    rc, out, err, _ = agent_run(Sequence({oid(1): [100, 150], oid(2): [10, 110]}), 2.6, "-CS",
                                [text(1), text(2)])
    c.expect("-CS: the sum of the deltas", "Sum /1 sec: 150" in out.splitlines(),
             repr((out, err)))
    rc, out, err, _ = agent_run(Sequence({oid(1): [100, 150, 160]}), 3.6, "-Cm", [text(1)])
    c.expect("-Cm: the largest value so far",
             values_of(out)[:2] == [" /1 sec: 50\t(Max: 50)", " /1 sec: 10\t(Max: 50)"],
             repr((out, err)))
    rc, out, err, _ = agent_run(Sequence({oid(1): [100, 150], oid(2): [10, 110]}), 2.6, "-CT",
                                [text(1), text(2)])
    c.expect("-CT: a header, then a tab-separated line a poll",
             out.splitlines()[:2] == ["\t.1.3.6.1.4.1.99999.7.1.0\t.1.3.6.1.4.1.99999.7.2.0",
                                      "\t50.00\t100.00"], repr((out, err)))
    rc, out, err, _ = agent_run(Sequence({oid(1): [1, 2]}, uptimes=[100, 200],
                                         types={oid(1): lambda v: (COUNTER64, encode_unsigned(v))}),
                                3, "-Ct", [text(1)])
    c.expect("a Counter64 under -Ct is refused", rc == 1 and
             "time delta and table form not supported for counter64s" in err, repr((rc, err)))

    files = os.path.join(work, "files")
    os.mkdir(files)
    with ScriptedAgent(Sequence({oid(1): [5, 8]})) as agent:
        run_for(tools, 2.6, *common, "-Cl", target(agent.port), text(1), cwd=files)
        names = os.listdir(files)
        want = "127.0.0.1:%d-.1.3.6.1.4.1.99999.7.1.0" % agent.port
        content = open(os.path.join(files, want)).read() if want in names else ""
        c.expect("-Cl: the lines in a file named by agent and descriptor",
                 names == [want] and content.startswith(".1.3.6.1.4.1.99999.7.1.0 /1 sec: 3\n"),
                 repr((names, content)))
        for n in names:
            os.unlink(os.path.join(files, n))

    # Variable files: a last line without its line end, a line too long,
    # one variable too many.
    cases = [("last line without line end", "# polled\n\n%s\n%s" % (text(1), text(2)), None,
              None),
             ("a 300-character line", "%s\n%s\n" % (text(1), "1" * 300), 1,
              "Line too long on line 2 of %s\n"),
             ("257 variables", "".join("%s.%d\n" % (BASE, n) for n in range(257)), 1,
              "Too many variables read at line 257 of %s (max 256)\n")]
    for what, body, rc_want, err_want in cases:
        path = os.path.join(work, "vars")
        with open(path, "w") as f:
            f.write(body)
        with ScriptedAgent(Sequence({oid(1): [1], oid(2): [1]})) as agent:
            rc, out, err = run_for(tools, 2.6, *common, "-CF", path, target(agent.port))
            asked = [r.oids() for r in agent.requests]
        os.unlink(path)
        if rc_want is None:
            c.expect("-CF %s: every OID whole" % what,
                     asked and asked[0] == [oid(1), oid(2)] and err == "", repr((asked, err)))
        else:
            c.expect("-CF %s" % what, rc == rc_want and err == err_want % path, repr((rc, err)))

    # snmpsim's numeric variation: the counter rises 250 a second and the
    # uptime 100 hundredths a second, as the agent's clock says.
    rate = os.path.join(work, "rate.snmprec")
    with open(rate, "w") as f:
        f.write("1.3.6.1.2.1.1.3.0|67:numeric|rate=100\n%s|65:numeric|rate=250\n" % text(1))
    with snmpsim_agent.SnmpsimAgent({"rate": rate}, prefix="apps-snmpsim-") as agent:
        for args, low, high in ((["-Ct"], 225, 275), (["-Cp", "2"], 450, 550)):
            rc, out, err = run_for(tools, 5.5, "-v", "2c", "-c", "rate", "-On", *args,
                                   target(agent.port), text(1))
            numbers = [float(v.rsplit(" ", 1)[1]) for v in values_of(out)]
            c.expect("snmpsim's rising counter %s: within 10%% of its rate" % args,
                     numbers and all(low <= n <= high for n in numbers), repr((out, err)))

    for letters, word in (("-Cp", "0"), ("-Cz", None), ("-Cv", None)):
        args = [letters] + ([word] if word else [])
        r = tools.run("cindrel", *common, *args)
        c.expect("refused: %s" % args, r.rc == 1 and r.err == "Bad -C options: %s\n"
                 % letters[-1], repr(r))


if __name__ == "__main__":
    raise SystemExit(tools_testlib.main(checks))
