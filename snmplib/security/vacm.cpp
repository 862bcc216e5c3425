// The view-based access control tables: view families, security-to-group
// mappings and access rows, kept as three sorted process-wide lists, and
// the two questions access control asks of them (which family decides an
// OID, and whether a whole subtree is in the view).
#include <cstring>

#include <varlune/debug.h>
#include <varlune/oid.h>
#include <varlune/tools.h>
#include <varlune/vacm.h>

#include "security/vacm_internal.h"

namespace {

// Entries live in three sorted linked lists, and each list has one cursor for the scan functions.
// A create call checks the names, fills the key fields of a zeroed record, links it in order and
// returns it still owned by the list. Look-ups walk the whole list, skip rows that are out of
// service and rank what is left, while destroy calls match on stored keys and keep the cursor
// valid. Lists and cursors are plain process-wide variables with no locking here, so callers have
// to serialise access themselves.
vacm_view_entry *view_list = nullptr;
vacm_view_entry *view_scan = nullptr;
vacm_group_entry *group_list = nullptr;
vacm_group_entry *group_scan = nullptr;
vacm_access_entry *access_list = nullptr;
vacm_access_entry *access_scan = nullptr;

// Length of a caller's name, or -1 when it is missing or too long to store.
int name_length(const char *name) {
    // Reads at most VACM_MAX_STRING + 1 octets, enough to tell a name that just fits from one that
    // is too long. An empty name is valid and gives 0, so callers test for a negative result, not
    // for zero.
    if (!name)
        return -1;
    const size_t len = strnlen(name, VACM_MAX_STRING + 1);
    return len > VACM_MAX_STRING ? -1 : static_cast<int>(len);
}

// Stored form is a length octet, the name, then a terminator: "ops" becomes 3, 'o', 'p', 's', 0.
// The target therefore needs len + 2 octets, and len must already have passed name_length, since a
// -1 would turn into a huge copy size.
void store_prefixed(char *stored, const char *name, int len) {
    stored[0] = static_cast<char>(len);
    memcpy(stored + 1, name, static_cast<size_t>(len));
    stored[len + 1] = '\0';
}

size_t prefixed_length(const char *stored) {
    // The cast keeps an octet above 127 from reading as negative where char is signed. The clamp
    // then bounds each later memcmp by what a name may hold, even if the length octet was
    // overwritten.
    const auto len = static_cast<unsigned char>(stored[0]);
    return len > VACM_MAX_STRING ? VACM_MAX_STRING : len;
}

bool prefixed_equals(const char *stored, const char *name, int len) {
    // Lengths are compared first, so memcmp runs only over octets that both sides have, and a name
    // that is merely a prefix of the other never matches.
    return prefixed_length(stored) == static_cast<size_t>(len) &&
           memcmp(stored + 1, name, static_cast<size_t>(len)) == 0;
}

// Names order by length first, then octet by octet.
int prefixed_compare(const char *a, const char *b) {
    const size_t a_len = prefixed_length(a);
    const size_t b_len = prefixed_length(b);
    // Length decides before content, so "b" sorts ahead of "aa".
    if (a_len != b_len)
        return a_len < b_len ? -1 : 1;
    return memcmp(a + 1, b + 1, a_len);
}

int number_compare(int32_t a, int32_t b) {
    // Compares instead of subtracting, because a difference such as INT32_MIN - 1 would overflow.
    return a < b ? -1 : (a > b ? 1 : 0);
}

// A new entry goes after every entry that does not sort after it, so equal
// keys keep their creation order.
template <typename Entry, typename Compare>
void insert_sorted(Entry *&head, Entry *entry, Compare compare) {
    // link addresses the pointer that will change, either head or some entry's next, so an empty
    // list and an insertion at the front need no case of their own. Scan cursors are left alone:
    // an entry placed ahead of a running scan's position is not visited by that scan.
    Entry **link = &head;
    while (*link && compare(**link, *entry) <= 0)
        link = &(*link)->next;
    entry->next = *link;
    *link = entry;
}

// The spare block belongs to the entry and goes first, while the pointer to it can still be read.
template <typename Entry> void free_entry(Entry *entry) {
    varlune_free(entry->reserved);
    varlune_free(entry);
}

// Unlinks and frees the first entry that matches; a scan standing on it
// moves on to its successor instead of keeping a dangling cursor.
template <typename Entry, typename Match>
void destroy_first(Entry *&head, Entry *&cursor, Match match) {
    for (Entry **link = &head; *link; link = &(*link)->next) {
        Entry *entry = *link;
        if (!match(*entry))
            continue;
        *link = entry->next;
        // The cursor has to move before the entry is freed, as its next pointer is gone
        // afterwards.
        if (cursor == entry)
            cursor = entry->next;
        free_entry(entry);
        // Stopping here removes one entry per call even when keys are duplicated. It also means
        // match is not run after the free, so the caller's arguments may point into the very entry
        // being destroyed.
        return;
    }
}

template <typename Entry> void destroy_all(Entry *&head, Entry *&cursor) {
    while (head) {
        Entry *entry = head;
        head = entry->next;
        free_entry(entry);
    }
    // Whatever the cursor stood on has been freed, so a scan in progress simply ends.
    cursor = nullptr;
}

template <typename Entry> Entry *scan_next(Entry *&cursor) {
    Entry *entry = cursor;
    // The cursor steps on before the entry is handed out, so the caller may destroy the returned
    // entry and continue. At the end the cursor stays null and further calls keep returning null.
    if (entry)
        cursor = entry->next;
    return entry;
}

// Yields a record with its spare block or nothing at all; a half-built entry is freed here. Zero
// filling matters to the look-ups: an unset mask length of 0 means each position must match, and a
// security model of 0 means any model.
template <typename Entry> Entry *new_entry(size_t spare_size) {
    auto *entry = static_cast<Entry *>(varlune_calloc(1, sizeof(Entry)));
    if (!entry)
        return nullptr;
    entry->reserved = static_cast<char *>(varlune_calloc(1, spare_size));
    if (!entry->reserved) {
        varlune_free(entry);
        return nullptr;
    }
    return entry;
}

// A row a manager is still building or has taken out of service
// (notInService, notReady, or a creation not yet finished) grants nothing:
// the look-ups of access control pass over it. Rows made by the directives
// are active; a record whose status was never set counts as in use.
bool in_use(int32_t status) {
    return status != VACM_ROW_NOTINSERVICE && status != VACM_ROW_NOTREADY &&
           status != VACM_ROW_CREATEANDGO && status != VACM_ROW_CREATEANDWAIT;
}

// Sub-identifiers of a family's subtree, bounded by what the record holds
// whatever a caller left in the length field.
size_t family_length(const vacm_view_entry &entry) {
    if (entry.viewSubtreeLen == 0)
        return 0;
    // The stored length also counts the leading length element, so 1.3.6 is kept with
    // viewSubtreeLen 4 and yields 3 here. The zero test above keeps this subtraction from
    // wrapping.
    const size_t n = entry.viewSubtreeLen - 1;
    return n > VARLUNE_MAX_OID_LEN ? VARLUNE_MAX_OID_LEN : n;
}

// Mask bit i covers sub-identifier i of the subtree, most significant bit
// first; positions beyond the mask's octets must always match.
bool position_selected(const vacm_view_entry &entry, size_t i) {
    const size_t mask_len = entry.viewMaskLen > VACM_MASK_LEN ? VACM_MASK_LEN : entry.viewMaskLen;
    // Position 9 falls in octet 1 and tests 0x80 >> 1, which is 0x40. With a second mask octet of
    // 0xA0, positions 8 and 10 must match while 9 accepts any value.
    const size_t octet = i / 8;
    if (octet >= mask_len)
        return true;
    return (entry.viewMask[octet] & (0x80u >> (i % 8))) != 0;
}

// The family's subtree against the first positions sub-identifiers of name.
bool family_matches(const vacm_view_entry &entry, const oid *name, size_t positions,
                    bool use_mask) {
    // The caller keeps positions within both the name and the family's subtree, as neither is
    // checked here. The i + 1 steps over the stored length element. Zero positions match anything,
    // which is how an empty subtree covers every OID.
    for (size_t i = 0; i < positions; ++i)
        if ((!use_mask || position_selected(entry, i)) && name[i] != entry.viewSubtree[i + 1])
            return false;
    return true;
}

int subtree_compare(const vacm_view_entry &a, const vacm_view_entry &b) {
    // The + 1 takes in the leading length element, so lengths are weighed before sub-identifiers:
    // 1.9, stored as 2.1.9, sorts ahead of 1.3.6, stored as 3.1.3.6.
    return snmp_oid_compare(a.viewSubtree, family_length(a) + 1, b.viewSubtree,
                            family_length(b) + 1);
}

// The deciding family: the longer subtree, then the greater one.
bool better_family(const vacm_view_entry &candidate, const vacm_view_entry *best) {
    if (!best)
        return true;
    const size_t candidate_len = family_length(candidate);
    const size_t best_len = family_length(*best);
    if (candidate_len != best_len)
        return candidate_len > best_len;
    // Strictly greater, so of two families with equal subtrees the one met first stays the choice.
    return subtree_compare(candidate, *best) > 0;
}

bool access_matches(const vacm_access_entry &entry, const char *group, int group_len,
                    const char *context, size_t context_len, int model, int level) {
    if (!in_use(entry.status))
        return false;
    // A row stored with model 0 serves requests of any model.
    if (entry.securityModel != model && entry.securityModel != 0)
        return false;
    // The row's level is the minimum it asks for: a row at level 2 matches requests at 2 and 3 but
    // not at 1.
    if (entry.securityLevel > level || !prefixed_equals(entry.groupName, group, group_len))
        return false;
    const size_t prefix_len = prefixed_length(entry.contextPrefix);
    if (entry.contextMatch == VACM_CONTEXT_MATCH_EXACT)
        return prefix_len == context_len &&
               memcmp(entry.contextPrefix + 1, context, context_len) == 0;
    // An empty prefix matches any context here, whereas under exact matching it fits the empty
    // context alone. A contextMatch that is neither value makes the row match nothing.
    if (entry.contextMatch == VACM_CONTEXT_MATCH_PREFIX)
        return prefix_len <= context_len &&
               memcmp(entry.contextPrefix + 1, context, prefix_len) == 0;
    return false;
}

// RFC 3415 section 4 breaks ties in this order: a row of the request's own
// security model before one for any model, an exact context before a
// prefix, the longer prefix, the higher level. Each rule decides only when
// all earlier ones tie.
bool better_access(const vacm_access_entry &candidate, const vacm_access_entry *best) {
    // For a model 3 request, a model 3 row with an empty prefix at level 1 beats an any-model row
    // with an exact context at level 3, since the model rule is settled first. On a full tie the
    // last comparison is false and the earlier row stays.
    if (!best)
        return true;
    const bool candidate_specific = candidate.securityModel != 0;
    const bool best_specific = best->securityModel != 0;
    if (candidate_specific != best_specific)
        return candidate_specific;
    const bool candidate_exact = candidate.contextMatch == VACM_CONTEXT_MATCH_EXACT;
    const bool best_exact = best->contextMatch == VACM_CONTEXT_MATCH_EXACT;
    if (candidate_exact != best_exact)
        return candidate_exact;
    const size_t candidate_prefix = prefixed_length(candidate.contextPrefix);
    const size_t best_prefix = prefixed_length(best->contextPrefix);
    if (candidate_prefix != best_prefix)
        return candidate_prefix > best_prefix;
    return candidate.securityLevel > best->securityLevel;
}

// Compares keys literally, for managing rows rather than granting access: model 0 equals only a
// stored 0, the level must be the same, and neither contextMatch nor status plays a part.
bool access_keys_equal(const vacm_access_entry &entry, const char *group, int group_len,
                       const char *prefix, int prefix_len, int model, int level) {
    return entry.securityModel == model && entry.securityLevel == level &&
           prefixed_equals(entry.groupName, group, group_len) &&
           prefixed_equals(entry.contextPrefix, prefix, prefix_len);
}

} // namespace

namespace vl_vacm {

// Unlike vacm_getAccessEntry, this also finds rows that are not in service, so a row still being
// built can be reached. Among duplicates it returns the oldest, because insertion keeps creation
// order.
vacm_access_entry *find_access_exact(const char *groupName, const char *contextPrefix,
                                     int securityModel, int securityLevel) {
    const int group_len = name_length(groupName);
    const int prefix_len = name_length(contextPrefix);
    if (group_len < 0 || prefix_len < 0)
        return nullptr;
    for (vacm_access_entry *entry = access_list; entry; entry = entry->next)
        if (access_keys_equal(*entry, groupName, group_len, contextPrefix, prefix_len,
                              securityModel, securityLevel))
            return entry;
    return nullptr;
}

} // namespace vl_vacm

extern "C" {

// Adds a family without looking for an existing one with the same key, so a caller that wants
// unique rows must search first. The type, mask and status stay zero until the caller sets them
// through the returned pointer.
vacm_view_entry *vacm_createViewEntry(const char *viewName, const oid *viewSubtree,
                                      size_t viewSubtreeLen) noexcept {
    const int len = name_length(viewName);
    // The record holds at most 128 sub-identifiers; a longer subtree would
    // run past it.
    if (len < 0 || viewSubtreeLen > VARLUNE_MAX_OID_LEN || (!viewSubtree && viewSubtreeLen))
        return nullptr;
    auto *entry = new_entry<vacm_view_entry>(VACM_VIEW_SPARE_SIZE);
    if (!entry)
        return nullptr;
    store_prefixed(entry->viewName, viewName, len);
    entry->viewSubtree[0] = static_cast<oid>(viewSubtreeLen);
    if (viewSubtreeLen)
        memcpy(entry->viewSubtree + 1, viewSubtree, viewSubtreeLen * sizeof(oid));
    entry->viewSubtreeLen = viewSubtreeLen + 1;
    insert_sorted(view_list, entry, [](const vacm_view_entry &a, const vacm_view_entry &b) {
        const int by_name = prefixed_compare(a.viewName, b.viewName);
        return by_name ? by_name : subtree_compare(a, b);
    });
    return entry;
}

vacm_view_entry *varlune_view_get(vacm_view_entry *head, const char *viewName,
                                  const oid *viewSubtree, size_t viewSubtreeLen,
                                  int mode) noexcept {
    const int len = name_length(viewName);
    if (len < 0 || viewSubtreeLen > VARLUNE_MAX_OID_LEN || (!viewSubtree && viewSubtreeLen) ||
        mode < VACM_MODE_FIND || mode > VACM_MODE_CHECK_SUBTREE)
        return nullptr;
    const bool use_mask = mode != VACM_MODE_IGNORE_MASK;
    vacm_view_entry *best = nullptr;
    int matches = 0;
    for (vacm_view_entry *entry = head; entry; entry = entry->next) {
        if (!in_use(entry->viewStatus) || !prefixed_equals(entry->viewName, viewName, len))
            continue;
        const size_t n = family_length(*entry);
        // A family deeper than the OID cannot contain it. Testing the length first also keeps
        // family_matches from reading past the caller's name.
        if (n > viewSubtreeLen || !family_matches(*entry, viewSubtree, n, use_mask))
            continue;
        ++matches;
        if (mode == VACM_MODE_CHECK_SUBTREE || better_family(*entry, best))
            best = entry;
    }
    // In this mode the loop keeps the last match without ranking, so the result is meaningful only
    // when exactly one family matched.
    if (mode == VACM_MODE_CHECK_SUBTREE && matches > 1)
        best = nullptr;
    VARLUNE_DEBUGMSGTL("vacm:getView", "%s", "");
    VARLUNE_DEBUGMSGOID("vacm:getView", viewSubtree, viewSubtreeLen);
    VARLUNE_DEBUGMSG("vacm:getView", ", %s\n", best ? "found" : "none");
    return best;
}

vacm_view_entry *vacm_getViewEntry(const char *viewName, const oid *viewSubtree,
                                   size_t viewSubtreeLen, int mode) noexcept {
    return varlune_view_get(view_list, viewName, viewSubtree, viewSubtreeLen, mode);
}

// Answers for every OID below the subtree at once: VACM_SUCCESS when all are in the view,
// VACM_NOTINVIEW when none are, VACM_SUBTREE_UNKNOWN when it depends on the OID. Bad arguments
// count as not in view.
int vacm_checkSubtree(const char *viewName, const oid *viewSubtree,
                      size_t viewSubtreeLen) noexcept {
    const int len = name_length(viewName);
    if (len < 0 || viewSubtreeLen > VARLUNE_MAX_OID_LEN || (!viewSubtree && viewSubtreeLen))
        return VACM_NOTINVIEW;
    const vacm_view_entry *covering = nullptr;
    const vacm_view_entry *contained = nullptr;
    for (const vacm_view_entry *entry = view_list; entry; entry = entry->next) {
        if (!in_use(entry->viewStatus) || !prefixed_equals(entry->viewName, viewName, len))
            continue;
        const size_t n = family_length(*entry);
        // A family no longer than the subtree may cover it whole; a longer one can only lie inside
        // it and is compared over the subtree's own length.
        const bool covers = n <= viewSubtreeLen;
        // A covering family decides the whole subtree unless a longer family
        // inside the subtree says otherwise.
        const bool matched = family_matches(*entry, viewSubtree, covers ? n : viewSubtreeLen, true);
        VARLUNE_DEBUGMSGTL("9:vacm:checkSubtree", "%s", "");
        VARLUNE_DEBUGMSGOID("9:vacm:checkSubtree", entry->viewSubtree + 1, n);
        VARLUNE_DEBUGMSG("9:vacm:checkSubtree", " %s matched?\n", matched ? "yes" : "no");
        if (!matched)
            continue;
        if (covers) {
            if (better_family(*entry, covering))
                covering = entry;
        } else if (!contained) {
            // One inner family is enough to remember, because later ones matter only if their type
            // differs.
            contained = entry;
        } else if (contained->viewType != entry->viewType) {
            // Two inner families of different types already split the subtree, whatever covers it,
            // so the rest of the list cannot change the answer.
            VARLUNE_DEBUGMSGTL("vacm:checkSubtree", "%s", "");
            VARLUNE_DEBUGMSGOID("vacm:checkSubtree", viewSubtree, viewSubtreeLen);
            VARLUNE_DEBUGMSG("vacm:checkSubtree", ", %s\n", "unknown");
            return VACM_SUBTREE_UNKNOWN;
        }
    }
    int result;
    if (contained && ((!covering && contained->viewType != VACM_VIEW_EXCLUDED) ||
                      (covering && covering->viewType != contained->viewType)))
        result = VACM_SUBTREE_UNKNOWN;
    else if (covering && covering->viewType == VACM_VIEW_INCLUDED)
        result = VACM_SUCCESS;
    else
        result = VACM_NOTINVIEW;
    VARLUNE_DEBUGMSGTL("vacm:checkSubtree", "%s", "");
    VARLUNE_DEBUGMSGOID("vacm:checkSubtree", viewSubtree, viewSubtreeLen);
    VARLUNE_DEBUGMSG("vacm:checkSubtree", ", %s\n",
                     result == VACM_SUCCESS     ? "included"
                     : result == VACM_NOTINVIEW ? "excluded"
                                                : "unknown");
    return result;
}

void vacm_destroyViewEntry(const char *viewName, const oid *viewSubtree,
                           size_t viewSubtreeLen) noexcept {
    const int len = name_length(viewName);
    if (len < 0 || viewSubtreeLen > VACM_SUBTREE_STORE_LEN || (!viewSubtree && viewSubtreeLen))
        return;
    destroy_first(view_list, view_scan, [&](const vacm_view_entry &entry) {
        return prefixed_equals(entry.viewName, viewName, len) &&
               entry.viewSubtreeLen == viewSubtreeLen &&
               (viewSubtreeLen == 0 ||
                memcmp(entry.viewSubtree, viewSubtree, viewSubtreeLen * sizeof(oid)) == 0);
    });
}

void vacm_destroyAllViewEntries(void) noexcept {
    destroy_all(view_list, view_scan);
}
// Each table has a single cursor, so starting a second scan of the same table restarts the first;
// nested scans of one table do not work.
void vacm_scanViewInit(void) noexcept {
    view_scan = view_list;
}
// Hands out rows of any status, including those the look-ups pass over.
vacm_view_entry *vacm_scanViewNext(void) noexcept {
    return scan_next(view_scan);
}

vacm_group_entry *vacm_createGroupEntry(int securityModel, const char *securityName) noexcept {
    const int len = name_length(securityName);
    if (len < 0)
        return nullptr;
    auto *entry = new_entry<vacm_group_entry>(VACM_GROUP_SPARE_SIZE);
    if (!entry)
        return nullptr;
    entry->securityModel = securityModel;
    store_prefixed(entry->securityName, securityName, len);
    // Sorting by model first puts any-model rows, stored as 0, ahead of rows with a positive
    // model.
    insert_sorted(group_list, entry, [](const vacm_group_entry &a, const vacm_group_entry &b) {
        const int by_model = number_compare(a.securityModel, b.securityModel);
        return by_model ? by_model : prefixed_compare(a.securityName, b.securityName);
    });
    return entry;
}

vacm_group_entry *vacm_getGroupEntry(int securityModel, const char *securityName) noexcept {
    const int len = name_length(securityName);
    if (len < 0)
        return nullptr;
    // The first fitting row wins with no ranking. If "ops" is mapped under both model 0 and model
    // 3, a model 3 request gets the model 0 row, as it sorts earlier.
    for (vacm_group_entry *entry = group_list; entry; entry = entry->next)
        if (in_use(entry->status) &&
            (entry->securityModel == securityModel || entry->securityModel == 0) &&
            prefixed_equals(entry->securityName, securityName, len))
            return entry;
    return nullptr;
}

void vacm_destroyGroupEntry(int securityModel, const char *securityName) noexcept {
    const int len = name_length(securityName);
    if (len < 0)
        return;
    destroy_first(group_list, group_scan, [&](const vacm_group_entry &entry) {
        // Model 0 is no wildcard here: it removes only a mapping stored with 0.
        return entry.securityModel == securityModel &&
               prefixed_equals(entry.securityName, securityName, len);
    });
}

void vacm_destroyAllGroupEntries(void) noexcept {
    destroy_all(group_list, group_scan);
}
void vacm_scanGroupInit(void) noexcept {
    group_scan = group_list;
}
vacm_group_entry *vacm_scanGroupNext(void) noexcept {
    return scan_next(group_scan);
}

// Only the four key fields are set; the caller supplies the match type, status and the rest. As
// with the other tables, duplicates are accepted and kept in creation order.
vacm_access_entry *vacm_createAccessEntry(const char *groupName, const char *contextPrefix,
                                          int securityModel, int securityLevel) noexcept {
    const int group_len = name_length(groupName);
    const int prefix_len = name_length(contextPrefix);
    if (group_len < 0 || prefix_len < 0)
        return nullptr;
    auto *entry = new_entry<vacm_access_entry>(VACM_ACCESS_SPARE_SIZE);
    if (!entry)
        return nullptr;
    store_prefixed(entry->groupName, groupName, group_len);
    store_prefixed(entry->contextPrefix, contextPrefix, prefix_len);
    entry->securityModel = securityModel;
    entry->securityLevel = securityLevel;
    insert_sorted(access_list, entry, [](const vacm_access_entry &a, const vacm_access_entry &b) {
        if (const int c = prefixed_compare(a.groupName, b.groupName))
            return c;
        if (const int c = prefixed_compare(a.contextPrefix, b.contextPrefix))
            return c;
        if (const int c = number_compare(a.securityModel, b.securityModel))
            return c;
        return number_compare(a.securityLevel, b.securityLevel);
    });
    return entry;
}

vacm_access_entry *vacm_getAccessEntry(const char *groupName, const char *contextName,
                                       int securityModel, int securityLevel) noexcept {
    const int group_len = name_length(groupName);
    const int context_len = name_length(contextName);
    if (group_len < 0 || context_len < 0)
        return nullptr;
    vacm_access_entry *best = nullptr;
    // List order follows the keys, not the order of preference, so the walk cannot stop at the
    // first match and better_access has to see each candidate.
    for (vacm_access_entry *entry = access_list; entry; entry = entry->next)
        if (access_matches(*entry, groupName, group_len, contextName,
                           static_cast<size_t>(context_len), securityModel, securityLevel) &&
            better_access(*entry, best))
            best = entry;
    return best;
}

void vacm_destroyAccessEntry(const char *groupName, const char *contextPrefix, int securityModel,
                             int securityLevel) noexcept {
    const int group_len = name_length(groupName);
    const int prefix_len = name_length(contextPrefix);
    if (group_len < 0 || prefix_len < 0)
        return;
    // Status is not consulted, so rows that are out of service can be removed too.
    destroy_first(access_list, access_scan, [&](const vacm_access_entry &entry) {
        return access_keys_equal(entry, groupName, group_len, contextPrefix, prefix_len,
                                 securityModel, securityLevel);
    });
}

void vacm_destroyAllAccessEntries(void) noexcept {
    destroy_all(access_list, access_scan);
}
void vacm_scanAccessInit(void) noexcept {
    access_scan = access_list;
}
vacm_access_entry *vacm_scanAccessNext(void) noexcept {
    return scan_next(access_scan);
}

int vacm_is_configured(void) noexcept {
    // View families alone do not count as configuration, while a single group or access row does,
    // whatever its status.
    return access_list || group_list ? 1 : 0;
}

} // extern "C"
