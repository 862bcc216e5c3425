// What the event MIB's configuration modules share: the owners of the
// rows they make, the persistent line writer and readers, the principal
// lines of stored rows and the store made before the configuration is
// read again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <varlune/session.h>
#include <varlune/types.h>

namespace varlune::mte {

// Rows made from the configuration file, and the built-in rows.
inline constexpr const char *kConfOwner = "orvand.conf";
inline constexpr const char *kBuiltinOwner = "_orvand";

// Copies a text into a record's fixed field of `room` bytes; a longer
// text is cut so that the field stays terminated.
inline void copy_text(char *to, size_t room, const char *from) {
    const size_t n = from != nullptr ? strnlen(from, room - 1) : 0;
    if (n > 0)
        std::memcpy(to, from, n);
    to[n] = '\0';
}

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

// Closes a row's own session; the default query session is shared.
void close_row_session(varlune_session *session);

// Rows made over SNMP since the last store are written out before the
// configuration is read again, so that they come back from the file; once
// per reading, whichever event module is asked first.
void store_before_reread();

} // namespace varlune::mte
