#!/usr/bin/python3
"""pendralo's bulk walk of a 10,000-row table beside pysnmp's own bulk walk
of the same snmpsimd agent, in the same run, with the same max-repetitions.

The agent's time is the same for both, so the ratio shows what each manager
costs on top of it: encoding the requests, decoding the answers, printing.
Both print every binding (pendralo to a pipe that this script drains,
pysnmp through prettyPrint into memory). Each walk runs RUNS times; the
best time counts.

    bench/pendralo_bench.py --pendralo build/apps/pendralo --mibs build/mibs/ietf
    cmake --build build --target pendralo_bench
"""

import argparse
import io
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "interop"))

import snmpsim_agent  # noqa: E402

TABLE = "1.3.6.1.4.1.99999.10.1"


def write_table(path, rows):
    """An entry of two columns (an INTEGER index, a name) for each row,
    column by column as a walk meets them, and one object past the table."""
    with open(path, "w") as f:
        for r in range(1, rows + 1):
            f.write("%s.1.%d|2|%d\n" % (TABLE, r, r))
        for r in range(1, rows + 1):
            f.write("%s.2.%d|4|row-%05d\n" % (TABLE, r, r))
        f.write("1.3.6.1.4.1.99999.11.0|2|0\n")


def time_pendralo(pendralo, env, port, reps):
    args = [pendralo, "-v", "2c", "-c", "bench", "-r", "1", "-t", "10", "-Cr%d" % reps,
            "127.0.0.1:%d" % port, "." + TABLE]
    start = time.perf_counter()
    p = subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       stdin=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if p.returncode != 0:
        raise RuntimeError("pendralo failed (%d): %s" % (p.returncode, p.stderr[-2000:]))
    return elapsed, p.stdout.count(b"\n")


def time_pysnmp(port, reps):
    from pysnmp.hlapi import (CommunityData, ContextData, ObjectIdentity, ObjectType,
                              SnmpEngine, UdpTransportTarget, bulkCmd)
    root = tuple(int(x) for x in TABLE.split("."))
    out = io.StringIO()
    count = 0
    start = time.perf_counter()
    for error_indication, error_status, _, var_binds in bulkCmd(
            SnmpEngine(), CommunityData("bench"),
            UdpTransportTarget(("127.0.0.1", port), timeout=10, retries=1), ContextData(),
            0, reps, ObjectType(ObjectIdentity(root)), lexicographicMode=False,
            lookupMib=False):
        if error_indication or error_status:
            raise RuntimeError("pysnmp: %s %s" % (error_indication, error_status))
        for name, value in var_binds:
            out.write("%s = %s\n" % (name.prettyPrint(), value.prettyPrint()))
            count += 1
    return time.perf_counter() - start, count


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pendralo", default=os.path.join(HERE, "..", "build", "apps",
                                                           "pendralo"))
    parser.add_argument("--mibs", default=os.path.join(HERE, "..", "build", "mibs", "ietf"))
    parser.add_argument("--rows", type=int, default=10000)
    parser.add_argument("--max-repetitions", type=int, default=25)
    parser.add_argument("--runs", type=int, default=3)
    opts = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="pendralo-bench-") as work:
        os.chmod(work, 0o755)
        data = os.path.join(work, "bench.snmprec")
        write_table(data, opts.rows)
        conf = os.path.join(work, "conf")
        os.mkdir(conf, 0o700)
        os.mkdir(os.path.join(conf, "mib_indexes"), 0o700)
        env = dict(os.environ, SNMPCONFPATH=conf, SNMP_PERSISTENT_DIR=conf,
                   SNMP_IGNORE_WINDOWS_REGISTRY="1", MIBDIRS=opts.mibs, MIBS="SNMPv2-MIB")
        env.pop("HOME", None)
        try:
            with snmpsim_agent.SnmpsimAgent({"bench": data}, prefix="pendralo-bench-sim-",
                                            timeout=300) as agent:
                expected = 2 * opts.rows
                # One walk each first, so that the agent's index and caches
                # are warm for both.
                time_pendralo(opts.pendralo, env, agent.port, opts.max_repetitions)
                time_pysnmp(agent.port, opts.max_repetitions)
                ours, theirs = [], []
                for _ in range(opts.runs):
                    t, n = time_pendralo(opts.pendralo, env, agent.port, opts.max_repetitions)
                    if n != expected:
                        raise RuntimeError("pendralo printed %d bindings, not %d" % (n, expected))
                    ours.append(t)
                    t, n = time_pysnmp(agent.port, opts.max_repetitions)
                    if n != expected:
                        raise RuntimeError("pysnmp walked %d bindings, not %d" % (n, expected))
                    theirs.append(t)
        except snmpsim_agent.AgentUnavailable as error:
            print("pendralo_bench: %s" % error)
            return 77
    best_ours, best_theirs = min(ours), min(theirs)
    print("table: %d rows, %d bindings, max-repetitions %d, best of %d runs"
          % (opts.rows, expected, opts.max_repetitions, opts.runs))
    print("pendralo      %8.3f s  (%.1f us per binding)" % (best_ours, 1e6 * best_ours / expected))
    print("pysnmp bulk   %8.3f s  (%.1f us per binding)"
          % (best_theirs, 1e6 * best_theirs / expected))
    print("ratio pysnmp / pendralo: %.2f" % (best_theirs / best_ours))
    return 0


if __name__ == "__main__":
    sys.exit(main())
