// OID order and prefix tests. snmp_oid_compare sits under every ordered
// lookup of the agent, so it is one pass with no allocation.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include <varlune/oid.h>
#include <varlune/tools.h>

namespace {

// Index of the first differing sub-identifier within n, or n.
inline size_t first_difference(const oid *a, const oid *b, size_t n) {
    size_t i = 0;
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

inline int length_order(size_t a_len, size_t b_len) {
    return a_len < b_len ? -1 : (a_len > b_len ? 1 : 0);
}

} // namespace

extern "C" {

int snmp_oid_compare(const oid *a, size_t a_len, const oid *b, size_t b_len) noexcept {
    size_t n = std::min(a_len, b_len);
    size_t i = first_difference(a, b, n);
    if (i < n)
        return a[i] < b[i] ? -1 : 1;
    return length_order(a_len, b_len);
}

int snmp_oid_compare_limited(const oid *a, size_t a_len, const oid *b, size_t b_len,
                             size_t limit) noexcept {
    size_t n = std::min({a_len, b_len, limit});
    size_t i = first_difference(a, b, n);
    if (i < n)
        return a[i] < b[i] ? -1 : 1;
    // Equal over the limit only when both OIDs reach it; otherwise the
    // shorter one ended inside the compared range and sorts first.
    if (limit <= std::min(a_len, b_len))
        return 0;
    return length_order(a_len, b_len);
}

int snmp_oidtree_compare(const oid *a, size_t a_len, const oid *b, size_t b_len) noexcept {
    size_t n = std::min(a_len, b_len);
    return snmp_oid_compare(a, n, b, n);
}

int snmp_oidsubtree_compare(const oid *a, size_t a_len, const oid *b, size_t b_len) noexcept {
    return snmp_oid_compare(a, a_len, b, std::min(a_len, b_len));
}

int varlune_oid_compare_ll(const oid *a, size_t a_len, const oid *b, size_t b_len,
                           size_t *position) noexcept {
    size_t n = std::min(a_len, b_len);
    size_t i = first_difference(a, b, n);
    if (position)
        *position = i + 1;
    if (i < n)
        return a[i] < b[i] ? -1 : 1;
    return length_order(a_len, b_len);
}

int varlune_oid_equals(const oid *a, size_t a_len, const oid *b, size_t b_len) noexcept {
    if (a_len != b_len)
        return 1;
    if (a_len == 0)
        return 0;
    if (!a || !b)
        return 1;
    return first_difference(a, b, a_len) == a_len ? 0 : 1;
}

int varlune_oid_is_subtree(const oid *a, size_t a_len, const oid *b, size_t b_len) noexcept {
    if (b_len < a_len)
        return 1;
    if (a_len == 0)
        return 0;
    return std::memcmp(a, b, a_len * sizeof(oid));
}

int varlune_oid_find_prefix(const oid *a, size_t a_len, const oid *b, size_t b_len) noexcept {
    if (!a || !b || a_len == 0 || b_len == 0)
        return -1;
    return static_cast<int>(first_difference(a, b, std::min(a_len, b_len)));
}

oid *snmp_duplicate_objid(const oid *objid, size_t len) noexcept {
    if (!objid || len == 0 || len > SIZE_MAX / sizeof(oid))
        return nullptr;
    auto *copy = static_cast<oid *>(varlune_malloc(len * sizeof(oid)));
    if (copy)
        std::memcpy(copy, objid, len * sizeof(oid));
    return copy;
}

} // extern "C"
