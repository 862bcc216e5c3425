// The value checks SET handlers run on an incoming varbind: each answers
// with the SNMP error status to put into the response, 0 when it passes.
#include <cstring>

#include <varlune/asn1.h>
#include <varlune/pdu.h>
#include <varlune/textual_conventions.h>
#include <varlune/varbind_checks.h>

namespace {

constexpr size_t kInt32Size = 4;

int check_type(const varlune_varbind *var, int type) {
    if (!var)
        return SNMP_ERR_GENERR;
    return var->type == type ? SNMP_ERR_NOERROR : SNMP_ERR_WRONGTYPE;
}

int check_size(const varlune_varbind *var, size_t size) {
    if (!var)
        return SNMP_ERR_GENERR;
    return var->val_len == size ? SNMP_ERR_NOERROR : SNMP_ERR_WRONGLENGTH;
}

int check_max_size(const varlune_varbind *var, size_t maximum) {
    if (!var)
        return SNMP_ERR_GENERR;
    return var->val_len <= maximum ? SNMP_ERR_NOERROR : SNMP_ERR_WRONGLENGTH;
}

int check_type_and_size(const varlune_varbind *var, int type, size_t size) {
    const int rc = check_type(var, type);
    return rc != SNMP_ERR_NOERROR ? rc : check_size(var, size);
}

// An INTEGER of 4 octets, and its value. A varbind that claims 4 octets
// but carries no value cannot be judged: it is a general error rather than
// a read through a null pointer.
int integer_value(const varlune_varbind *var, int32_t &value) {
    const int rc = check_type_and_size(var, ASN_INTEGER, kInt32Size);
    if (rc != SNMP_ERR_NOERROR)
        return rc;
    if (!var->val.string)
        return SNMP_ERR_GENERR;
    std::memcpy(&value, var->val.string, sizeof value);
    return SNMP_ERR_NOERROR;
}

} // namespace

extern "C" {

int varlune_check_vb_type(const varlune_varbind *var, int type) noexcept {
    return check_type(var, type);
}

int varlune_check_vb_size(const varlune_varbind *var, size_t size) noexcept {
    return check_size(var, size);
}

int varlune_check_vb_max_size(const varlune_varbind *var, size_t maximum) noexcept {
    return check_max_size(var, maximum);
}

int varlune_check_vb_type_and_size(const varlune_varbind *var, int type, size_t size) noexcept {
    return check_type_and_size(var, type, size);
}

int varlune_check_vb_type_and_max_size(const varlune_varbind *var, int type,
                                       size_t maximum) noexcept {
    const int rc = check_type(var, type);
    return rc != SNMP_ERR_NOERROR ? rc : check_max_size(var, maximum);
}

int varlune_check_vb_int(const varlune_varbind *var) noexcept {
    return check_type_and_size(var, ASN_INTEGER, kInt32Size);
}

int varlune_check_vb_uint(const varlune_varbind *var) noexcept {
    return check_type_and_size(var, ASN_UNSIGNED, kInt32Size);
}

int varlune_check_vb_int_range(const varlune_varbind *var, int32_t low, int32_t high) noexcept {
    int32_t value = 0;
    const int rc = integer_value(var, value);
    if (rc != SNMP_ERR_NOERROR)
        return rc;
    return value >= low && value <= high ? SNMP_ERR_NOERROR : SNMP_ERR_WRONGVALUE;
}

int varlune_check_vb_truthvalue(const varlune_varbind *var) noexcept {
    return varlune_check_vb_int_range(var, 1, 2);
}

int varlune_check_vb_oid(const varlune_varbind *var) noexcept {
    const int rc = check_type(var, ASN_OBJECT_ID);
    return rc != SNMP_ERR_NOERROR ? rc : check_max_size(var, VARLUNE_CHECK_VB_MAX_OID_OCTETS);
}

int varlune_check_vb_rowstatus_value(const varlune_varbind *var) noexcept {
    int32_t value = 0;
    const int rc = integer_value(var, value);
    if (rc != SNMP_ERR_NOERROR)
        return rc;
    if (value == SNMP_ROW_NOTREADY)
        return SNMP_ERR_WRONGVALUE;
    return value >= SNMP_ROW_NONEXISTENT && value <= SNMP_ROW_DESTROY ? SNMP_ERR_NOERROR
                                                                      : SNMP_ERR_WRONGVALUE;
}

int varlune_check_vb_rowstatus(const varlune_varbind *var, int old_value) noexcept {
    const int rc = varlune_check_vb_rowstatus_value(var);
    if (rc != SNMP_ERR_NOERROR)
        return rc;
    int32_t value = 0;
    std::memcpy(&value, var->val.string, sizeof value);
    return check_rowstatus_transition(old_value, value);
}

} // extern "C"
