// The persistent lines of the access-control tables (vacmView, vacmAccess,
// vacmAuthAccess, vacmGroup): the store-data writer and one reader per kind,
// and the "vacmviews" enum list of view-type words.
//
// Every name and mask goes through the octet-string writer, whose quoted
// form admits only letters, digits and spaces and whose hex form only hex
// digits: whatever octets a row holds, its line carries no control
// character, so no value can end a line early and plant a directive, and
// read_config_store never has to refuse one of these lines.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include <varlune/asn1.h>
#include <varlune/default_store.h>
#include <varlune/read_config.h>
#include <varlune/snmp_enum.h>
#include <varlune/tools.h>
#include <varlune/vacm.h>

#include "crt.h"
#include "security/vacm_internal.h"

namespace {

// A name is read back with its zero octet, so 33 octets at most.
constexpr size_t kMaxReadOctets = VACM_MAX_STRING + 1;

constexpr const char *kLineToken = "vacm";
constexpr const char *kViewLineKind = "View";
constexpr const char *kAccessLineKind = "Access";
constexpr const char *kAuthAccessLineKind = "AuthAccess";
constexpr const char *kGroupLineKind = "Group";

struct view_type_word {
    const char *label;
    int value;
};

constexpr view_type_word kViewTypes[] = {
    {"read", VACM_VIEW_READ}, {"write", VACM_VIEW_WRITE},     {"notify", VACM_VIEW_NOTIFY},
    {"log", VACM_VIEW_LOG},   {"execute", VACM_VIEW_EXECUTE}, {"net", VACM_VIEW_NET},
};

// ---- reading ---------------------------------------------------------------

// The readers walk the line field by field; a null position means the line
// ended (or a field was malformed) and the line is dropped.
bool read_number(char *&line, int32_t &value) {
    if (!line)
        return false;
    line = read_config_read_data(ASN_INTEGER, line, &value, nullptr);
    return true;
}

// One octet-string value of at most 33 octets into a zero-terminated buffer
// of VACM_STRING_LEN. Reading into a fresh block rather than the caller's
// buffer keeps an over-long value from coming back as an empty one.
bool read_octets(char *&line, u_char *out, size_t *out_len) {
    if (!line)
        return false;
    u_char *value = nullptr;
    size_t len = 0;
    char *rest = read_config_read_octet_string(line, &value, &len);
    if (!value)
        return false;
    const bool fits = len <= kMaxReadOctets;
    if (fits) {
        memcpy(out, value, len);
        out[len] = '\0';
        *out_len = len;
    }
    varlune_free(value);
    line = rest;
    return fits;
}

bool read_name(char *&line, char *out) {
    size_t len = 0;
    return read_octets(line, reinterpret_cast<u_char *>(out), &len);
}

struct access_fields {
    int32_t status = 0;
    int32_t storage = 0;
    int32_t model = 0;
    int32_t level = 0;
    int32_t match = 0;
    char group[VACM_STRING_LEN] = {};
    char context[VACM_STRING_LEN] = {};
};

// The part that vacmAccess and vacmAuthAccess lines share: five numbers,
// the group name and the context prefix.
bool read_access_fields(char *&line, access_fields &fields) {
    return read_number(line, fields.status) && read_number(line, fields.storage) &&
           read_number(line, fields.model) && read_number(line, fields.level) &&
           read_number(line, fields.match) && read_name(line, fields.group) &&
           read_name(line, fields.context);
}

// The row with exactly these keys, made when there is none yet, with the
// line's status, storage type and context match.
vacm_access_entry *vacm_parse_access_common(const access_fields &fields) {
    vacm_access_entry *entry =
        vl_vacm::find_access_exact(fields.group, fields.context, fields.model, fields.level);
    if (!entry)
        entry = vacm_createAccessEntry(fields.group, fields.context, fields.model, fields.level);
    if (!entry)
        return nullptr;
    entry->status = fields.status;
    entry->storageType = fields.storage;
    entry->securityModel = fields.model;
    entry->securityLevel = fields.level;
    entry->contextMatch = fields.match;
    return entry;
}

// A slot number as decimal digits only, within the entry's eight slots.
bool read_view_slot(char *&line, int &slot) {
    char word[VARLUNE_CONFIG_WORD_SIZE] = {};
    if (line)
        line = copy_nword(line, word, static_cast<int>(sizeof word));
    if (strlen(word) != 1 || word[0] < '0' || word[0] >= '0' + VACM_MAX_VIEWS) {
        varlune_config_error("Illegal view slot %s (0 to %d)", word, VACM_MAX_VIEWS - 1);
        return false;
    }
    slot = word[0] - '0';
    return true;
}

// ---- writing ---------------------------------------------------------------

// A line under construction in its fixed buffer. The longest line, a view
// with 128 sub-identifiers of ten digits, stays well below the buffer size.
class line_builder {
  public:
    line_builder(const char *kind, const int32_t *numbers, size_t count) {
        end_ = buffer_ + snprintf(buffer_, sizeof buffer_, "%s%s", kLineToken, kind);
        for (size_t i = 0; i < count; ++i)
            end_ += snprintf(end_, static_cast<size_t>(buffer_ + sizeof buffer_ - end_),
                             " %" PRId32, numbers[i]);
        *end_++ = ' ';
        *end_ = '\0';
    }

    line_builder &octets(const void *bytes, size_t len) {
        end_ = read_config_save_octet_string(end_, static_cast<const u_char *>(bytes), len);
        return *this;
    }
    // The name's characters and one zero octet, which keeps it in hex form.
    line_builder &name_with_zero(const char *name, size_t len) {
        u_char bytes[VACM_STRING_LEN] = {};
        memcpy(bytes, name, len);
        return octets(bytes, len + 1);
    }
    line_builder &objid(const oid *subids, size_t len) {
        end_ = read_config_save_objid(end_, subids, len);
        return *this;
    }
    line_builder &text(const char *more) {
        end_ = vl_stpcpy(end_, more);
        return *this;
    }
    void store(const char *type) const { read_config_store(type, buffer_); }

  private:
    char buffer_[VACM_STORE_LINE_SIZE];
    char *end_;
};

size_t prefixed_length(const char *stored) {
    const auto len = static_cast<unsigned char>(stored[0]);
    return len > VACM_MAX_STRING ? VACM_MAX_STRING : len;
}

size_t plain_length(const char *name) {
    return strnlen(name, VACM_STRING_LEN - 1);
}

void store_view(const vacm_view_entry &view, const char *type) {
    const int32_t numbers[] = {view.viewStatus, view.viewStorageType, view.viewType};
    size_t n = view.viewSubtreeLen ? view.viewSubtreeLen - 1 : 0;
    if (n > VARLUNE_MAX_OID_LEN)
        n = VARLUNE_MAX_OID_LEN;
    const size_t mask_len = view.viewMaskLen > VACM_MASK_LEN ? VACM_MASK_LEN : view.viewMaskLen;
    line_builder(kViewLineKind, numbers, 3)
        .octets(view.viewName + 1, prefixed_length(view.viewName))
        .text(" ")
        .objid(view.viewSubtree + 1, n)
        .text(" ")
        .octets(view.viewMask, mask_len)
        .store(type);
}

line_builder access_head(const char *kind, const vacm_access_entry &access) {
    const int32_t numbers[] = {access.status, access.storageType, access.securityModel,
                               access.securityLevel, access.contextMatch};
    line_builder line(kind, numbers, 5);
    line.name_with_zero(access.groupName + 1, prefixed_length(access.groupName))
        .text(" ")
        .name_with_zero(access.contextPrefix + 1, prefixed_length(access.contextPrefix));
    return line;
}

void store_access(const vacm_access_entry &access, const char *type) {
    bool named_main = false;
    for (int slot = VACM_VIEW_READ; slot <= VACM_VIEW_NOTIFY; ++slot)
        named_main |= access.views[slot][0] != '\0';
    // The vacmAccess line carries the read, write and notify views; a row
    // without any of them has nothing for it to say, and one with only
    // other slots comes back through its vacmAuthAccess lines.
    if (named_main) {
        line_builder line = access_head(kAccessLineKind, access);
        for (int slot = VACM_VIEW_READ; slot <= VACM_VIEW_NOTIFY; ++slot)
            line.text(" ").name_with_zero(access.views[slot], plain_length(access.views[slot]));
        line.store(type);
    }
    for (int slot = VACM_VIEW_LOG; slot < VACM_MAX_VIEWS; ++slot) {
        if (access.views[slot][0] == '\0')
            continue;
        char number[16];
        snprintf(number, sizeof number, " %d  ", slot);
        access_head(kAuthAccessLineKind, access)
            .text(number)
            .name_with_zero(access.views[slot], plain_length(access.views[slot]))
            .store(type);
    }
}

void store_group(const vacm_group_entry &group, const char *type) {
    const int32_t numbers[] = {group.status, group.storageType, group.securityModel};
    line_builder(kGroupLineKind, numbers, 3)
        .name_with_zero(group.securityName + 1, prefixed_length(group.securityName))
        .text(" ")
        .name_with_zero(group.groupName, plain_length(group.groupName))
        .store(type);
}

} // namespace

extern "C" {

void vacm_register_view_types(void) noexcept {
    for (const view_type_word &word : kViewTypes)
        if (char *label = varlune_strdup(word.label))
            se_add_pair_to_slist(VACM_VIEW_ENUM_NAME, label, word.value);
}

int store_vacm(int, int, void *, void *clientarg) noexcept {
    const char *type = clientarg
                           ? static_cast<const char *>(clientarg)
                           : varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_APPTYPE);
    if (!type)
        return 0;
    vacm_scanViewInit();
    while (const vacm_view_entry *view = vacm_scanViewNext())
        if (view->viewStorageType == VACM_STORAGE_NONVOLATILE)
            store_view(*view, type);
    vacm_scanAccessInit();
    while (const vacm_access_entry *access = vacm_scanAccessNext())
        if (access->storageType == VACM_STORAGE_NONVOLATILE)
            store_access(*access, type);
    vacm_scanGroupInit();
    while (const vacm_group_entry *group = vacm_scanGroupNext())
        if (group->storageType == VACM_STORAGE_NONVOLATILE)
            store_group(*group, type);
    return 0;
}

void vacm_parse_config_view(const char *, char *line) noexcept {
    int32_t status = 0, storage = 0, view_type = 0;
    char name[VACM_STRING_LEN] = {};
    if (!read_number(line, status) || !read_number(line, storage) ||
        !read_number(line, view_type) || !read_name(line, name) || !line)
        return;

    // The reader's buffer holds 128 sub-identifiers: a longer subtree fails.
    oid subtree[VARLUNE_MAX_OID_LEN];
    oid *subtree_ptr = subtree;
    size_t subtree_len = VARLUNE_MAX_OID_LEN;
    const bool empty_subtree = strncmp(line, "NULL", 4) == 0;
    line = read_config_read_objid(line, &subtree_ptr, &subtree_len);
    if (subtree_len == 0 && !empty_subtree)
        return;

    u_char mask[VACM_MASK_LEN] = {};
    size_t mask_len = 0;
    if (line && !read_octets(line, mask, &mask_len))
        return;

    vacm_view_entry *view = vacm_createViewEntry(name, subtree, subtree_len);
    if (!view)
        return;
    view->viewStatus = status;
    view->viewStorageType = storage;
    view->viewType = view_type;
    memcpy(view->viewMask, mask, sizeof view->viewMask);
    view->viewMaskLen = mask_len;
}

void vacm_parse_config_group(const char *, char *line) noexcept {
    int32_t status = 0, storage = 0, model = 0;
    char security_name[VACM_STRING_LEN] = {};
    char group_name[VACM_STRING_LEN] = {};
    if (!read_number(line, status) || !read_number(line, storage) || !read_number(line, model) ||
        !read_name(line, security_name) || !read_name(line, group_name))
        return;
    vacm_group_entry *group = vacm_createGroupEntry(model, security_name);
    if (!group)
        return;
    group->status = status;
    group->storageType = storage;
    memcpy(group->groupName, group_name, sizeof group->groupName);
}

void vacm_parse_config_access(const char *, char *line) noexcept {
    access_fields fields;
    char views[VACM_VIEW_NOTIFY + 1][VACM_STRING_LEN] = {};
    if (!read_access_fields(line, fields))
        return;
    for (auto &view : views)
        if (!read_name(line, view))
            return;
    vacm_access_entry *access = vacm_parse_access_common(fields);
    if (!access)
        return;
    for (int slot = VACM_VIEW_READ; slot <= VACM_VIEW_NOTIFY; ++slot)
        memcpy(access->views[slot], views[slot], VACM_STRING_LEN);
}

void vacm_parse_config_auth_access(const char *, char *line) noexcept {
    access_fields fields;
    int slot = 0;
    char view[VACM_STRING_LEN] = {};
    if (!read_access_fields(line, fields) || !read_view_slot(line, slot) || !read_name(line, view))
        return;
    vacm_access_entry *access = vacm_parse_access_common(fields);
    if (!access)
        return;
    memcpy(access->views[slot], view, VACM_STRING_LEN);
}

} // extern "C"
