"""A scripted SNMPv1/v2c responder on 127.0.0.1 for the tools' tests.

It decodes each request with a BER reader of its own (so that it accepts
every value tag a manager may send, 0x47 and the Opaque forms included),
records it, and answers what the test's handler returns for it:

    def handler(request):          # a Request
        return Reply([(oid, tag, value_bytes), ...], errstat=0, errindex=0)
        # or raw bytes to send as they are, or None to stay silent

    with ScriptedAgent(handler) as agent:
        ... agent.port ..., agent.requests

The answer carries the request's version, community and request ID.
"""

import socket
import threading

GET, GETNEXT, RESPONSE, SET, GETBULK = 0xA0, 0xA1, 0xA2, 0xA3, 0xA5
INTEGER, OCTET_STRING, NULL, OID = 0x02, 0x04, 0x05, 0x06
IPADDRESS, COUNTER32, GAUGE32, TIMETICKS, OPAQUE, COUNTER64, UINTEGER32 = (
    0x40, 0x41, 0x42, 0x43, 0x44, 0x46, 0x47)
NO_SUCH_OBJECT, NO_SUCH_INSTANCE, END_OF_MIB_VIEW = 0x80, 0x81, 0x82


# ---- BER ----------------------------------------------------------------

def read_tlv(data, pos):
    """(tag, content, next position) of the TLV at pos."""
    tag = data[pos]
    length = data[pos + 1]
    pos += 2
    if length & 0x80:
        count = length & 0x7F
        length = int.from_bytes(data[pos:pos + count], "big")
        pos += count
    content = data[pos:pos + length]
    if len(content) != length:
        raise ValueError("truncated")
    return tag, content, pos + length


def read_all(content):
    items, pos = [], 0
    while pos < len(content):
        tag, value, pos = read_tlv(content, pos)
        items.append((tag, value))
    return items


def decode_int(content):
    return int.from_bytes(content, "big", signed=True)


def decode_oid(content):
    ids, value = [], 0
    for byte in content:
        value = (value << 7) | (byte & 0x7F)
        if not byte & 0x80:
            ids.append(value)
            value = 0
    first = ids[0]
    head = [min(first // 40, 2), first - 40 * min(first // 40, 2)]
    return tuple(head + ids[1:])


def tlv(tag, content):
    n = len(content)
    if n < 0x80:
        head = bytes([n])
    else:
        size = n.to_bytes((n.bit_length() + 7) // 8, "big")
        head = bytes([0x80 | len(size)]) + size
    return bytes([tag]) + head + content


def encode_int(value):
    size = max(1, (value.bit_length() + 8) // 8)
    return value.to_bytes(size, "big", signed=True)


def encode_unsigned(value):
    size = max(1, (value.bit_length() + 8) // 8)
    return value.to_bytes(size, "big")


def encode_oid(ids):
    ids = list(ids)
    subids = [ids[0] * 40 + ids[1]] + ids[2:]
    out = bytearray()
    for s in subids:
        chunk = [s & 0x7F]
        s >>= 7
        while s:
            chunk.append(0x80 | (s & 0x7F))
            s >>= 7
        out += bytes(reversed(chunk))
    return bytes(out)


def oid_of(text):
    return tuple(int(x) for x in text.strip(".").split("."))


# Values for replies: (tag, content bytes).
def integer(v):
    return (INTEGER, encode_int(v))


def string(s):
    return (OCTET_STRING, s.encode() if isinstance(s, str) else bytes(s))


def null():
    return (NULL, b"")


def exception(tag):
    return (tag, b"")


# ---- requests and replies ---------------------------------------------

class Request:
    def __init__(self, version, community, command, reqid, field1, field2, varbinds):
        self.version = version
        self.community = community
        self.command = command
        self.reqid = reqid
        # GETBULK: non-repeaters and max-repetitions.
        self.non_repeaters = self.errstat = field1
        self.max_repetitions = self.errindex = field2
        self.varbinds = varbinds  # [(oid tuple, tag, content bytes)]

    def oids(self):
        return [v[0] for v in self.varbinds]


class Reply:
    def __init__(self, varbinds, errstat=0, errindex=0):
        self.varbinds = varbinds
        self.errstat = errstat
        self.errindex = errindex


def decode_request(data):
    tag, message, _ = read_tlv(data, 0)
    if tag != 0x30:
        raise ValueError("not a message")
    (vt, version), (ct, community), (command, pdu) = read_all(message)
    (_, reqid), (_, f1), (_, f2), (_, vbl) = read_all(pdu)
    varbinds = []
    for _, vb in read_all(vbl):
        (_, name), (value_tag, value) = read_all(vb)
        varbinds.append((decode_oid(name), value_tag, value))
    return Request(decode_int(version), community, command, decode_int(reqid), decode_int(f1),
                   decode_int(f2), varbinds)


def encode_reply(request, reply):
    vbl = b"".join(tlv(0x30, tlv(OID, encode_oid(n)) + tlv(t, v)) for n, t, v in reply.varbinds)
    pdu = (tlv(INTEGER, encode_int(request.reqid)) + tlv(INTEGER, encode_int(reply.errstat)) +
           tlv(INTEGER, encode_int(reply.errindex)) + tlv(0x30, vbl))
    return tlv(0x30, tlv(INTEGER, encode_int(request.version)) +
               tlv(OCTET_STRING, request.community) + tlv(RESPONSE, pdu))


def varbind(name, value):
    """(oid tuple, tag, content) from an OID text or tuple and a (tag, content)."""
    if isinstance(name, str):
        name = oid_of(name)
    return (tuple(name), value[0], value[1])


class ScriptedAgent:
    def __init__(self, handler):
        self.handler = handler
        self.requests = []
        self._sock = None
        self._thread = None
        self._stop = threading.Event()
        self.port = None
        self.errors = []

    def __enter__(self):
        self._sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self._sock.bind(("127.0.0.1", 0))
        self._sock.settimeout(0.05)
        self.port = self._sock.getsockname()[1]
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()
        return self

    def _serve(self):
        while not self._stop.is_set():
            try:
                data, peer = self._sock.recvfrom(65536)
            except socket.timeout:
                continue
            except OSError:
                return
            try:
                request = decode_request(data)
            except (ValueError, IndexError) as error:
                self.errors.append("undecodable request: %r (%s)" % (data, error))
                continue
            self.requests.append(request)
            try:
                answer = self.handler(request)
            except Exception as error:  # a broken handler must not hang the test
                self.errors.append("handler: %r" % error)
                continue
            if answer is None:
                continue
            if isinstance(answer, Reply):
                answer = encode_reply(request, answer)
            self._sock.sendto(answer, peer)

    def __exit__(self, *exc):
        self._stop.set()
        if self._thread is not None:
            self._thread.join(timeout=5)
        if self._sock is not None:
            self._sock.close()
        return False
