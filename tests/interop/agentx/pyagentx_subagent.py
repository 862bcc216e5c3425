"""A pyagentx subagent for the master's tests: it serves 1.3.6.1.4.1.9999
(an INTEGER, an OCTET STRING and a Counter64) over the Unix socket given,
takes SETs of 1.3.6.1.4.1.9999.2.0 and writes each committed value as a
line of the file given.

Usage: pyagentx_subagent.py SOCKET_PATH SET_LOG
"""

import sys
import time

import pyagentx

SOCKET, SET_LOG = sys.argv[1], sys.argv[2]
pyagentx.SOCKET_PATH = SOCKET
BASE = "1.3.6.1.4.1.9999"


class Values(pyagentx.Updater):
    def update(self):
        self.set_INTEGER("1.0", 42)
        self.set_OCTETSTRING("2.0", "hello")
        self.set_COUNTER64("3.0", 2 ** 40 + 5)


class Writes(pyagentx.SetHandler):
    def commit(self, oid, data):
        with open(SET_LOG, "a") as log:
            log.write("%s %s\n" % (oid, data))


class Subagent(pyagentx.Agent):
    def setup(self):
        self.register(BASE, Values, freq=1)
        self.register_set(BASE + ".2", Writes)


if __name__ == "__main__":
    try:
        Subagent().start()
    except KeyboardInterrupt:
        pass
    time.sleep(0)
