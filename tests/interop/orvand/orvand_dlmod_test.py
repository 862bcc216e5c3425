"""orvand's "dlmod" lines and dlmodTable (1.3.6.1.4.1.2021.13.14) with the
test modules dltest.so (init_dltest, deinit_dltest, one scalar) and
dlnoinit.so (no entry points), read and written by pysnmp's manager.

Usage: orvand_dlmod_test.py ORVAND MODULE_DIR. Exit 0 when every check
passed, 1 on a failure, 77 without pysnmp.
"""

import os
import shutil
import signal
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from orvand_test import SKIP, Orvand, free_port, verdict  # noqa: E402
from orvand_test import check_repr as check  # noqa: E402

try:
    from pysnmp.hlapi import (CommunityData, ContextData, Integer32, ObjectIdentity, ObjectType,
                              OctetString, SnmpEngine, UdpTransportTarget, getCmd, setCmd)
    from pysnmp.proto import rfc1905
    from orvand_stack_test import started, stop
except ImportError as error:
    print("skipped: pysnmp not available (%s)" % error)
    sys.exit(SKIP)

signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(1))

TABLE = "1.3.6.1.4.1.2021.13.14"
NEXT_INDEX = TABLE + ".1.0"
NAME, PATH, ERROR, STATUS = 2, 3, 4, 5
SCALAR = "1.3.6.1.3.7734.1.0"
NOT_WRITABLE, NO_CREATION, WRONG_VALUE, RESOURCE_UNAVAILABLE = 17, 11, 10, 13


def cell(column, index):
    return "%s.2.1.%d.%d" % (TABLE, column, index)


def target(port):
    return UdpTransportTarget(("127.0.0.1", port), timeout=2, retries=0)


def get(port, *names):
    indication, status, _, vbs = next(getCmd(
        SnmpEngine(), CommunityData("public", mpModel=1), target(port), ContextData(),
        *[ObjectType(ObjectIdentity(n)) for n in names]))
    return (str(indication) if indication else None, int(status), [v for _, v in vbs])


def set_value(port, name, value):
    indication, status, _, _ = next(setCmd(
        SnmpEngine(), CommunityData("private", mpModel=1), target(port), ContextData(),
        ObjectType(ObjectIdentity(name), value)))
    return str(indication) if indication else None, int(status)


def num(value):
    """The integer of a value, or None for an exception or another type."""
    try:
        return int(value)
    except (TypeError, ValueError):
        return None


def text(value):
    return bytes(value.asOctets()).decode(errors="replace")


def is_no_such_object(value):
    return value.tagSet == rfc1905.noSuchObject.tagSet


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    binary, modules = sys.argv[1], sys.argv[2]
    port = free_port()
    config = ("rocommunity public 127.0.0.1\n"
              "rwcommunity private 127.0.0.1\n"
              "dlmod dltest\n"
              "dlmod dltest %s/dlnoinit.so\n" % modules)
    # A relative directory of the path is passed over: it would load
    # whatever lies there from the agent's working folder. It holds a
    # dltest.so without entry points, which would win if it were tried.
    decoy = tempfile.mkdtemp(prefix="orvand-dlmod-decoy-")
    os.mkdir(os.path.join(decoy, "relative"))
    shutil.copy(os.path.join(modules, "dlnoinit.so"), os.path.join(decoy, "relative", "dltest.so"))
    relative = os.path.join("..", os.path.basename(decoy), "relative")
    agent = Orvand(binary, config, ["-f", "-Le", "-C", "-c", "orvand.conf",
                                    "udp:127.0.0.1:%d" % port], port=port,
                   extra_env={"SNMPDLMODPATH": relative + ";" + modules,
                              "DLTEST_MARKER": "marker"})
    marker = agent.path("marker")
    try:
        if not started(agent):
            check("orvand starts with dlmod lines", False, agent.finish()[2])
            return 1
        _, status, values = get(port, SCALAR, cell(STATUS, 1), cell(PATH, 1), NEXT_INDEX)
        check("the loaded module's scalar answers, status 1 and the path found",
              status == 0 and num(values[0]) == 4242 and num(values[1]) == 1
              and text(values[2]) == modules + "/dltest.so" and num(values[3]) == 3, values)
        _, status, values = get(port, cell(STATUS, 2), cell(ERROR, 2))
        check("a module without init_dltest: status 3 and the dlsym text",
              status == 0 and num(values[0]) == 3
              and text(values[1]) == "dlsym failed: can't find 'init_dltest'", values)

        check("SET 5 unloads", set_value(port, cell(STATUS, 1), Integer32(5)) == (None, 0))
        _, status, values = get(port, SCALAR, cell(STATUS, 1))
        check("after unloading the scalar gives noSuchObject and the status 2",
              status == 0 and is_no_such_object(values[0]) and num(values[1]) == 2, values)
        with open(marker) as f:
            check("unloading called deinit_dltest", f.read() == "deinit_dltest\n")
        check("SET 5 of an unloaded module: resourceUnavailable",
              set_value(port, cell(STATUS, 1), Integer32(5)) == (None, RESOURCE_UNAVAILABLE))
        check("SET 4 reloads", set_value(port, cell(STATUS, 1), Integer32(4)) == (None, 0))
        _, status, values = get(port, SCALAR, cell(STATUS, 1))
        check("after reloading the scalar answers again",
              status == 0 and num(values[0]) == 4242 and num(values[1]) == 1, values)

        # Only the configuration chooses a library: nothing a manager
        # writes makes the agent load another file.
        cases = [
            ("dlmodPath of a row", cell(PATH, 2), OctetString(modules + "/dltest.so"),
             NOT_WRITABLE),
            ("dlmodName of a row", cell(NAME, 2), OctetString("other"), NOT_WRITABLE),
            ("createAndGo (6) of the next row", cell(STATUS, 3), Integer32(6), NO_CREATION),
            ("a status outside 4 to 7", cell(STATUS, 2), Integer32(1), WRONG_VALUE),
            ("dlmodPath of a new row", cell(PATH, 3), OctetString(modules + "/dltest.so"),
             NOT_WRITABLE),
        ]
        for what, name, value, want in cases:
            indication, status = set_value(port, name, value)
            check("SET of %s answers %d" % (what, want), status == want, (indication, status))
        _, status, values = get(port, cell(PATH, 2), cell(STATUS, 2), cell(STATUS, 3),
                                NEXT_INDEX)
        check("the rows and the next index stay as they were",
              text(values[0]) == modules + "/dlnoinit.so" and num(values[1]) == 3
              and values[2].tagSet == rfc1905.noSuchInstance.tagSet and num(values[3]) == 3,
              values)
        check("SET 7 deletes a module that is not loaded",
              set_value(port, cell(STATUS, 2), Integer32(7)) == (None, 0))
        _, status, values = get(port, cell(STATUS, 2), NEXT_INDEX)
        check("the deleted row is gone, its index not reused",
              values[0].tagSet == rfc1905.noSuchInstance.tagSet and num(values[1]) == 3, values)
        _, _, err = stop(agent)
        check("the failed load was logged",
              "dlsym failed: can't find 'init_dltest'" in err, err)
        with open(marker) as f:
            check("shutting down unloads the loaded module",
                  f.read() == "deinit_dltest\ndeinit_dltest\n")
    finally:
        agent.cleanup()
        shutil.rmtree(decoy, ignore_errors=True)

    # A path that begins with ":" is one more directory after the default.
    port = free_port()
    agent = Orvand(binary, "rocommunity public 127.0.0.1\ndlmod dltest\n",
                   ["-f", "-Le", "-C", "-c", "orvand.conf", "udp:127.0.0.1:%d" % port],
                   port=port, extra_env={"SNMPDLMODPATH": ":" + modules})
    try:
        check("orvand starts with SNMPDLMODPATH after the default", started(agent))
        _, status, values = get(port, cell(STATUS, 1), cell(PATH, 1))
        check("the module is found in the directory after the default",
              status == 0 and num(values[0]) == 1 and text(values[1]) == modules + "/dltest.so",
              values)
        stop(agent)
    finally:
        agent.cleanup()
    return verdict()


if __name__ == "__main__":
    sys.exit(main())
