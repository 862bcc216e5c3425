// Feeds arbitrary octets to the message decoder as a session record without
// a handle sees them (any version, no authoritative role), and sends what
// it accepts through the copy and both encoders, which must cope with every
// value the decoder can produce.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <varlune/varlune.h>

#include "fuzz_library.h"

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
    // With the library started, an SNMPv3 message reaches USM and its
    // users instead of stopping at an unknown security model.
    fuzzlib::start_library();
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
    // What the receiving path does after a parse: the PDU's security state
    // goes through its model (the parse leaves it to the caller).
    const sec_mod_definition *model = find_sec_mod(pdu->securityModel);
    if (pdu->security_state != nullptr && model != nullptr && model->state_ref_free != nullptr)
        model->state_ref_free(pdu->security_state);
    pdu->security_state = nullptr;
    snmp_free_pdu(pdu);
    return 0;
}
