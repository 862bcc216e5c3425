// PDU and varbind records: creation, value and name setters, copies, look-ups
// and freeing. Every owned buffer is its own heap block from the library's
// allocator, so that callers and loadable modules free what they were given
// with the same free functions.
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

#include <varlune/asn1.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/oid.h>
#include <varlune/pdu.h>
#include <varlune/secmod.h>
#include <varlune/snmp_errors.h>
#include <varlune/snmp_message.h>
#include <varlune/tools.h>
#include <varlune/usm.h>

#include "ber/pdu_codec.h"

namespace {

// Creates, fills, copies and frees PDUs and their linked varbinds. A varbind's name and value
// point either at arrays inside the record or at heap blocks, and comparing those pointers decides
// what is freed. Values are set through snmp_set_var_value, which drops the old value and picks a
// setter by the type already stored. Copying a PDU duplicates its header and owned buffers, then
// clones the varbinds one by one; a failure on the way frees what was built. Varbinds taken from a
// block share one allocation, which is created, filled, closed, and freed with its last slot.
constexpr size_t kBufLen = VARLUNE_VARBIND_BUF_LEN;
constexpr size_t kNameLocLen = VARLUNE_VARBIND_NAME_LOC_LEN;

enum class ValueGroup { integer, string, null, objid, u64, flt, dbl, unknown };

ValueGroup group_of(u_char type) {
    switch (type) {
    case ASN_INTEGER:
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_UINTEGER:
        return ValueGroup::integer;
    case ASN_BIT_STR:
    case ASN_OCTET_STR:
    case ASN_IPADDRESS:
    case ASN_OPAQUE:
    case ASN_NSAP:
    case ASN_PRIV_IMPLIED_OCTET_STR:
        return ValueGroup::string;
    case ASN_NULL:
    case SNMP_NOSUCHOBJECT:
    case SNMP_NOSUCHINSTANCE:
    case SNMP_ENDOFMIBVIEW:
        return ValueGroup::null;
    case ASN_OBJECT_ID:
    case ASN_PRIV_INCL_RANGE:
    case ASN_PRIV_EXCL_RANGE:
    case ASN_PRIV_IMPLIED_OBJECT_ID:
        return ValueGroup::objid;
    case ASN_COUNTER64:
    case ASN_OPAQUE_COUNTER64:
    case ASN_OPAQUE_I64:
    case ASN_OPAQUE_U64:
        return ValueGroup::u64;
    case ASN_OPAQUE_FLOAT:
        return ValueGroup::flt;
    case ASN_OPAQUE_DOUBLE:
        return ValueGroup::dbl;
    default:
        return ValueGroup::unknown;
    }
}

// Ownership is read from the pointer: anything but null and the record's own name_loc counts as an
// owned heap block. A record copied byte by byte still points at the source's array, which would
// pass this test, so copies must reset name and val before they are freed.
bool name_is_heap(const varlune_varbind *var) {
    return var->name != nullptr && var->name != var->name_loc;
}

bool val_is_heap(const varlune_varbind *var) {
    return var->val.ptr != nullptr && var->val.ptr != var->buf;
}

// Integer-like inputs of 1, 2, 4 or 8 bytes; the 8-byte form is a 64-bit
// host integer of which the low word (first in memory here) is kept.
int set_integer(varlune_varbind *var, const void *value, size_t length) {
    int32_t word = 0;
    // Only ASN_INTEGER extends the sign: the single byte 0xFF becomes -1 there, but 255 for
    // ASN_GAUGE.
    const bool is_signed = var->type == ASN_INTEGER;
    switch (length) {
    case 4:
    case 8:
        std::memcpy(&word, value, sizeof word);
        break;
    case 2: {
        uint16_t half = 0;
        std::memcpy(&half, value, sizeof half);
        word = is_signed ? int32_t(int16_t(half)) : int32_t(half);
        break;
    }
    case 1: {
        const uint8_t byte = *static_cast<const uint8_t *>(value);
        word = is_signed ? int32_t(int8_t(byte)) : int32_t(byte);
        break;
    }
    default:
        snmp_log(LOG_ERR, "bad size for integer-like type (%d)\n", int(length));
        return 1;
    }
    var->val.ptr = var->buf;
    std::memcpy(var->buf, &word, sizeof word);
    var->val_len = sizeof word;
    return 0;
}

int set_string(varlune_varbind *var, const void *value, size_t length) {
    if (var->type == ASN_IPADDRESS && length != 4)
        varlune_assert_failed("ipaddress length == 4", __FILE__, __LINE__);
    u_char *dest = var->buf;
    // The added terminator needs a byte of its own, so a string of exactly kBufLen octets already
    // goes to the heap; val_len does not count that byte.
    if (length >= kBufLen) {
        dest = static_cast<u_char *>(varlune_malloc(length + 1));
        if (dest == nullptr) {
            snmp_log(LOG_ERR, "no storage for string\n");
            return 1;
        }
    }
    std::memmove(dest, value, length);
    dest[length] = 0;
    var->val.string = dest;
    var->val_len = length;
    return 0;
}

int set_objid(varlune_varbind *var, const void *value, size_t length) {
    u_char *dest = var->buf;
    // Without a terminator exactly kBufLen bytes still fit inline. The length is in bytes here,
    // whereas a varbind's name is measured in sub-identifiers.
    if (length > kBufLen) {
        dest = static_cast<u_char *>(varlune_malloc(length));
        if (dest == nullptr) {
            snmp_log(LOG_ERR, "no storage for OID\n");
            return 1;
        }
    }
    std::memmove(dest, value, length);
    var->val.string = dest;
    var->val_len = length;
    return 0;
}

// The 64-bit, float and double inputs are whole values; the length only has
// to cover them. A shorter one would make us read past the caller's value.
int set_fixed(varlune_varbind *var, const void *value, size_t length, size_t size,
              const char *message) {
    // Only size bytes are kept: a float given with length 8 stores its first 4 bytes and val_len
    // becomes 4. Lengths above kBufLen are refused although fewer bytes would be copied.
    if (length > kBufLen || length < size) {
        snmp_log(LOG_ERR, message, int(length));
        return 1;
    }
    std::memmove(var->buf, value, size);
    var->val.ptr = var->buf;
    var->val_len = size;
    return 0;
}

const char *const kTypeNames[] = {"GET",     "GETNEXT", "RESPONSE", "SET",   nullptr,
                                  "GETBULK", "INFORM",  "TRAP2",    "REPORT"};

// Shared by every call that meets an unnamed command, so a returned text lasts only until the next
// such call.
char type_name_text[20];

// One copy of a PDU without its varbinds (the header fields and their owned
// buffers). The security state reference is never shared with the source:
// both PDUs reach paths that release it, so a shared pointer would be freed
// twice. A TRAP2 copy gets its own duplicate; any other copy holds none.
varlune_pdu *clone_pdu_header(const varlune_pdu *source) {
    auto *copy = static_cast<varlune_pdu *>(varlune_malloc(sizeof(varlune_pdu)));
    if (copy == nullptr)
        return nullptr;
    // The byte copy brings over the source's pointers too. The owned ones are cleared before the
    // first step that can fail, because snmp_free_pdu on a half-built copy would otherwise free
    // the source's buffers.
    std::memcpy(copy, source, sizeof *copy);
    copy->variables = nullptr;
    copy->enterprise = nullptr;
    copy->community = nullptr;
    copy->securityEngineID = nullptr;
    copy->securityName = nullptr;
    copy->contextEngineID = nullptr;
    copy->contextName = nullptr;
    copy->transport_data = nullptr;
    copy->security_state = nullptr;

    const size_t enterprise_bytes = source->enterprise_length * sizeof(oid);
    const size_t transport_bytes =
        source->transport_data_length > 0 ? size_t(source->transport_data_length) : 0;
    struct Field {
        void **dest;
        const void *src;
        size_t length;
    };
    const Field fields[] = {
        {reinterpret_cast<void **>(&copy->enterprise), source->enterprise, enterprise_bytes},
        {reinterpret_cast<void **>(&copy->community), source->community, source->community_len},
        {reinterpret_cast<void **>(&copy->contextEngineID), source->contextEngineID,
         source->contextEngineIDLen},
        {reinterpret_cast<void **>(&copy->securityEngineID), source->securityEngineID,
         source->securityEngineIDLen},
        {reinterpret_cast<void **>(&copy->contextName), source->contextName,
         source->contextNameLen},
        {reinterpret_cast<void **>(&copy->securityName), source->securityName,
         source->securityNameLen},
        {&copy->transport_data, source->transport_data, transport_bytes},
    };
    for (const Field &f : fields) {
        // snmp_clone_mem takes a 32-bit length, so a larger size is refused before the cast could
        // cut it. A null source leaves the field null and counts as success.
        if (f.length > UINT32_MAX - 1 ||
            snmp_clone_mem(f.dest, f.src, static_cast<uint32_t>(f.length)) != 0) {
            snmp_free_pdu(copy);
            return nullptr;
        }
    }

    if (source->security_state != nullptr && source->command == SNMP_MSG_TRAP2) {
        if (usm_clone_state_reference(source->security_state, &copy->security_state) != 0) {
            copy->security_state = nullptr;
            snmp_free_pdu(copy);
            return nullptr;
        }
    }

    // The security model is told last, when the header fields and buffers are complete. The
    // varbinds are not there yet: copy->variables is still null at this point.
    const sec_mod_definition *model = find_sec_mod(copy->securityModel);
    if (model != nullptr && model->pdu_cloned != nullptr)
        model->pdu_cloned(const_cast<varlune_pdu *>(source), copy);
    return copy;
}

} // namespace

int varlune_clone_varbind_list(varlune_varbind *list, int skip, int limit,
                               varlune_varbind **result) {
    varlune_varbind *head = nullptr;
    varlune_varbind *tail = nullptr;
    int position = 1;
    *result = nullptr;
    // A skipped varbind still uses up its position: with skip 2 and limit 3, a list of four yields
    // the first and third. A list longer than limit is cut there without an error.
    for (varlune_varbind *var = list; var != nullptr && position <= limit;
         var = var->next, ++position) {
        if (position == skip)
            continue;
        // The zeroed record matters: snmp_clone_var keeps the destination's shared_block, and only
        // null makes the copy a varbind with its own allocation.
        auto *copy = static_cast<varlune_varbind *>(varlune_calloc(1, sizeof(varlune_varbind)));
        if (copy == nullptr || snmp_clone_var(var, copy) != 0) {
            // A failed snmp_clone_var leaves nothing owned in the copy, so freeing the record is
            // enough.
            varlune_free(copy);
            snmp_free_varbind(head);
            return 1;
        }
        if (tail == nullptr)
            head = copy;
        else
            tail->next = copy;
        tail = copy;
    }
    *result = head;
    return 0;
}

varlune_pdu *varlune_clone_pdu_part(varlune_pdu *pdu, int skip, int limit) {
    if (pdu == nullptr)
        return nullptr;
    varlune_pdu *copy = clone_pdu_header(pdu);
    if (copy == nullptr)
        return nullptr;
    // A copy that silently lost its varbinds would be taken for a good one.
    if (varlune_clone_varbind_list(pdu->variables, skip, limit, &copy->variables) != 0) {
        snmp_free_pdu(copy);
        return nullptr;
    }
    return copy;
}

namespace varlune::pdu {

// One allocation holds this object and, behind it, the array of slots. taken counts the slots
// handed out while filling; members counts those still in use after closing.
class varbind_block {
  public:
    explicit varbind_block(size_t slots) noexcept : slots_(slots) {}

    varlune_varbind *slot(size_t i) noexcept {
        // Slots start at a multiple of the varbind's alignment: 24 bytes of fields with an
        // alignment of 16 would give (24 + 15) / 16 * 16 = 32.
        return reinterpret_cast<varlune_varbind *>(reinterpret_cast<u_char *>(this) + header) + i;
    }

    // The header keeps the slots aligned as a varbind must be.
    static constexpr size_t header =
        (sizeof(std::atomic<size_t>) + 2 * sizeof(size_t) + alignof(varlune_varbind) - 1) /
        alignof(varlune_varbind) * alignof(varlune_varbind);

    // Stays 0 until close_varbind_block stores the final count, so no slot may be released before
    // that.
    std::atomic<size_t> members{0};
    size_t slots_;
    size_t taken = 0;
};

varbind_block *new_varbind_block(size_t slots) noexcept {
    // Dividing keeps the size computation below from wrapping. Zero slots gives null as well, the
    // same answer as a failed allocation.
    if (slots == 0 || slots > (SIZE_MAX - varbind_block::header) / sizeof(varlune_varbind))
        return nullptr;
    void *memory = varlune_malloc(varbind_block::header + slots * sizeof(varlune_varbind));
    if (memory == nullptr)
        return nullptr;
    return new (memory) varbind_block(slots);
}

varlune_varbind *take_slot(varbind_block *block) noexcept {
    if (block->taken == block->slots_)
        return nullptr;
    // Only the fields that say what the varbind holds are set: name_loc and
    // buf are written before they are read, as their lengths say.
    varlune_varbind *var = block->slot(block->taken++);
    var->next = nullptr;
    var->name = var->name_loc;
    var->name_length = 0;
    var->type = 0;
    var->val.ptr = nullptr;
    var->val_len = 0;
    var->data = nullptr;
    var->data_free = nullptr;
    var->index = 0;
    // This link is what sends snmp_free_var to release_slot instead of varlune_free, which must
    // not be given an address inside the block.
    var->shared_block = block;
    return var;
}

void close_varbind_block(varbind_block *block) noexcept {
    if (block->taken == 0) {
        block->~varbind_block();
        varlune_free(block);
        return;
    }
    // From here on the block belongs to its slots and may vanish with the last of them, so the
    // filler must not take another.
    block->members.store(block->taken, std::memory_order_release);
}

bool in_varbind_block(const varlune_varbind *var) noexcept {
    return var->shared_block != nullptr;
}

void release_slot(varlune_varbind *var) noexcept {
    // The block pointer is read first, because after the decrement another thread may free the
    // block and var with it.
    auto *block = static_cast<varbind_block *>(var->shared_block);
    var->shared_block = nullptr;
    // fetch_sub returns the count before the subtraction, so with three slots the calls see 3, 2
    // and 1, and the one that sees 1 frees the block. acq_rel makes the other threads' last writes
    // to their slots complete before that.
    if (block->members.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block->~varbind_block();
        varlune_free(block);
    }
}

} // namespace varlune::pdu

extern "C" {

varlune_pdu *snmp_pdu_create(int command) noexcept {
    auto *pdu = static_cast<varlune_pdu *>(varlune_calloc(1, sizeof(varlune_pdu)));
    if (pdu == nullptr)
        return nullptr;
    // Zero is a legal SNMP version and error status, so -1 replaces the zeros from calloc where a
    // field has not been filled in.
    pdu->version = -1;
    pdu->command = command;
    pdu->errstat = -1;
    pdu->errindex = -1;
    pdu->securityModel = -1;
    pdu->reqid = snmp_next_reqid();
    pdu->msgid = snmp_next_msgid();
    return pdu;
}

varlune_pdu *snmp_clone_pdu(varlune_pdu *pdu) noexcept {
    return varlune_clone_pdu_part(pdu, 0, VARLUNE_MAX_VARBIND_COPY);
}

// Turns an error response into a new request without the varbind that failed: three varbinds and
// errindex 2 leave the first and third. Returns null when the response holds no error, when no
// varbind would remain, or when the copy fails.
varlune_pdu *snmp_fix_pdu(varlune_pdu *response, int command) noexcept {
    if (response == nullptr || response->command != SNMP_MSG_RESPONSE || response->errstat == 0 ||
        response->variables == nullptr)
        return nullptr;
    // An index of 0 or beyond the list would skip nothing, and the copy would repeat the request
    // that failed.
    if (response->errindex <= 0 || response->errindex > count_varbinds(response->variables))
        return nullptr;
    varlune_pdu *copy =
        varlune_clone_pdu_part(response, response->errindex, VARLUNE_MAX_VARBIND_COPY);
    if (copy == nullptr)
        return nullptr;
    if (copy->variables == nullptr) {
        snmp_free_pdu(copy);
        return nullptr;
    }
    copy->command = command;
    copy->reqid = snmp_next_reqid();
    copy->msgid = snmp_next_msgid();
    copy->errstat = -1;
    copy->errindex = -1;
    return copy;
}

void snmp_free_pdu(varlune_pdu *pdu) noexcept {
    if (pdu == nullptr)
        return;
    // The hook runs first, while every field is still in place. security_state is not freed below,
    // so the hook is the step at which a security model can deal with it.
    const sec_mod_definition *model = find_sec_mod(pdu->securityModel);
    if (model != nullptr && model->pdu_freeing != nullptr)
        model->pdu_freeing(pdu);
    snmp_free_varbind(pdu->variables);
    varlune_free(pdu->enterprise);
    varlune_free(pdu->community);
    varlune_free(pdu->contextEngineID);
    varlune_free(pdu->securityEngineID);
    varlune_free(pdu->contextName);
    varlune_free(pdu->securityName);
    varlune_free(pdu->transport_data);
    std::memset(pdu, 0, sizeof *pdu);
    varlune_free(pdu);
}

const char *snmp_pdu_type_name(int command) noexcept {
    const int index = command - SNMP_MSG_GET;
    if (index >= 0 && index < int(std::size(kTypeNames)) && kTypeNames[index] != nullptr)
        return kTypeNames[index];
    std::snprintf(type_name_text, sizeof type_name_text, "?0x%2X?", unsigned(command));
    return type_name_text;
}

int snmp_pdu_varbind_count(const varlune_pdu *pdu) noexcept {
    return pdu == nullptr ? 0 : count_varbinds(pdu->variables);
}

varlune_varbind *snmp_varlist_add_variable(varlune_varbind **list, const oid *name,
                                           size_t name_length, u_char type, const void *value,
                                           size_t value_length) noexcept {
    if (list == nullptr)
        return nullptr;
    // snmp_set_var_value looks at the old value pointer and the type, so the record must be zeroed
    // and the type set before the call.
    auto *var = static_cast<varlune_varbind *>(varlune_calloc(1, sizeof(varlune_varbind)));
    if (var == nullptr)
        return nullptr;
    var->type = type;
    if (snmp_set_var_value(var, value, value_length) != 0 ||
        (name != nullptr && snmp_set_var_objid(var, name, name_length) != 0)) {
        snmp_free_var(var);
        return nullptr;
    }
    if (*list == nullptr) {
        *list = var;
    } else {
        varlune_varbind *tail = *list;
        while (tail->next != nullptr)
            tail = tail->next;
        tail->next = var;
    }
    return var;
}

varlune_varbind *snmp_pdu_add_variable(varlune_pdu *pdu, const oid *name, size_t name_length,
                                       u_char type, const void *value,
                                       size_t value_length) noexcept {
    if (pdu == nullptr)
        return nullptr;
    return snmp_varlist_add_variable(&pdu->variables, name, name_length, type, value, value_length);
}

varlune_varbind *snmp_add_null_var(varlune_pdu *pdu, const oid *name, size_t name_length) noexcept {
    return snmp_pdu_add_variable(pdu, name, name_length, ASN_NULL, nullptr, 0);
}

int snmp_set_var_objid(varlune_varbind *var, const oid *name, size_t count) noexcept {
    if (var == nullptr)
        return 1;
    oid *dest = var->name_loc;
    // A name of exactly kNameLocLen sub-identifiers still fits inline. A count whose byte size
    // would wrap is handled like a failed allocation.
    if (count > kNameLocLen) {
        if (count > SIZE_MAX / sizeof(oid))
            dest = nullptr;
        else
            dest = static_cast<oid *>(varlune_malloc(count * sizeof(oid)));
        if (dest == nullptr) {
            // On failure the old name goes too, leaving the varbind nameless rather than with a
            // stale name.
            if (name_is_heap(var))
                varlune_free(var->name);
            var->name = nullptr;
            var->name_length = 0;
            return 1;
        }
    }
    // The source may be the varbind's own name: copy before the old block goes.
    if (name != nullptr && count > 0)
        std::memmove(dest, name, count * sizeof(oid));
    if (name_is_heap(var))
        varlune_free(var->name);
    var->name = dest;
    var->name_length = count;
    return 0;
}

int snmp_set_var_value(varlune_varbind *var, const void *value, size_t length) noexcept {
    if (var == nullptr)
        return 1;
    // A value handed back from the varbind itself must survive the reset.
    u_char saved[kBufLen];
    // Set when the caller passes the varbind's current heap value: the block is then freed only
    // after the setter has copied from it.
    void *old_heap = nullptr;
    if (value != nullptr && value == var->buf && length <= kBufLen) {
        std::memcpy(saved, var->buf, length);
        value = saved;
    }
    if (val_is_heap(var)) {
        if (value == var->val.ptr)
            old_heap = var->val.ptr;
        else
            varlune_free(var->val.ptr);
    }
    var->val.ptr = nullptr;
    var->val_len = 0;

    int result = 0;
    if (value == nullptr && length != 0) {
        snmp_log(LOG_ERR, "bad size for NULL value\n");
        result = 1;
    } else if (value == nullptr || length == 0) {
        // An empty value still gets a non-null pointer, which snmp_clone_var takes as a value
        // being present. The type is not examined on this path, so an unknown type is accepted
        // with no bytes.
        var->val.ptr = var->buf;
        var->buf[0] = 0;
    } else {
        switch (group_of(var->type)) {
        case ValueGroup::integer:
            result = set_integer(var, value, length);
            break;
        case ValueGroup::string:
            result = set_string(var, value, length);
            break;
        // Bytes supplied for a NULL-class type are ignored: the pointer stays null and the length
        // 0.
        case ValueGroup::null:
            break;
        case ValueGroup::objid:
            result = set_objid(var, value, length);
            break;
        case ValueGroup::u64:
            result = set_fixed(var, value, length, sizeof(U64), "bad size for counter 64 (%d)\n");
            break;
        case ValueGroup::flt:
            result =
                set_fixed(var, value, length, sizeof(float), "bad size for opaque float (%d)\n");
            break;
        case ValueGroup::dbl:
            result =
                set_fixed(var, value, length, sizeof(double), "bad size for opaque double (%d)\n");
            break;
        case ValueGroup::unknown:
            snmp_log(LOG_ERR, "Internal error in type switching\n");
            snmp_set_detail("Internal error in type switching\n");
            result = 1;
            break;
        }
    }
    varlune_free(old_heap);
    // The old value is already gone, so a failed call leaves the varbind with none.
    if (result != 0) {
        var->val.ptr = nullptr;
        var->val_len = 0;
    }
    return result;
}

int snmp_set_var_typed_value(varlune_varbind *var, u_char type, const void *value,
                             size_t length) noexcept {
    if (var == nullptr)
        return 1;
    // The type goes first because it selects the setter; it stays changed even if the value is
    // refused.
    var->type = type;
    return snmp_set_var_value(var, value, length);
}

int snmp_set_var_typed_integer(varlune_varbind *var, u_char type, int32_t value) noexcept {
    return snmp_set_var_typed_value(var, type, &value, sizeof value);
}

int snmp_clone_var(varlune_varbind *source, varlune_varbind *destination) noexcept {
    if (source == nullptr || destination == nullptr)
        return 1;
    // A destination that is a slot of a decoded PDU's block stays one; a
    // copy of a slot is a varbind of its own.
    void *const slot_block = destination->shared_block;
    // Brings over name_loc and buf with the type. Blocks the destination owned before are not
    // freed here, so it must own none. The resets below detach it from the source's heap blocks
    // and from its user data, which is not copied.
    std::memmove(destination, source, sizeof *destination);
    destination->next = nullptr;
    destination->name = nullptr;
    destination->name_length = 0;
    destination->val.ptr = nullptr;
    destination->val_len = 0;
    destination->data = nullptr;
    destination->data_free = nullptr;
    destination->index = 0;
    destination->shared_block = slot_block;

    if (source->name != nullptr &&
        snmp_set_var_objid(destination, source->name, source->name_length) != 0)
        return 1;

    // The pointer decides whether there is a value at all: a NULL-class value
    // may carry a length from the wire without any bytes behind it.
    if (source->val.ptr == nullptr)
        return 0;
    const size_t length = source->val_len;
    // The move above already copied buf, so an inline value needs only its pointer. An inline
    // length above kBufLen cannot be genuine and fails the clone.
    if (source->val.ptr == source->buf) {
        if (length > kBufLen) {
            snmp_free_var_internals(destination);
            return 1;
        }
        destination->val.ptr = destination->buf;
    } else if (length > kBufLen) {
        destination->val.ptr = varlune_malloc(length);
        if (destination->val.ptr == nullptr) {
            snmp_free_var_internals(destination);
            return 1;
        }
        std::memcpy(destination->val.ptr, source->val.ptr, length);
    } else {
        destination->val.ptr = destination->buf;
        std::memcpy(destination->buf, source->val.ptr, length);
    }
    destination->val_len = length;
    return 0;
}

varlune_varbind *snmp_clone_varbind(varlune_varbind *list) noexcept {
    varlune_varbind *copy = nullptr;
    varlune_clone_varbind_list(list, 0, VARLUNE_MAX_VARBIND_COPY, &copy);
    return copy;
}

// Changing the type also discards the value: matching varbinds end up empty, with length 0 and the
// pointer at buf.
void snmp_replace_var_types(varlune_varbind *list, u_char old_type, u_char new_type) noexcept {
    for (varlune_varbind *var = list; var != nullptr; var = var->next) {
        if (var->type == old_type)
            snmp_set_var_typed_value(var, new_type, nullptr, 0);
    }
}

// Sends names and values held elsewhere back to the inline arrays with length 0; those already
// inline keep their contents and lengths.
void snmp_reset_var_buffers(varlune_varbind *list) noexcept {
    for (varlune_varbind *var = list; var != nullptr; var = var->next) {
        if (var->name != var->name_loc) {
            varlune_free(var->name);
            var->name = var->name_loc;
            var->name_length = 0;
        }
        if (var->val.ptr != var->buf) {
            varlune_free(var->val.ptr);
            var->val.ptr = var->buf;
            var->val_len = 0;
        }
    }
}

int count_varbinds(varlune_varbind *list) noexcept {
    int count = 0;
    for (varlune_varbind *var = list; var != nullptr; var = var->next)
        ++count;
    return count;
}

int count_varbinds_of_type(varlune_varbind *list, u_char type) noexcept {
    int count = 0;
    for (varlune_varbind *var = list; var != nullptr; var = var->next)
        if (var->type == type)
            ++count;
    return count;
}

varlune_varbind *find_varbind_in_list(varlune_varbind *list, const oid *name,
                                      size_t name_length) noexcept {
    for (varlune_varbind *var = list; var != nullptr; var = var->next) {
        // A varbind without a name is compared as one of zero length.
        const oid *own = var->name != nullptr ? var->name : var->name_loc;
        const size_t own_length = var->name != nullptr ? var->name_length : 0;
        if (snmp_oid_compare(own, own_length, name, name_length) == 0)
            return var;
    }
    return nullptr;
}

// Frees what the varbind owns but not the record. Freed pointers are set to null, so a second call
// does not free them again; inline names and values stay.
void snmp_free_var_internals(varlune_varbind *var) noexcept {
    if (var == nullptr)
        return;
    if (name_is_heap(var)) {
        varlune_free(var->name);
        var->name = nullptr;
    }
    if (val_is_heap(var)) {
        varlune_free(var->val.ptr);
        var->val.ptr = nullptr;
    }
    if (var->data != nullptr) {
        if (var->data_free != nullptr)
            var->data_free(var->data);
        else
            varlune_free(var->data);
        var->data = nullptr;
    }
}

void snmp_free_var(varlune_varbind *var) noexcept {
    if (var == nullptr)
        return;
    // Owned blocks go first: once the slot is released, var may no longer exist.
    snmp_free_var_internals(var);
    if (varlune::pdu::in_varbind_block(var))
        varlune::pdu::release_slot(var);
    else
        varlune_free(var);
}

void snmp_free_varbind(varlune_varbind *list) noexcept {
    while (list != nullptr) {
        varlune_varbind *next = list->next;
        snmp_free_var(list);
        list = next;
    }
}

int snmp_clone_mem(void **destination, const void *source, uint32_t length) noexcept {
    if (destination == nullptr)
        return 1;
    *destination = nullptr;
    if (source == nullptr)
        return 0;
    // length + 1 must not wrap where size_t is 32 bits wide.
    if constexpr (sizeof(size_t) <= sizeof(uint32_t)) {
        if (length == UINT32_MAX)
            return 1;
    }
    auto *block = static_cast<u_char *>(varlune_malloc(size_t(length) + 1));
    if (block == nullptr)
        return 1;
    // The extra zero byte lets text fields be read as C strings and is not part of the length; a
    // zero-length source still gives a one-byte block.
    std::memcpy(block, source, length);
    block[length] = 0;
    *destination = block;
    return 0;
}

} // extern "C"
