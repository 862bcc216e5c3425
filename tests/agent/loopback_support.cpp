#include "loopback_support.h"

#include "fixture_module.h"

namespace vlloop {

varlune_session *listen_on(const std::string &peer) {
    varlune_session s;
    snmp_sess_init(&s);
    s.peername = const_cast<char *>(peer.c_str());
    s.local_port = 1;
    s.callback = handle_snmp_packet;
    return snmp_open(&s);
}

varlune_session *open_client(const std::string &peer, const Client &client) {
    varlune_session s;
    snmp_sess_init(&s);
    s.peername = const_cast<char *>(peer.c_str());
    s.version = client.version;
    s.community = reinterpret_cast<u_char *>(const_cast<char *>(client.community.c_str()));
    s.community_len = client.community.size();
    s.timeout = client.timeout;
    if (client.rcv_max != 0)
        s.rcvMsgMaxSize = client.rcv_max;
    s.retries = 0;
    varlune_session *session = snmp_open(&s);
    if (session == nullptr)
        ADD_FAILURE() << "no client session";
    return session;
}

bool exchange(const std::string &peer, const Client &client, varlune_pdu *pdu,
              const std::function<void(const varlune_pdu &)> &read) {
    varlune_session *session = open_client(peer, client);
    if (session == nullptr) {
        snmp_free_pdu(pdu);
        return false;
    }
    varlune_pdu *response = nullptr;
    bool answered = false;
    if (snmp_synch_response(session, pdu, &response) == 0 && response != nullptr) {
        answered = true;
        read(*response);
    }
    snmp_free_pdu(response);
    snmp_close(session);
    return answered;
}

varlune_pdu *integer_pdu(int command, const std::vector<Oid> &names,
                         const std::vector<int32_t> &values, int32_t non_repeaters,
                         int32_t max_repetitions) {
    varlune_pdu *pdu = snmp_pdu_create(command);
    for (size_t i = 0; i < names.size(); ++i) {
        if (i < values.size())
            snmp_pdu_add_variable(pdu, names[i].data(), names[i].size(), ASN_INTEGER, &values[i],
                                  sizeof(int32_t));
        else
            snmp_add_null_var(pdu, names[i].data(), names[i].size());
    }
    if (command == SNMP_MSG_GETBULK) {
        pdu->errstat = non_repeaters;
        pdu->errindex = max_repetitions;
    }
    return pdu;
}

Answer ask(const std::string &peer, const Client &client, varlune_pdu *pdu) {
    Answer a;
    a.answered = exchange(peer, client, pdu, [&a](const varlune_pdu &response) {
        a.errstat = response.errstat;
        a.errindex = response.errindex;
        for (varlune_varbind *vb = response.variables; vb != nullptr; vb = vb->next) {
            IntVb v{Oid(vb->name, vb->name + vb->name_length), vb->type, 0};
            if (vb->type == ASN_INTEGER)
                v.integer = *vb->val.integer;
            a.vbs.push_back(v);
        }
    });
    return a;
}

varlune_session *LoopbackTest::listen_on_own_port() {
    varlune_session *s = listen_on(peer_);
    for (int attempt = 0; attempt < 20 && s == nullptr; ++attempt) {
        port_ = vltest_transport::free_port(SOCK_DGRAM);
        peer_ = "udp:127.0.0.1:" + std::to_string(port_);
        s = listen_on(peer_);
    }
    return s;
}

void LoopbackTest::open_agent() {
    vlfixture::listen_access(true);
    server_ = listen_on_own_port();
    ASSERT_NE(server_, nullptr);
}

void close_agent() {
    vlfixture::listen_access(false);
    shutdown_agent_engine();
    snmp_shutdown(nullptr);
}

} // namespace vlloop
