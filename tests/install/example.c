/* GET sysDescr.0 from the agent named on the command line and print it. */
#include <varlune/varlune.h>

int main(int argc, char **argv) {
    varlune_session session, *ss;
    varlune_pdu *pdu, *response = NULL;
    oid name[VARLUNE_MAX_OID_LEN];
    /* Goes into read_objid as the capacity of name and comes back as the number of sub-identifiers
       parsed, which is the length the request needs. */
    size_t name_len = VARLUNE_MAX_OID_LEN;
    int status = 1;

    init_snmp("example");
    snmp_sess_init(&session);
    session.peername = argc > 1 ? argv[1] : "localhost";
    session.version = SNMP_VERSION_2c;
    session.community = (u_char *)"public";
    /* Counts the characters of "public" without the terminating NUL. */
    session.community_len = 6;
    if (!(ss = snmp_open(&session)) || !read_objid(".1.3.6.1.2.1.1.1.0", name, &name_len)) {
        snmp_perror("example");
        return 1;
    }
    pdu = snmp_pdu_create(SNMP_MSG_GET);
    snmp_add_null_var(pdu, name, name_len);
    /* An answer can arrive and still carry an SNMP error, so both are tested. The exit status
       stays 1 unless a value was printed. */
    if (snmp_synch_response(ss, pdu, &response) == STAT_SUCCESS && response->errstat == 0) {
        print_variable(response->variables->name, response->variables->name_length,
                       response->variables);
        status = 0;
    } else {
        snmp_sess_perror("example", ss);
    }
    snmp_free_pdu(response);
    snmp_close(ss);
    snmp_shutdown("example");
    return status;
}
