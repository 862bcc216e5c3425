// What the MIB-II modules share: the address-translation value and write
// functions, which serve the ipNetToMediaTable of the ip module too, and
// small helpers of the old-style lookups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <varlune/agent/agent.h>
#include <varlune/agent/util_funcs.h>
#include <varlune/oid.h>

extern "C" {
u_char *var_atEntry(struct varlune_old_api_var_s *vp, oid *name, size_t *length, int exact,
                    size_t *var_len, WriteMethod **write_method) noexcept;
int write_arp(int action, u_char *var_val, u_char var_val_type, size_t var_val_len, u_char *statP,
              oid *name, size_t name_len) noexcept;
}

namespace mibII {

// The four octets of an address stored in network order.
inline void address_octets(uint32_t stored, oid out[4]) {
    uint8_t b[4];
    std::memcpy(b, &stored, 4);
    for (int i = 0; i < 4; ++i)
        out[i] = b[i];
}
// An address in network order from four sub-identifiers, each cut to its
// low byte.
inline uint32_t address_from(const oid *subids) {
    uint8_t b[4];
    for (int i = 0; i < 4; ++i)
        b[i] = uint8_t(subids[i] & 0xffu);
    uint32_t v;
    std::memcpy(&v, b, 4);
    return v;
}
// An IPv4 address index names four octets: a sub-identifier above 255
// names no address, so no row can be made from it.
inline bool address_subids_valid(const oid *subids) {
    for (int i = 0; i < 4; ++i)
        if (subids[i] > 255)
            return false;
    return true;
}

// Reports a failed registration of an old-style table.
void registration_failed(const char *label, int rc);

} // namespace mibII

#include <varlune/agent/cache_handler.h>

namespace mibII {

// The value of a scalar group's column from its statistics record: false
// when the column is no object of this group (its tables).
using StatsValue = bool (*)(oid column, u_char &type, uint32_t &value);

// Answers a scalar group's GET varbinds from its record; other modes are
// logged under the module's name.
int answer_stats(const char *module, varlune_agent_request_info *reqinfo,
                 varlune_request_info *requests, size_t group_len, bool valid, StatsValue value);

// Registers a read-only scalar group first..last under root with a 5 s
// cache in front of its handler.
int register_stats_group(const char *label, const oid *root, size_t root_len, oid first, oid last,
                         Varlune_Node_Handler *handler, VarluneCacheLoad *load,
                         VarluneCacheFree *free);

// The sysORTable entry shared by the ip and icmp modules: the second of
// them to start adds it.
void claim_ip_icmp_entry();

} // namespace mibII
