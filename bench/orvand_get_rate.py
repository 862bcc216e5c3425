"""GET rate of orvand beside a bare UDP echo server (a script, not a test).

    /usr/bin/python3 bench/orvand_get_rate.py --orvand build/agent/orvand
        [--seconds 5] [--outstanding 16]

orvand runs on the demo configuration on a free loopback port, with its
persistent data in a temporary directory. A closed loop keeps 16 SNMPv2c
GETs of sysDescr.0 outstanding (a new one goes out for each answer); the
same datagrams then go to an echo server on loopback, driven by the same
loop. Prints both rates and their ratio.
"""

import argparse
import multiprocessing
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

from pyasn1.codec.ber import encoder
from pysnmp.proto.api import v2c

SYS_DESCR = (1, 3, 6, 1, 2, 1, 1, 1, 0)
HERE = os.path.dirname(os.path.abspath(__file__))
DEMO_CONF = os.path.join(HERE, "..", "tests", "data", "demo", "orvand.conf")


def get_request(reqid):
    pdu = v2c.GetRequestPDU()
    v2c.apiPDU.setDefaults(pdu)
    v2c.apiPDU.setRequestID(pdu, reqid)
    v2c.apiPDU.setVarBinds(pdu, [(SYS_DESCR, v2c.Null())])
    msg = v2c.Message()
    v2c.apiMessage.setDefaults(msg)
    v2c.apiMessage.setCommunity(msg, b"public")
    v2c.apiMessage.setPDU(msg, pdu)
    return encoder.encode(msg)


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def echo_server(port, ready):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", port))
    ready.set()
    while True:
        data, peer = s.recvfrom(65536)
        s.sendto(data, peer)


def closed_loop(port, datagrams, outstanding, seconds):
    """Answers per second with that many requests always in flight; a
    request whose answer is lost is replaced after a short wait."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.connect(("127.0.0.1", port))
    s.settimeout(0.2)
    n = len(datagrams)
    sent = 0
    for _ in range(outstanding):
        s.send(datagrams[sent % n])
        sent += 1
    answers = 0
    end = time.perf_counter() + seconds
    start = time.perf_counter()
    while True:
        try:
            s.recv(65536)
            answers += 1
        except socket.timeout:
            pass  # lost: top the window up again
        now = time.perf_counter()
        if now >= end:
            break
        s.send(datagrams[sent % n])
        sent += 1
    elapsed = time.perf_counter() - start
    s.close()
    return answers / elapsed


def answers_sys_descr(port, datagram):
    """Whether the agent answers one GET with the description, no error."""
    from pyasn1.codec.ber import decoder
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(2)
        s.sendto(datagram, ("127.0.0.1", port))
        try:
            data = s.recv(65536)
        except socket.timeout:
            return False
    msg, _ = decoder.decode(data, asn1Spec=v2c.Message())
    pdu = v2c.apiMessage.getPDU(msg)
    varbinds = v2c.apiPDU.getVarBinds(pdu)
    return (int(v2c.apiPDU.getErrorStatus(pdu)) == 0 and len(varbinds) == 1
            and bytes(varbinds[0][1].asOctets()).startswith(b"Linux "))


def wait_listening(port, proc, seconds=10):
    end = time.time() + seconds
    while time.time() < end and proc.poll() is None:
        probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            probe.bind(("127.0.0.1", port))
        except OSError:
            return True
        finally:
            probe.close()
        time.sleep(0.05)
    return False


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--orvand", required=True)
    parser.add_argument("--seconds", type=float, default=5.0)
    parser.add_argument("--outstanding", type=int, default=16)
    args = parser.parse_args()

    datagrams = [get_request(1000 + i) for i in range(4096)]
    home = tempfile.mkdtemp(prefix="orvand-bench-")
    persist = os.path.join(home, "persist")
    os.mkdir(persist, 0o700)
    port = free_port()
    env = dict(os.environ, SNMP_PERSISTENT_DIR=persist, SNMP_IGNORE_WINDOWS_REGISTRY="1",
               MIBS="", MIBDIRS="")
    agent = subprocess.Popen([os.path.abspath(args.orvand), "-f", "-Lf", os.devnull, "-C", "-c",
                              os.path.abspath(DEMO_CONF), "udp:127.0.0.1:%d" % port],
                             env=env, cwd=home, stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    echo = None
    try:
        if not wait_listening(port, agent):
            print("orvand did not start")
            return 1
        if not answers_sys_descr(port, datagrams[0]):
            print("orvand does not answer GET sysDescr.0 on the demo configuration")
            return 1
        closed_loop(port, datagrams, args.outstanding, 0.5)  # warm-up
        agent_rate = closed_loop(port, datagrams, args.outstanding, args.seconds)

        echo_port = free_port()
        ready = multiprocessing.Event()
        echo = multiprocessing.Process(target=echo_server, args=(echo_port, ready), daemon=True)
        echo.start()
        ready.wait(5)
        closed_loop(echo_port, datagrams, args.outstanding, 0.5)
        echo_rate = closed_loop(echo_port, datagrams, args.outstanding, args.seconds)
    finally:
        if echo is not None:
            echo.terminate()
            echo.join()
        agent.kill()
        agent.wait()
        shutil.rmtree(home, ignore_errors=True)

    print("datagram: %d bytes, %d outstanding, %.1f s each" % (len(datagrams[0]),
                                                               args.outstanding, args.seconds))
    print("orvand GET sysDescr.0: %10.0f answers/s" % agent_rate)
    print("UDP echo server:       %10.0f answers/s" % echo_rate)
    print("ratio orvand/echo:     %10.2f" % (agent_rate / echo_rate if echo_rate else 0.0))
    return 0


if __name__ == "__main__":
    sys.exit(main())
