// The SNMPv3 engine's identity (snmpEngine) and the counters of message
// processing (snmpMPDStats) and of the user-based security model
// (usmStats), all read-only scalars read at each request.
#include <cstring>

#include <varlune/agent/agent.h>
#include <varlune/agent/util_funcs.h>
#include <varlune/debug.h>
#include <varlune/snmp_errors.h>
#include <varlune/snmp_v3.h>

#include "mibgroup/mib_module_inits.h"
#include "mibgroup/snmpv3/snmpv3_in_context.h"

namespace {

constexpr uint16_t RO = 1;
constexpr int kDefaultTimeout = -1;
constexpr int32_t kMaxMessageSize = 1500;

// These values serve twice: var_snmpEngine switches on them as magic numbers, and they equal the
// last sub-identifier of each scalar in engine_vars, so the two must change together. ENGINE_TIME,
// for instance, is 3 and sits at kSnmpEngine followed by 3.
enum engine_magic : u_char { ENGINE_ID = 1, ENGINE_BOOTS = 2, ENGINE_TIME = 3, MAX_MESSAGE = 4 };

constexpr oid kSnmpEngine[] = {1, 3, 6, 1, 6, 3, 10, 2, 1};
constexpr oid kFrameworkMib[] = {1, 3, 6, 1, 6, 3, 10, 3, 1, 1};
constexpr oid kMpdStats[] = {1, 3, 6, 1, 6, 3, 11, 2, 1};
constexpr oid kMpdMib[] = {1, 3, 6, 1, 6, 3, 11, 3, 1, 1};
constexpr oid kUsmStats[] = {1, 3, 6, 1, 6, 3, 15, 1, 1};
constexpr oid kUsmMib[] = {1, 3, 6, 1, 6, 3, 15, 2, 1, 1};

template <size_t N> constexpr size_t length(const oid (&)[N]) {
    return N;
}

// Answers are handed back as pointers into these static buffers, so a value holds only until the
// next read that uses the same buffer. The integers have a fixed width of 32 bits so that the size
// put in var_len is exactly the size of what was stored.
u_char engine_id[4096];
int32_t long_return;
uint32_t counter_return;

u_char *var_snmpEngine(varlune_old_api_var *vp, oid *name, size_t *length, int exact,
                       size_t *var_len, WriteMethod **write_method) {
    if (header_generic(vp, name, length, exact, var_len, write_method) != 0)
        return nullptr;
    switch (vp->magic) {
    // The engine ID is the one value here of variable length, so its length comes from the library
    // and it returns at once instead of falling through to the exit below, which reports four
    // bytes.
    case ENGINE_ID:
        *var_len = snmpv3_get_engineID(engine_id, sizeof engine_id);
        return engine_id;
    case ENGINE_BOOTS:
        long_return = static_cast<int32_t>(snmpv3_local_snmpEngineBoots());
        break;
    case ENGINE_TIME:
        long_return = static_cast<int32_t>(snmpv3_local_snmpEngineTime());
        break;
    case MAX_MESSAGE:
        long_return = kMaxMessageSize;
        break;
    default:
        VARLUNE_DEBUGMSGTL("orvand", "unknown sub-id %d in var_snmpEngine\n", vp->magic);
        return nullptr;
    }
    *var_len = sizeof long_return;
    return reinterpret_cast<u_char *>(&long_return);
}

// A statistics counter; the magic number counts from the group's first.
u_char *counter(varlune_old_api_var *vp, oid *name, size_t *length, int exact, size_t *var_len,
                WriteMethod **write_method, int first, int count) {
    // The bound stops an entry whose magic number lies outside its group from reading a
    // neighbouring statistic: with count 3, magic 0 to 2 pass and 3 yields no value.
    if (header_generic(vp, name, length, exact, var_len, write_method) != 0 || vp->magic >= count)
        return nullptr;
    // This relies on the library numbering a group's statistics consecutively, in the order of
    // their sub-identifiers. For usmStats, magic 2 reads the statistic two after
    // STAT_USMSTATSUNSUPPORTEDSECLEVELS.
    counter_return = snmp_get_statistic(first + vp->magic);
    *var_len = sizeof counter_return;
    return reinterpret_cast<u_char *>(&counter_return);
}

u_char *var_snmpMPDStats(varlune_old_api_var *vp, oid *name, size_t *length, int exact,
                         size_t *var_len, WriteMethod **write_method) {
    return counter(vp, name, length, exact, var_len, write_method, STAT_SNMPUNKNOWNSECURITYMODELS,
                   3);
}

u_char *var_usmStats(varlune_old_api_var *vp, oid *name, size_t *length, int exact, size_t *var_len,
                     WriteMethod **write_method) {
    return counter(vp, name, length, exact, var_len, write_method,
                   STAT_USMSTATSUNSUPPORTEDSECLEVELS, 6);
}

VARLUNE_OLD_API_VAR_DECL(1)
engine_vars[] = {
    {ENGINE_ID, ASN_OCTET_STR, RO, var_snmpEngine, 1, {1}},
    {ENGINE_BOOTS, ASN_INTEGER, RO, var_snmpEngine, 1, {2}},
    {ENGINE_TIME, ASN_INTEGER, RO, var_snmpEngine, 1, {3}},
    {MAX_MESSAGE, ASN_INTEGER, RO, var_snmpEngine, 1, {4}},
};

// The magic number counts from 0 because it is an offset, while the sub-identifier counts from 1,
// so the entry with magic 2 answers under sub-identifier 3. The count of 3 passed by
// var_snmpMPDStats has to match the number of entries.
VARLUNE_OLD_API_VAR_DECL(1)
mpd_vars[] = {
    {0, ASN_COUNTER, RO, var_snmpMPDStats, 1, {1}},
    {1, ASN_COUNTER, RO, var_snmpMPDStats, 1, {2}},
    {2, ASN_COUNTER, RO, var_snmpMPDStats, 1, {3}},
};

VARLUNE_OLD_API_VAR_DECL(1)
usm_stats_vars[] = {
    {0, ASN_COUNTER, RO, var_usmStats, 1, {1}}, {1, ASN_COUNTER, RO, var_usmStats, 1, {2}},
    {2, ASN_COUNTER, RO, var_usmStats, 1, {3}}, {3, ASN_COUNTER, RO, var_usmStats, 1, {4}},
    {4, ASN_COUNTER, RO, var_usmStats, 1, {5}}, {5, ASN_COUNTER, RO, var_usmStats, 1, {6}},
};

// Taking the array by reference lets N be deduced, so a new entry is registered without touching a
// count here. The entries are of the short type made by the macro and are cast to the general one,
// which is why the registry is also given the size of one entry to step by.
template <typename Vars, size_t N>
int register_group(const char *label, Vars (&vars)[N], const oid *root, size_t root_len,
                   const char *context) {
    const int r = register_mib_variables_context(
        label, reinterpret_cast<varlune_old_api_var *>(vars), sizeof vars[0], N, root, root_len,
        VARLUNE_DEFAULT_PRIORITY, 0, 0, nullptr, context, kDefaultTimeout);
    // A failure is logged but stops nothing. The init functions drop the result, while the
    // registration in a named context passes it on to its caller.
    if (r != MIB_REGISTERED_OK)
        VARLUNE_DEBUGMSGTL("register_mib", "%s registration failed\n", label);
    return r;
}

} // namespace

extern "C" {

void init_snmpEngine(void) noexcept {
    agent_sysORTable_register_local(kFrameworkMib, length(kFrameworkMib),
                                    "The SNMP Management Architecture MIB.");
    (void)register_group("snmpv3/snmpEngine", engine_vars, kSnmpEngine, length(kSnmpEngine), "");
}

void init_snmpMPDStats(void) noexcept {
    agent_sysORTable_register_local(kMpdMib, length(kMpdMib),
                                    "The MIB for Message Processing and Dispatching.");
    (void)register_group("snmpv3/snmpMPDStats", mpd_vars, kMpdStats, length(kMpdStats), "");
}

void init_usmStats(void) noexcept {
    agent_sysORTable_register_local(
        kUsmMib, length(kUsmMib),
        "The management information definitions for the SNMP User-based Security Model.");
    (void)register_group("snmpv3/usmStats", usm_stats_vars, kUsmStats, length(kUsmStats), "");
}

// The same engine_vars serve this context and the default one, so both answer from the same
// function and buffers. No second sysORTable line is added here.
int register_snmpEngine_in_context(const char *context) noexcept {
    return register_group("snmpv3/snmpEngine", engine_vars, kSnmpEngine, length(kSnmpEngine),
                          context);
}

} // extern "C"
