// Triggers from the configuration file ("monitor", "defaultMonitors",
// "linkUpDownNotifications") and the persistent lines of stored triggers.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>

#include <varlune/agent/agent.h>
#include <varlune/agent/agent_read_config.h>
#include <varlune/asn1_types.h>
#include <varlune/callback.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/mib.h>
#include <varlune/oid.h>
#include <varlune/read_config.h>
#include <varlune/snmp_api.h>
#include <varlune/tools.h>

#include "mibgroup/disman/event/mteConf_internal.h"
#include "mibgroup/disman/event/mteObjects.h"
#include "mibgroup/disman/event/mteTrigger.h"
#include "mibgroup/mib_module_inits.h"
#include "mibgroup/utilities/iquery.h"

using namespace varlune::mte;

namespace {

constexpr size_t kWordSize = VARLUNE_CONFIG_WORD_SIZE;

// Triggers made or restored while the configuration is read; they start
// once every file has been read.
std::set<mteTrigger *> &to_start() {
    static std::set<mteTrigger *> s;
    return s;
}

// Stored triggers read without their principal yet, and whether their
// stored row was active.
AwaitingSessions &awaiting_session() {
    static AwaitingSessions m;
    return m;
}

mteTrigger *find_or_create(const char *owner, const char *name) {
    return find_or_create_row<mteTrigger>(trigger_table_data, mte_trigger_new, owner, name);
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// ---- the monitor line ----

struct MonitorLine {
    char name[MTE_STR1_LEN + 1] = "";
    char objects[MTE_STR1_LEN + 1] = "";
    uint8_t test = 0;
    uint32_t flags = 0xF12;
    uint32_t frequency = 600;
    bool startup = true;
    uint32_t index = 0;
    varlune_session *session = nullptr;
    bool own_session = false;
    char event[MTE_STR1_LEN + 1] = "";
    oid disc[MTE_MAX_OID_LEN] = {};
    size_t disc_len = 0;

    ~MonitorLine() {
        if (own_session)
            close_row_session(session);
    }
    void fail(const char *message, bool drop_objects) const {
        if (drop_objects && objects[0] != '\0')
            mte_objects_delete_set(kConfOwner, objects);
        config_perror(message);
    }
};

// First pass: the trigger name and which test the expression asks for.
bool find_name_and_test(const char *line, MonitorLine *m) {
    char word[kWordSize];
    char expr[kWordSize] = "";
    const char *cp = line;
    bool have_name = false;
    while (cp != nullptr) {
        cp = copy_nword_const(cp, word, sizeof word);
        if (word[0] == '-') {
            const char letter = word[1];
            if (letter == 'd' || letter == 'e' || letter == 'o' || letter == 'r' || letter == 'u') {
                if (cp != nullptr)
                    cp = copy_nword_const(cp, word, sizeof word);
            } else if (letter == 'i') {
                if (cp != nullptr && *cp != '-')
                    cp = copy_nword_const(cp, word, sizeof word);
            } else if (!(letter == 'D' || letter == 'I' || letter == 'S' || letter == 's' ||
                         letter == 't' || letter == '\0' || is_digit(letter))) {
                config_perror("unrecognised option");
                return false;
            }
            continue;
        }
        if (!have_name) {
            have_name = true;
            copy_text(m->name, 31, word); // 30 bytes
            continue;
        }
        copy_text(expr, sizeof expr, word);
        break;
    }
    if (expr[0] == '\0' || cp == nullptr || expr[0] == '!') {
        // No expression, one word of it, or an existence operator.
        m->test = MTE_TRIGGER_EXISTENCE;
    } else {
        char second[kWordSize];
        const char *rest = copy_nword_const(cp, second, sizeof second);
        if (rest == nullptr)
            m->test = MTE_TRIGGER_EXISTENCE;
        else if (is_digit(second[0]) || second[0] == '-')
            m->test = MTE_TRIGGER_THRESHOLD;
        else
            m->test = MTE_TRIGGER_BOOLEAN;
    }
    const char letter = m->test == MTE_TRIGGER_EXISTENCE ? 'X'
                        : m->test == MTE_TRIGGER_BOOLEAN ? 'B'
                                                         : 'T';
    m->objects[0] = '_';
    m->objects[1] = letter;
    copy_text(m->objects + 2, sizeof m->objects - 2, m->name);
    return true;
}

int comparison_of(const char *op) {
    switch (op[0]) {
    case '!':
        return MTE_BOOL_UNEQUAL;
    case '=':
        return MTE_BOOL_EQUAL;
    case '<':
        return op[1] == '=' ? MTE_BOOL_LESSEQUAL : MTE_BOOL_LESS;
    case '>':
        return op[1] == '=' ? MTE_BOOL_GREATEREQUAL : MTE_BOOL_GREATER;
    default:
        return 0;
    }
}

void set_event(char *owner, char *name, const char *event) {
    copy_text(owner, MTE_STR1_LEN + 1, event[0] == '_' ? kBuiltinOwner : kConfOwner);
    copy_text(name, MTE_STR1_LEN + 1, event);
}

void parse_monitor(const char *, const char *line) noexcept {
    if (line == nullptr)
        line = "";
    MonitorLine m;
    if (!find_name_and_test(line, &m))
        return;
    if (m.name[0] == '\0') {
        config_perror("unknown monitor OID");
        return;
    }

    // Second pass: the options, then the expression.
    char word[kWordSize];
    const char *cp = line;
    bool name_seen = false;
    while (cp != nullptr) {
        const char *at = cp;
        cp = copy_nword_const(cp, word, sizeof word);
        if (word[0] != '-') {
            if (name_seen) {
                cp = at; // the expression begins here
                break;
            }
            name_seen = true;
            continue;
        }
        const char letter = word[1];
        if (letter == 'D') {
            m.flags |= MTE_TRIGGER_FLAG_DELTA;
        } else if (letter == 'd') {
            m.flags |= MTE_TRIGGER_FLAG_DELTA;
            if (word[2] != 'i')
                m.flags |= MTE_TRIGGER_FLAG_DWILD;
            char text[32] = "";
            if (cp != nullptr)
                cp = copy_nword_const(cp, text, sizeof text);
            if (!parse_directive_oid(text, m.disc, &m.disc_len, "discontinuity")) {
                m.fail("unknown discontinuity OID", true);
                return;
            }
            if (!mte_is_sysuptime(m.disc, m.disc_len))
                m.flags &= ~uint32_t{MTE_TRIGGER_FLAG_SYSUPT};
        } else if (letter == 'e') {
            if (cp != nullptr)
                cp = copy_nword_const(cp, m.event, MTE_STR1_LEN); // 31 bytes
        } else if (letter == 'I') {
            m.flags &= ~uint32_t{MTE_TRIGGER_FLAG_VWILD};
        } else if (letter == 'i' || letter == 'o') {
            if (letter == 'i' && (cp == nullptr || *cp == '-')) {
                m.flags &= ~uint32_t{MTE_TRIGGER_FLAG_VWILD};
                continue;
            }
            char text[kWordSize] = "";
            if (cp != nullptr)
                cp = copy_nword_const(cp, text, sizeof text);
            mteObject *object =
                mte_object_new_from_text(kConfOwner, m.objects, m.index + 1, text, letter == 'o');
            if (object == nullptr) {
                snmp_log(LOG_ERR, "Unknown payload OID: %s\n", text);
                m.fail("Unknown payload OID", true);
                return;
            }
            m.index = object->index;
        } else if (letter == 'r') {
            char text[kWordSize] = "";
            if (cp != nullptr)
                cp = copy_nword_const(cp, text, sizeof text);
            m.frequency = static_cast<uint32_t>(std::strtoul(text, nullptr, 0));
        } else if (letter == 'S') {
            m.startup = false;
        } else if (letter == 's') {
            m.startup = true;
        } else if (letter == 'u') {
            char user[kWordSize] = "";
            if (cp != nullptr)
                cp = copy_nword_const(cp, user, sizeof user);
            if (m.own_session)
                close_row_session(m.session);
            m.session = iquery_open_user_session(user);
            m.own_session = m.session != nullptr;
            if (m.session == nullptr) {
                snmp_log(LOG_ERR, "user name %s not found\n", user);
                m.fail("Unknown user name\n", true);
                return;
            }
        }
        // "-t", "-" and "-" with a digit are accepted and do nothing.
    }
    if (m.session == nullptr) {
        m.session = varlune_query_get_default_session();
        if (m.session == nullptr) {
            m.fail("You must specify a default user name using the agentSecName token\n", true);
            return;
        }
    }

    varlune_tdata_row *existing = find_owner_name_row(trigger_table_data, kConfOwner, m.name);
    if (existing != nullptr) {
        const auto *t = static_cast<mteTrigger *>(existing->data);
        if ((t->flags & MTE_TRIGGER_FLAG_VALID) != 0 && (t->test & m.test) != 0) {
            m.fail("duplicate trigger name", false);
            return;
        }
    }

    // The expression, checked whole before any row is touched, so that a
    // failing line leaves no trigger behind.
    char first[kWordSize] = "";
    if (cp != nullptr)
        cp = copy_nword_const(cp, first, sizeof first);
    uint8_t exist_value = MTE_EXIST_PRESENT;
    const char *oid_word = first;
    char oid_text[kWordSize] = "";
    if (m.test == MTE_TRIGGER_EXISTENCE && first[0] == '!') {
        exist_value = first[1] == '=' ? MTE_EXIST_CHANGED : MTE_EXIST_ABSENT;
        if (cp != nullptr)
            cp = copy_nword_const(cp, oid_text, sizeof oid_text);
        oid_word = oid_text;
    }
    oid value_id[MTE_MAX_OID_LEN];
    size_t value_id_len = MTE_MAX_OID_LEN;
    if (oid_word[0] == '\0' || snmp_parse_oid(oid_word, value_id, &value_id_len) == nullptr) {
        snmp_log(LOG_ERR, "trigger OID: %s\n", oid_word);
        m.fail("unknown monitor OID", true);
        return;
    }
    int comparison = 0;
    int32_t values[4] = {0, 0, 0, 0};
    bool delta_pair = false;
    char text[kWordSize];
    if (m.test == MTE_TRIGGER_BOOLEAN) {
        cp = copy_nword_const(cp, text, sizeof text);
        comparison = comparison_of(text);
        if (comparison == 0) {
            m.fail("unknown comparison operator", true);
            return;
        }
        text[0] = '\0';
        if (cp != nullptr)
            cp = copy_nword_const(cp, text, sizeof text);
        values[0] = config_number(text);
    } else if (m.test == MTE_TRIGGER_THRESHOLD) {
        cp = copy_nword_const(cp, text, sizeof text);
        values[0] = config_number(text); // falling
        text[0] = '\0';
        if (cp != nullptr)
            cp = copy_nword_const(cp, text, sizeof text);
        values[1] = config_number(text); // rising
        if (cp != nullptr) {
            if ((m.flags & MTE_TRIGGER_FLAG_DELTA) != 0) {
                m.fail("Delta-threshold on delta-samples not supported", true);
                return;
            }
            cp = copy_nword_const(cp, text, sizeof text);
            values[2] = config_number(text);
            if (cp == nullptr) {
                m.fail("syntax error", true);
                return;
            }
            copy_nword_const(cp, text, sizeof text);
            values[3] = config_number(text);
            delta_pair = true;
        }
    }

    mteTrigger *t = find_or_create(kConfOwner, m.name);
    if (t == nullptr) {
        m.fail("failed to create mteTrigger entry", true);
        return;
    }
    if ((m.flags & MTE_TRIGGER_FLAG_DELTA) != 0 && (m.flags & MTE_TRIGGER_FLAG_SYSUPT) == 0) {
        std::memset(t->discontinuity_id, 0, sizeof t->discontinuity_id);
        std::memcpy(t->discontinuity_id, m.disc, m.disc_len * sizeof(oid));
        t->discontinuity_id_len = m.disc_len;
    }
    std::memcpy(t->value_id, value_id, value_id_len * sizeof(oid));
    t->value_id_len = value_id_len;
    if (t->session != m.session) {
        close_row_session(t->session);
        t->session = m.session;
    }
    m.own_session = false; // the row's now
    t->flags |= m.flags;
    // A marker object named on the line replaces the row's default one.
    if ((m.flags & MTE_TRIGGER_FLAG_SYSUPT) == 0)
        t->flags &= ~uint32_t{MTE_TRIGGER_FLAG_SYSUPT};
    t->test |= m.test;
    t->frequency = m.frequency;

    char *objects_owner = nullptr;
    char *objects_name = nullptr;
    if (m.test == MTE_TRIGGER_EXISTENCE) {
        t->exist_test = exist_value;
        if (m.startup && exist_value != MTE_EXIST_CHANGED)
            t->exist_startup = exist_value;
        objects_owner = t->exist_objects_owner;
        objects_name = t->exist_objects_name;
        if (m.event[0] != '\0')
            set_event(t->exist_event_owner, t->exist_event_name, m.event);
        else
            set_event(t->exist_event_owner, t->exist_event_name, "_mteTriggerFired");
    } else if (m.test == MTE_TRIGGER_BOOLEAN) {
        t->bool_comparison = comparison;
        t->bool_value = values[0];
        if (!m.startup)
            t->flags &= ~uint32_t{MTE_TRIGGER_FLAG_BSTART};
        objects_owner = t->bool_objects_owner;
        objects_name = t->bool_objects_name;
        set_event(t->bool_event_owner, t->bool_event_name,
                  m.event[0] != '\0' ? m.event : "_mteTriggerFired");
    } else {
        t->thresh_falling = values[0];
        t->thresh_rising = values[1];
        if (!m.startup)
            t->thresh_startup = 0;
        objects_owner = t->thresh_objects_owner;
        objects_name = t->thresh_objects_name;
        set_event(t->thresh_rise_event_owner, t->thresh_rise_event_name,
                  m.event[0] != '\0' ? m.event : "_mteTriggerRising");
        set_event(t->thresh_fall_event_owner, t->thresh_fall_event_name,
                  m.event[0] != '\0' ? m.event : "_mteTriggerFalling");
        if (delta_pair) {
            t->thresh_delta_falling = values[2];
            t->thresh_delta_rising = values[3];
            set_event(t->thresh_drise_event_owner, t->thresh_drise_event_name,
                      m.event[0] != '\0' ? m.event : "_mteTriggerRising");
            set_event(t->thresh_dfall_event_owner, t->thresh_dfall_event_name,
                      m.event[0] != '\0' ? m.event : "_mteTriggerFalling");
        }
    }
    if (m.index > 0) {
        copy_text(objects_owner, MTE_STR1_LEN + 1, kConfOwner);
        copy_text(objects_name, MTE_STR1_LEN + 1, m.objects);
    }
    to_start().insert(t);
}

void parse_default_monitors(const char *, const char *line) noexcept {
    if (line == nullptr || std::strncmp(line, "yes", 3) != 0)
        return;
    static const char *const lines[] = {
        "-o prNames -o prErrMessage   \"process table\" prErrorFlag  != 0",
        "-o memErrorName -o memSwapErrorMsg \"memory\"  memSwapError != 0",
        "-o extNames -o extOutput     \"extTable\"      extResult    != 0",
        "-o dskPath -o dskErrorMsg    \"dskTable\"      dskErrorFlag != 0",
        "-o laNames -o laErrMessage   \"laTable\"       laErrorFlag  != 0",
        "-o fileName -o fileErrorMsg  \"fileTable\"    fileErrorFlag != 0",
        "-o snmperrErrMessage         \"snmperrs\"  snmperrErrorFlag != 0",
    };
    for (const char *l : lines)
        parse_monitor("monitor", l);
}

void parse_link_monitors(const char *, const char *line) noexcept {
    if (line == nullptr || std::strncmp(line, "yes", 3) != 0)
        return;
    parse_monitor("monitor", "-r 60 -S -e _linkUp   \"linkUp\"   .1.3.6.1.2.1.2.2.1.8 != 2");
    parse_monitor("monitor", "-r 60 -S -e _linkDown \"linkDown\" .1.3.6.1.2.1.2.2.1.8 == 2");
}

// ---- persistent lines ----

// The row a stored line names, created when it is missing.
mteTrigger *stored_row(char **cp) {
    return varlune::mte::stored_row(cp, find_or_create, "failed to create mteTrigger entry");
}

void restore_active(mteTrigger *t, bool active) {
    varlune::mte::restore_active(t, MTE_TRIGGER_FLAG_ACTIVE, active, awaiting_session());
}

void fix_disc_marker(mteTrigger *t) {
    if (!mte_is_sysuptime(t->discontinuity_id, t->discontinuity_id_len))
        t->flags &= ~uint32_t{MTE_TRIGGER_FLAG_SYSUPT};
}

void parse_mteTTable(const char *, char *line) noexcept {
    char *cp = line;
    mteTrigger *t = stored_row(&cp);
    if (t == nullptr)
        return;
    uint32_t flags = 0;
    cp = read_text(cp, t->comment, sizeof t->comment);
    cp = read_objid(cp, t->value_id, &t->value_id_len);
    cp = read_text(cp, t->target_tag, sizeof t->target_tag);
    cp = read_text(cp, t->context_name, sizeof t->context_name);
    cp = read_uint(cp, &t->frequency);
    cp = read_text(cp, t->objects_owner, sizeof t->objects_owner);
    cp = read_text(cp, t->objects_name, sizeof t->objects_name);
    read_uint(cp, &flags);
    t->flags |= flags & 0x306 & ~uint32_t{MTE_TRIGGER_FLAG_ACTIVE};
    t->flags |= MTE_TRIGGER_FLAG_VALID;
    restore_active(t, (flags & MTE_TRIGGER_FLAG_ACTIVE) != 0);
    to_start().insert(t);
}

void parse_mteTSession(const char *, char *line) noexcept {
    read_session_line<mteTrigger>(line, trigger_table_data, MTE_TRIGGER_FLAG_ACTIVE,
                                  awaiting_session(), "no mteTrigger row for this session",
                                  "bad mteTrigger session");
}

void parse_mteTDTable(const char *, char *line) noexcept {
    char *cp = line;
    mteTrigger *t = stored_row(&cp);
    if (t == nullptr)
        return;
    uint32_t wild = 0;
    uint32_t type = MTE_DELTAD_TTICKS;
    cp = read_objid(cp, t->discontinuity_id, &t->discontinuity_id_len);
    cp = read_uint(cp, &wild);
    read_uint(cp, &type);
    t->discontinuity_id_type = static_cast<int32_t>(type);
    t->flags |= MTE_TRIGGER_FLAG_DELTA | (wild & MTE_TRIGGER_FLAG_DWILD) | MTE_TRIGGER_FLAG_VALID;
    fix_disc_marker(t);
}

void parse_mteTExTable(const char *, char *line) noexcept {
    char *cp = line;
    mteTrigger *t = stored_row(&cp);
    if (t == nullptr)
        return;
    uint32_t combined = 0;
    cp = read_uint(cp, &combined);
    cp = read_text(cp, t->exist_objects_owner, sizeof t->exist_objects_owner);
    cp = read_text(cp, t->exist_objects_name, sizeof t->exist_objects_name);
    cp = read_text(cp, t->exist_event_owner, sizeof t->exist_event_owner);
    read_text(cp, t->exist_event_name, sizeof t->exist_event_name);
    t->exist_startup = static_cast<uint8_t>(combined & 0xFF);
    t->exist_test = static_cast<uint8_t>((combined >> 8) & 0xFF);
    t->test |= MTE_TRIGGER_EXISTENCE;
    t->flags |= MTE_TRIGGER_FLAG_VALID;
}

void parse_mteTBlTable(const char *, char *line) noexcept {
    char *cp = line;
    mteTrigger *t = stored_row(&cp);
    if (t == nullptr)
        return;
    uint32_t value = 0;
    cp = read_uint(cp, &value);
    cp = read_int(cp, &t->bool_value);
    cp = read_text(cp, t->bool_objects_owner, sizeof t->bool_objects_owner);
    cp = read_text(cp, t->bool_objects_name, sizeof t->bool_objects_name);
    cp = read_text(cp, t->bool_event_owner, sizeof t->bool_event_owner);
    read_text(cp, t->bool_event_name, sizeof t->bool_event_name);
    t->bool_comparison = static_cast<int32_t>(value & 0x0F);
    t->flags |= (value & MTE_TRIGGER_FLAG_BSTART) | MTE_TRIGGER_FLAG_VALID;
    t->test |= MTE_TRIGGER_BOOLEAN;
}

// The ten owner and name fields of the threshold events, in line order.
char *read_threshold_events(char *cp, mteTrigger *t) {
    char *fields[] = {t->thresh_rise_event_owner,  t->thresh_rise_event_name,
                      t->thresh_fall_event_owner,  t->thresh_fall_event_name,
                      t->thresh_drise_event_owner, t->thresh_drise_event_name,
                      t->thresh_dfall_event_owner, t->thresh_dfall_event_name};
    cp = read_text(cp, t->thresh_objects_owner, sizeof t->thresh_objects_owner);
    cp = read_text(cp, t->thresh_objects_name, sizeof t->thresh_objects_name);
    for (char *f : fields)
        cp = read_text(cp, f, MTE_STR1_LEN + 1);
    return cp;
}

void parse_mteTThTable(const char *, char *line) noexcept {
    char *cp = line;
    mteTrigger *t = stored_row(&cp);
    if (t == nullptr)
        return;
    uint32_t startup = MTE_THRESH_START_RISEFALL;
    cp = read_uint(cp, &startup);
    t->thresh_startup = static_cast<int32_t>(startup);
    cp = read_int(cp, &t->thresh_rising);
    cp = read_int(cp, &t->thresh_falling);
    cp = read_int(cp, &t->thresh_delta_rising);
    cp = read_int(cp, &t->thresh_delta_falling);
    read_threshold_events(cp, t);
    t->test |= MTE_TRIGGER_THRESHOLD;
    t->flags |= MTE_TRIGGER_FLAG_VALID;
}

// The older single line of a stored trigger.
void parse_mteTriggerTable(const char *, char *line) noexcept {
    char *cp = line;
    mteTrigger *t = stored_row(&cp);
    if (t == nullptr)
        return;
    char byte[2] = "";
    uint32_t u = 0;
    cp = read_text(cp, t->comment, sizeof t->comment);
    cp = read_text(cp, byte, sizeof byte);
    t->test = static_cast<uint8_t>(byte[0]);
    cp = read_uint(cp, &u);
    if (u == 2)
        t->flags |= MTE_TRIGGER_FLAG_DELTA;
    cp = read_objid(cp, t->value_id, &t->value_id_len);
    u = 0;
    cp = read_uint(cp, &u);
    if (u == 1)
        t->flags |= MTE_TRIGGER_FLAG_VWILD;
    cp = read_text(cp, t->target_tag, sizeof t->target_tag);
    cp = read_text(cp, t->context_name, sizeof t->context_name);
    u = 0;
    cp = read_uint(cp, &u);
    if (u == 1)
        t->flags |= MTE_TRIGGER_FLAG_CWILD;
    cp = read_uint(cp, &t->frequency);
    cp = read_text(cp, t->objects_owner, sizeof t->objects_owner);
    cp = read_text(cp, t->objects_name, sizeof t->objects_name);
    u = 0;
    cp = read_uint(cp, &u);
    if (u == 1)
        t->flags |= MTE_TRIGGER_FLAG_ENABLED;
    uint32_t status = 0;
    cp = read_uint(cp, &status);
    cp = read_objid(cp, t->discontinuity_id, &t->discontinuity_id_len);
    u = 0;
    cp = read_uint(cp, &u);
    if (u == 1)
        t->flags |= MTE_TRIGGER_FLAG_DWILD;
    u = MTE_DELTAD_TTICKS;
    cp = read_uint(cp, &u);
    t->discontinuity_id_type = static_cast<int32_t>(u);
    byte[0] = static_cast<char>(t->exist_test);
    cp = read_text(cp, byte, sizeof byte);
    t->exist_test = static_cast<uint8_t>(byte[0]);
    byte[0] = static_cast<char>(t->exist_startup);
    cp = read_text(cp, byte, sizeof byte);
    t->exist_startup = static_cast<uint8_t>(byte[0]);
    cp = read_text(cp, t->exist_objects_owner, sizeof t->exist_objects_owner);
    cp = read_text(cp, t->exist_objects_name, sizeof t->exist_objects_name);
    cp = read_text(cp, t->exist_event_owner, sizeof t->exist_event_owner);
    cp = read_text(cp, t->exist_event_name, sizeof t->exist_event_name);
    u = static_cast<uint32_t>(t->bool_comparison);
    cp = read_uint(cp, &u);
    t->bool_comparison = static_cast<int32_t>(u);
    cp = read_int(cp, &t->bool_value);
    u = 0;
    cp = read_uint(cp, &u);
    if (u == 1)
        t->flags |= MTE_TRIGGER_FLAG_BSTART;
    else
        t->flags &= ~uint32_t{MTE_TRIGGER_FLAG_BSTART};
    cp = read_text(cp, t->bool_objects_owner, sizeof t->bool_objects_owner);
    cp = read_text(cp, t->bool_objects_name, sizeof t->bool_objects_name);
    cp = read_text(cp, t->bool_event_owner, sizeof t->bool_event_owner);
    cp = read_text(cp, t->bool_event_name, sizeof t->bool_event_name);
    u = static_cast<uint32_t>(t->thresh_startup);
    cp = read_uint(cp, &u);
    t->thresh_startup = static_cast<int32_t>(u);
    cp = read_int(cp, &t->thresh_rising);
    cp = read_int(cp, &t->thresh_falling);
    cp = read_int(cp, &t->thresh_delta_rising);
    cp = read_int(cp, &t->thresh_delta_falling);
    read_threshold_events(cp, t);
    fix_disc_marker(t);
    t->flags |= MTE_TRIGGER_FLAG_VALID;
    restore_active(t, status == 1);
    to_start().insert(t);
}

void store_trigger(const mteTrigger *t) {
    StoreLine("_mteTTable")
        .text(t->owner)
        .text(t->name)
        .text(t->comment)
        .objid(t->value_id, t->value_id_len)
        .text(t->target_tag)
        .text(t->context_name)
        .uint(t->frequency)
        .text(t->objects_owner)
        .text(t->objects_name)
        .uint(t->flags & 0x306)
        .emit();
    store_session("_mteTSession", t->owner, t->name, t->session);
    if ((t->flags & MTE_TRIGGER_FLAG_DELTA) != 0)
        StoreLine("_mteTDTable")
            .text(t->owner)
            .text(t->name)
            .objid(t->discontinuity_id, t->discontinuity_id_len)
            .uint(t->flags & MTE_TRIGGER_FLAG_DWILD)
            .uint(static_cast<uint32_t>(t->discontinuity_id_type))
            .emit();
    if ((t->test & MTE_TRIGGER_EXISTENCE) != 0)
        StoreLine("_mteTExTable")
            .text(t->owner)
            .text(t->name)
            .uint(uint32_t{t->exist_test} * 256 + t->exist_startup)
            .text(t->exist_objects_owner)
            .text(t->exist_objects_name)
            .text(t->exist_event_owner)
            .text(t->exist_event_name)
            .emit();
    if ((t->test & MTE_TRIGGER_BOOLEAN) != 0)
        StoreLine("_mteTBlTable")
            .text(t->owner)
            .text(t->name)
            .uint(static_cast<uint32_t>(t->bool_comparison) | (t->flags & MTE_TRIGGER_FLAG_BSTART))
            .int32(t->bool_value)
            .text(t->bool_objects_owner)
            .text(t->bool_objects_name)
            .text(t->bool_event_owner)
            .text(t->bool_event_name)
            .emit();
    if ((t->test & MTE_TRIGGER_THRESHOLD) != 0)
        StoreLine("_mteTThTable")
            .text(t->owner)
            .text(t->name)
            .uint(static_cast<uint32_t>(t->thresh_startup))
            .int32(t->thresh_rising)
            .int32(t->thresh_falling)
            .int32(t->thresh_delta_rising)
            .int32(t->thresh_delta_falling)
            .text(t->thresh_objects_owner)
            .text(t->thresh_objects_name)
            .text(t->thresh_rise_event_owner)
            .text(t->thresh_rise_event_name)
            .text(t->thresh_fall_event_owner)
            .text(t->thresh_fall_event_name)
            .text(t->thresh_drise_event_owner)
            .text(t->thresh_drise_event_name)
            .text(t->thresh_dfall_event_owner)
            .text(t->thresh_dfall_event_name)
            .emit();
}

int store_triggers(int, int, void *, void *) noexcept {
    for (varlune_tdata_row *row = varlune_tdata_row_first(trigger_table_data); row != nullptr;
         row = varlune_tdata_row_next(trigger_table_data, row)) {
        const auto *t = static_cast<mteTrigger *>(row->data);
        if ((t->flags & MTE_TRIGGER_FLAG_FIXED) == 0)
            store_trigger(t);
    }
    return 0;
}

int start_triggers(int, int, void *, void *) noexcept {
    report_awaiting(awaiting_session(), "mteTriggerTable");
    // Only rows still in the table are started.
    for (varlune_tdata_row *row = varlune_tdata_row_first(trigger_table_data); row != nullptr;
         row = varlune_tdata_row_next(trigger_table_data, row)) {
        auto *t = static_cast<mteTrigger *>(row->data);
        if (to_start().count(t) == 0)
            continue;
        if (t->session != varlune_query_get_default_session_unchecked())
            fix_session_engine_id(t->session);
        mte_trigger_schedule(t);
    }
    to_start().clear();
    return 0;
}

// Every trigger goes before the files are read again: the monitor lines
// make theirs anew, stored ones come back from their lines.
int drop_triggers(int, int, void *, void *) noexcept {
    store_before_reread();
    to_start().clear();
    awaiting_session().clear();
    while (varlune_tdata_row *row = varlune_tdata_row_first(trigger_table_data))
        mte_trigger_delete(row);
    return 0;
}

} // namespace

extern "C" void init_mteTriggerConf(void) noexcept {
    mte_trigger_container_init();
    orvand_register_const_config_handler("monitor", parse_monitor, nullptr,
                                         "triggername [-I] [-i OID | -o OID]* [-e event] "
                                         "expression ");
    orvand_register_const_config_handler("defaultMonitors", parse_default_monitors, nullptr,
                                         "yes|no");
    orvand_register_const_config_handler("linkUpDownNotifications", parse_link_monitors, nullptr,
                                         "yes|no");
    orvand_register_config_handler("_mteTTable", parse_mteTTable, nullptr, nullptr);
    orvand_register_config_handler("_mteTSession", parse_mteTSession, nullptr, nullptr);
    orvand_register_config_handler("_mteTDTable", parse_mteTDTable, nullptr, nullptr);
    orvand_register_config_handler("_mteTExTable", parse_mteTExTable, nullptr, nullptr);
    orvand_register_config_handler("_mteTBlTable", parse_mteTBlTable, nullptr, nullptr);
    orvand_register_config_handler("_mteTThTable", parse_mteTThTable, nullptr, nullptr);
    orvand_register_config_handler("mteTriggerTable", parse_mteTriggerTable, nullptr, nullptr);
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_STORE_DATA, store_triggers,
                           nullptr);
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_POST_READ_CONFIG, start_triggers,
                           nullptr);
    snmp_register_callback(SNMP_CALLBACK_APPLICATION, SNMPD_CALLBACK_PRE_UPDATE_CONFIG,
                           drop_triggers, nullptr);
}
