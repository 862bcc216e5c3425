// Feeds arbitrary octets to the message decoder as a listening session sees
// them (any version), and sends what it accepts through the copy and both
// encoders, which must cope with every value the decoder can produce.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <varlune/varlune.h>

namespace {

void encode_both(varlune_session *session, varlune_pdu *decoded) {
    for (int reverse : {0, 1}) {
        varlune_pdu *copy = snmp_clone_pdu(decoded);
        if (copy == nullptr)
            continue;
        varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_REVERSE_ENCODE, reverse);
        if (reverse) {
            size_t len = 32, offset = 0;
            auto *pkt = static_cast<u_char *>(varlune_malloc(len));
            snmp_build(&pkt, &len, &offset, session, copy);
            varlune_free(pkt);
        } else {
            std::vector<u_char> buf(VARLUNE_RECEIVE_BUFFER_SIZE);
            u_char *p = buf.data();
            size_t len = buf.size(), unused = 0;
            snmp_build(&p, &len, &unused, session, copy);
        }
        snmp_free_pdu(copy);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // Refused messages log a line each; keep the fuzzer's output readable.
    snmp_disable_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // An exactly sized copy: any read past the message is caught.
    std::vector<u_char> message(data, data + size);
    varlune_session session{};
    session.version = SNMP_DEFAULT_VERSION;
    varlune_pdu *pdu = snmp_pdu_create(0);
    if (pdu == nullptr)
        return 0;
    if (snmp_parse(nullptr, &session, pdu, message.data(), message.size()) == 0)
        encode_both(&session, pdu);
    snmp_free_pdu(pdu);
    return 0;
}
