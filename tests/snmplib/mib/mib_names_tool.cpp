// Reads one name a line on standard input and prints the OID our library
// makes of it ("1.3.6..." or "-" when refused), so that a script can hold
// the translation against another resolver's. Modules come from MIBDIRS
// and MIBS, as for every program of the suite.
#include <cstdio>
#include <iostream>
#include <string>

#include <varlune/mib.h>
#include <varlune/oid.h>

int main() {
    varlune_init_mib();
    std::string line;
    while (std::getline(std::cin, line)) {
        oid out[VARLUNE_MAX_OID_LEN];
        size_t len = VARLUNE_MAX_OID_LEN;
        if (snmp_parse_oid(line.c_str(), out, &len) == nullptr) {
            std::cout << "-\n";
            continue;
        }
        std::string text;
        for (size_t i = 0; i < len; ++i) {
            if (i)
                text += '.';
            text += std::to_string(out[i]);
        }
        std::cout << text << '\n';
    }
    shutdown_mib();
    return 0;
}
