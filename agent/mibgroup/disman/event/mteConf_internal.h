// What the event MIB's configuration modules share: the owners of the
// rows they make, the persistent line writer and readers, the principal
// lines of stored rows and the store made before the configuration is
// read again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include <varlune/read_config.h>
#include <varlune/session.h>
#include <varlune/types.h>

#include "mibgroup/disman/event/mteRows.h"
#include "mibgroup/disman/event/mteTrigger.h"

namespace varlune::mte {

// Rows made from the configuration file, and the built-in rows.
inline constexpr const char *kConfOwner = "orvand.conf";
inline constexpr const char *kBuiltinOwner = "_orvand";

// One persistent line: its keyword and fields, each after one blank.
class StoreLine {
  public:
    explicit StoreLine(const char *keyword) : text_(keyword) {}
    StoreLine &text(const char *value);
    StoreLine &objid(const oid *value, size_t len);
    StoreLine &uint(uint32_t value);
    StoreLine &int32(int32_t value);
    // Appends the line to the persistent file; a line past the reader's
    // size is logged and left out rather than cut.
    void emit() const;

  private:
    std::string text_;
};

// Field readers; each returns the rest of the line, null once it ended
// (the field then keeps what it held).
char *read_text(char *cp, char *field, size_t room);
char *read_objid(char *cp, oid *field, size_t *len);
char *read_uint(char *cp, uint32_t *value);
char *read_int(char *cp, int32_t *value);

// The principal of a stored row: version, security model, level and the
// security name (SNMPv3) or community, after the row's owner and name.
void store_session(const char *keyword, const char *owner, const char *name,
                   const varlune_session *session);
// Reads owner and name into the fields (room 33 each) and opens an
// internal query session for the principal; null when the line is bad or
// the session cannot be opened.
varlune_session *read_session(char *cp, char *owner, char *name);
// A session opened before the local engine ID was known gets it now.
void fix_session_engine_id(varlune_session *session);

// A signed 32-bit number with a base prefix, as on every platform: values
// past the range stop at its ends.
int32_t config_number(const char *word);

// Reads the OID a directive names into `out` (room for MTE_MAX_OID_LEN);
// one that names nothing is logged as "<what> OID: <text>".
bool parse_directive_oid(const char *text, oid *out, size_t *len, const char *what);

// Reads the owner and name that begin a stored line into the fields (room
// 33 each); a line that ends there is reported and false returned.
bool read_owner_name(char **cp, char *owner, char *name);

// The trigger or event row a stored line names, created when it is
// missing; `failed` is reported when it cannot be made.
template <typename R>
R *stored_row(char **cp, R *(*find_or_create)(const char *, const char *), const char *failed) {
    char owner[MTE_STR1_LEN + 1] = "";
    char name[MTE_STR1_LEN + 1] = "";
    if (!read_owner_name(cp, owner, name))
        return nullptr;
    R *row = find_or_create(owner, name);
    if (row == nullptr)
        config_perror(failed);
    return row;
}

// The trigger or event of that owner and name, made when it is missing.
template <typename R>
R *find_or_create_row(varlune_tdata *table,
                      varlune_tdata_row *(*make)(const char *, const char *, int),
                      const char *owner, const char *name) {
    varlune_tdata_row *row = find_owner_name_row(table, owner, name);
    if (row == nullptr)
        row = make(owner, name, 0);
    return row != nullptr ? static_cast<R *>(row->data) : nullptr;
}

// Stored rows read without their principal yet, and whether their stored
// row was active.
using AwaitingSessions = std::map<std::pair<std::string, std::string>, bool>;

// A stored row is active only with its principal: until its session line
// comes it waits out of service.
template <typename R>
void restore_active(R *row, uint32_t active_flag, bool active, AwaitingSessions &awaiting) {
    if (row->session != nullptr) {
        if (active)
            row->flags |= active_flag;
        return;
    }
    row->flags &= ~active_flag;
    awaiting[{row->owner, row->name}] = active;
}

// The session line of a stored trigger or event: the row takes the
// principal, and becomes active when its stored row was.
template <typename R>
void read_session_line(char *line, varlune_tdata *table, uint32_t active_flag,
                       AwaitingSessions &awaiting, const char *no_row, const char *bad) {
    char owner[MTE_STR1_LEN + 1] = "";
    char name[MTE_STR1_LEN + 1] = "";
    varlune_session *s = read_session(line, owner, name);
    varlune_tdata_row *row = find_owner_name_row(table, owner, name);
    if (row == nullptr || s == nullptr) {
        close_row_session(s);
        config_perror(row == nullptr ? no_row : bad);
        return;
    }
    auto *r = static_cast<R *>(row->data);
    close_row_session(r->session);
    r->session = s;
    auto it = awaiting.find({r->owner, r->name});
    if (it != awaiting.end()) {
        if (it->second)
            r->flags |= active_flag;
        awaiting.erase(it);
    }
}

// Once every file is read: the rows whose session line never came are
// named, and stay out of service.
void report_awaiting(AwaitingSessions &awaiting, const char *table);

// The rows of the configuration file's owner go before it is read again.
template <typename R>
void drop_conf_rows(varlune_tdata *table, void (*remove)(varlune_tdata_row *)) {
    varlune_tdata_row *row = varlune_tdata_row_first(table);
    while (row != nullptr) {
        varlune_tdata_row *next = varlune_tdata_row_next(table, row);
        if (std::strcmp(static_cast<R *>(row->data)->owner, kConfOwner) == 0)
            remove(row);
        row = next;
    }
}

// Rows made over SNMP since the last store are written out before the
// configuration is read again, so that they come back from the file; once
// per reading, whichever event module is asked first.
void store_before_reread();

} // namespace varlune::mte
