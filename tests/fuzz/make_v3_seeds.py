"""Writes the SNMPv3 seeds of the fuzz corpus, encoded by pysnmp and pyasn1.

Run once by hand with Debian's interpreter (/usr/bin/python3, which has the
pysnmp modules); the seeds it writes are committed:

    /usr/bin/python3 tests/fuzz/make_v3_seeds.py tests/fuzz/corpus

The users, keys and engine IDs are those the fuzz targets configure
(fuzz_library.h): the local engine "fuzzengine" (text format) and a remote
engine 80 00 aa aa 04 01 02 03 04, each with noauthuser, md5user (HMAC-MD5)
and desuser (HMAC-MD5 and DES). The messages carry boots 1 and time 0, so
that a target's fresh engine finds the authenticated ones in its time
window; digests and ciphertext are real, so each level reaches as far into
the security model as it can go.
"""

import hashlib
import hmac
import os
import sys

from Cryptodome.Cipher import DES
from pyasn1.codec.ber import encoder
from pyasn1.type import univ
from pysnmp.proto import rfc1902, rfc1905
from pysnmp.proto.api import v2c
from pysnmp.proto.mpmod.rfc3412 import HeaderData, ScopedPDU, SNMPv3Message
from pysnmp.proto.secmod.rfc3414 import localkey
from pysnmp.proto.secmod.rfc3414.service import UsmSecurityParameters

LOCAL = bytes.fromhex("80001f8804") + b"fuzzengine"
REMOTE = bytes.fromhex("8000aaaa0401020304")
PROBE_CONTEXT = bytes.fromhex("8000000006")
AUTH_PHRASE = b"maplesyrup"
PRIV_PHRASE = b"privphrase1"

SYS_DESCR = (1, 3, 6, 1, 2, 1, 1, 1, 0)
SYS_NAME = (1, 3, 6, 1, 2, 1, 1, 5, 0)
ENGINE_ID0 = (1, 3, 6, 1, 6, 3, 10, 2, 1, 1, 0)
UNKNOWN_ENGINE_IDS0 = (1, 3, 6, 1, 6, 3, 15, 1, 1, 4, 0)
NOT_IN_TIME_WINDOWS0 = (1, 3, 6, 1, 6, 3, 15, 1, 1, 2, 0)

NOAUTH, AUTH, PRIV = 1, 2, 3
REPORTABLE = 0x04


def key(phrase, engine):
    return bytes(localkey.localizeKeyMD5(localkey.hashPassphraseMD5(phrase),
                                         univ.OctetString(engine)))


def pdu(kind, reqid, varbinds):
    p = kind()
    v2c.apiPDU.setDefaults(p)
    v2c.apiPDU.setRequestID(p, reqid)
    if kind is v2c.GetBulkRequestPDU:
        v2c.apiBulkPDU.setNonRepeaters(p, 0)
        v2c.apiBulkPDU.setMaxRepetitions(p, 5)
    v2c.apiPDU.setVarBinds(p, varbinds)
    return p


def scoped(context_engine, p):
    s = ScopedPDU()
    s.setComponentByName("contextEngineId", context_engine)
    s.setComponentByName("contextName", b"")
    data = s.setComponentByName("data").getComponentByName("data")
    data.setComponentByType(p.tagSet, p, verifyConstraints=False, matchTags=False,
                            matchConstraints=False)
    return s


def des_encrypt(priv_key, boots, plain):
    salt = boots.to_bytes(4, "big") + (0x5EED).to_bytes(4, "big")
    iv = bytes(a ^ b for a, b in zip(salt, priv_key[8:16]))
    padded = plain + bytes((8 - len(plain) % 8) % 8)
    return DES.new(priv_key[:8], DES.MODE_CBC, iv).encrypt(padded), salt


def message(engine, user, level, scoped_pdu, msgid, reportable, boots=1, time=0,
            zero_digest=False, auth_phrase=AUTH_PHRASE):
    header = HeaderData()
    header.setComponentByName("msgID", msgid)
    header.setComponentByName("msgMaxSize", 65507)
    flags = {NOAUTH: 0, AUTH: 1, PRIV: 3}[level] | (REPORTABLE if reportable else 0)
    header.setComponentByName("msgFlags", bytes([flags]))
    header.setComponentByName("msgSecurityModel", 3)

    plain = encoder.encode(scoped_pdu)
    salt = b""
    msg_data = SNMPv3Message().getComponentByName("msgData").clone()
    if level == PRIV:
        ciphertext, salt = des_encrypt(key(PRIV_PHRASE, engine), boots, plain)
        msg_data.setComponentByName("encryptedPDU", ciphertext)
    else:
        msg_data.setComponentByName("plaintext", scoped_pdu)

    params = UsmSecurityParameters()
    params.setComponentByName("msgAuthoritativeEngineId", engine)
    params.setComponentByName("msgAuthoritativeEngineBoots", boots)
    params.setComponentByName("msgAuthoritativeEngineTime", time)
    params.setComponentByName("msgUserName", user)
    params.setComponentByName("msgAuthenticationParameters",
                              bytes(12) if level != NOAUTH else b"")
    params.setComponentByName("msgPrivacyParameters", salt)

    m = SNMPv3Message()
    m.setComponentByName("msgVersion", 3)
    m.setComponentByName("msgGlobalData", header)
    m.setComponentByName("msgSecurityParameters", encoder.encode(params))
    m.setComponentByName("msgData", msg_data)
    whole = encoder.encode(m)
    if level == NOAUTH or zero_digest:
        return whole
    digest = hmac.new(key(auth_phrase, engine), whole, hashlib.md5).digest()[:12]
    at = whole.index(bytes(12))
    return whole[:at] + digest + whole[at + 12:]


def null_binds(*names):
    return [(n, rfc1902.Null("")) for n in names]


def seeds():
    users = {NOAUTH: b"noauthuser", AUTH: b"md5user", PRIV: b"desuser"}
    names = {NOAUTH: "noauth", AUTH: "auth", PRIV: "priv"}
    out = {}
    msgid = 1000
    # Requests and informs to the local engine, for the authoritative roles.
    for level in (NOAUTH, AUTH, PRIV):
        for label, kind in (("get", v2c.GetRequestPDU), ("getnext", v2c.GetNextRequestPDU),
                            ("getbulk", v2c.GetBulkRequestPDU), ("inform", v2c.InformRequestPDU)):
            msgid += 1
            out["pysnmp-v3-%s-%s" % (label, names[level])] = message(
                LOCAL, users[level], level,
                scoped(LOCAL, pdu(kind, msgid, null_binds(SYS_DESCR, SYS_NAME))), msgid, True)
        msgid += 1
        out["pysnmp-v3-set-%s" % names[level]] = message(
            LOCAL, users[level], level,
            scoped(LOCAL, pdu(v2c.SetRequestPDU, msgid,
                              [(SYS_NAME, rfc1902.OctetString(b"fuzzed"))])), msgid, True)
    # Engine-ID discovery, and the context engine ID probes of RFC 5343.
    out["pysnmp-v3-discovery"] = message(b"", b"", NOAUTH,
                                         scoped(b"", pdu(v2c.GetRequestPDU, 7, [])), 7, True,
                                         boots=0)
    for level in (NOAUTH, AUTH):
        out["pysnmp-v3-context-probe-%s" % names[level]] = message(
            LOCAL, users[level], level,
            scoped(PROBE_CONTEXT, pdu(v2c.GetRequestPDU, 8, null_binds(ENGINE_ID0))), 8, True)
    # A forger's request: the digest left as twelve zero octets.
    out["pysnmp-v3-get-auth-zero-digest"] = message(
        LOCAL, users[AUTH], AUTH,
        scoped(LOCAL, pdu(v2c.GetRequestPDU, 9, null_binds(SYS_NAME))), 9, True,
        zero_digest=True)
    # What a remote engine sends a manager or a notification receiver.
    answer = [(SYS_NAME, rfc1902.OctetString(b"remote"))]
    for level in (NOAUTH, AUTH, PRIV):
        msgid += 1
        out["pysnmp-v3-response-%s" % names[level]] = message(
            REMOTE, users[level], level,
            scoped(REMOTE, pdu(v2c.ResponsePDU, msgid, answer)), msgid, False)
        msgid += 1
        out["pysnmp-v3-trap2-%s" % names[level]] = message(
            REMOTE, users[level], level,
            scoped(REMOTE, pdu(v2c.SNMPv2TrapPDU, msgid,
                               [((1, 3, 6, 1, 2, 1, 1, 3, 0), rfc1902.TimeTicks(42)),
                                ((1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0),
                                 rfc1902.ObjectIdentifier((1, 3, 6, 1, 6, 3, 1, 1, 5, 1)))])),
            msgid, False)
    # Answers to the request the manager's session keeps outstanding
    # (msgID and request id 4242): the genuine one, and a wrong-digest
    # REPORT signed with a key the manager does not share.
    out["pysnmp-v3-response-to-manager-auth"] = message(
        REMOTE, users[AUTH], AUTH, scoped(REMOTE, pdu(v2c.ResponsePDU, 4242, answer)), 4242,
        False)
    out["pysnmp-v3-report-to-manager-unverifiable"] = message(
        REMOTE, users[AUTH], AUTH,
        scoped(REMOTE, pdu(v2c.ReportPDU, 4242,
                           [((1, 3, 6, 1, 6, 3, 15, 1, 1, 5, 0), rfc1902.Counter32(1))])), 4242,
        False, auth_phrase=b"not-the-phrase")
    out["pysnmp-v3-report-unknown-engine"] = message(
        REMOTE, b"", NOAUTH,
        scoped(REMOTE, pdu(v2c.ReportPDU, 7, [(UNKNOWN_ENGINE_IDS0, rfc1902.Counter32(1))])), 7,
        False, boots=3, time=300)
    out["pysnmp-v3-report-time-window-auth"] = message(
        REMOTE, users[AUTH], AUTH,
        scoped(REMOTE, pdu(v2c.ReportPDU, 10, [(NOT_IN_TIME_WINDOWS0, rfc1902.Counter32(1))])),
        10, False)
    return out


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    directory = sys.argv[1]
    os.makedirs(directory, exist_ok=True)
    for name, octets in sorted(seeds().items()):
        with open(os.path.join(directory, name), "wb") as f:
            f.write(octets)
    return 0


if __name__ == "__main__":
    sys.exit(main())
