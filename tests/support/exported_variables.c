/* A program of a library user: built against the installed headers and the
 * import library only, it reads every variable the library exports and
 * checks each against the value the library gives it. Exits 0 and prints
 * "every exported variable reads right" when all do; else names those that
 * do not. */
#include <stdio.h>
#include <string.h>

#include <varlune/varlune.h>

static int failures = 0;

static void check(int ok, const char *name) {
    if (!ok) {
        printf("wrong: %s\n", name);
        ++failures;
    }
}

static int oid_is(const oid *got, size_t len, const oid *want, size_t want_len) {
    return len == want_len && memcmp(got, want, len * sizeof(oid)) == 0;
}

int main(void) {
    static const oid md5[] = {1, 3, 6, 1, 6, 3, 10, 1, 1, 2};
    static const oid sha[] = {1, 3, 6, 1, 6, 3, 10, 1, 1, 3};
    static const oid noauth[] = {1, 3, 6, 1, 6, 3, 10, 1, 1, 1};
    static const oid nopriv[] = {1, 3, 6, 1, 6, 3, 10, 1, 2, 1};
    static const oid des[] = {1, 3, 6, 1, 6, 3, 10, 1, 2, 2};
    static const oid aes[] = {1, 3, 6, 1, 6, 3, 10, 1, 2, 4};
    static const oid udp[] = {1, 3, 6, 1, 6, 1, 1};
    static const oid tcp[] = {1, 3, 6, 1, 2, 1, 100, 1, 5};
    static const oid unix_domain[] = {1, 3, 6, 1, 2, 1, 100, 1, 13};
    const char *argv[] = {"consumer", "-x", NULL};
    char *args[3];

    check(oid_is(usmHMACMD5AuthProtocol, 10, md5, 10), "usmHMACMD5AuthProtocol");
    check(oid_is(usmHMACSHA1AuthProtocol, 10, sha, 10), "usmHMACSHA1AuthProtocol");
    check(oid_is(usmNoAuthProtocol, 10, noauth, 10), "usmNoAuthProtocol");
    check(oid_is(usmNoPrivProtocol, 10, nopriv, 10), "usmNoPrivProtocol");
    check(oid_is(usmDESPrivProtocol, 10, des, 10), "usmDESPrivProtocol");
    check(oid_is(usmAESPrivProtocol, 10, aes, 10), "usmAESPrivProtocol");
    /* The pointer the library keeps and the program's own view of the
     * array it points at are one object. */
    check(usmAES128PrivProtocol == usmAESPrivProtocol, "usmAES128PrivProtocol");
    check(varluneUDPDomain_len == 7 && oid_is(varluneUDPDomain, varluneUDPDomain_len, udp, 7),
          "varluneUDPDomain, varluneUDPDomain_len");
    check(oid_is(varlune_snmpTCPDomain, 9, tcp, 9), "varlune_snmpTCPDomain");
    check(oid_is(varlune_UnixDomain, 9, unix_domain, 9), "varlune_UnixDomain");
    check(Mib == NULL && tree_head == NULL, "Mib, tree_head");
    check(snmp_errno == 0, "snmp_errno");

    /* What the library writes, the program reads, and the other way. */
    check(debug_num_tokens == 0, "debug_num_tokens");
    debug_register_tokens("consumer_token");
    check(debug_num_tokens == 1 && dbg_tokens[0].token_name != NULL &&
              strcmp(dbg_tokens[0].token_name, "consumer_token") == 0,
          "dbg_tokens, debug_num_tokens");
    check(varlune_optind == 1 && varlune_opterr == 1 && varlune_optreset == 0 &&
              varlune_optarg == NULL,
          "varlune_optind, varlune_opterr, varlune_optreset, varlune_optarg");
    memcpy(args, argv, sizeof args);
    varlune_opterr = 0;
    check(varlune_getopt(2, args, "x:") == '?' && varlune_optopt == 'x', "varlune_optopt");
    varlune_optind = 1;
    varlune_optreset = 1;
    check(varlune_getopt(2, args, "x") == 'x' && varlune_optind == 2, "varlune_optind written");

    if (failures == 0)
        printf("every exported variable reads right\n");
    return failures == 0 ? 0 : 1;
}
