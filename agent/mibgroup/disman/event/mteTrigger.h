// Event MIB triggers: what to sample, how often, which tests apply and which
// events they fire. Each record is the data of a row of "mteTriggerTable".
#pragma once

#include <cstddef>
#include <cstdint>

#include <varlune/agent/table_tdata.h>
#include <varlune/session.h>
#include <varlune/pdu.h>

#define MTE_STR1_LEN 32  // owner and name texts
#define MTE_STR2_LEN 255 // comment, tag and context texts
#define MTE_MAX_OID_LEN 128

// sysUpTime.0: what dates a delta sample, and the default discontinuity
// marker.
inline constexpr oid mte_sysuptime_oid[] = {1, 3, 6, 1, 2, 1, 1, 3, 0};
inline constexpr size_t mte_sysuptime_len = sizeof mte_sysuptime_oid / sizeof mte_sysuptime_oid[0];
bool mte_is_sysuptime(const oid *name, size_t len);

// mteTriggerTest and the existence test/startup bits
#define MTE_TRIGGER_EXISTENCE 0x80
#define MTE_TRIGGER_BOOLEAN 0x40
#define MTE_TRIGGER_THRESHOLD 0x20
#define MTE_EXIST_PRESENT 0x80
#define MTE_EXIST_ABSENT 0x40
#define MTE_EXIST_CHANGED 0x20

// mteTriggerBooleanComparison
#define MTE_BOOL_UNEQUAL 1
#define MTE_BOOL_EQUAL 2
#define MTE_BOOL_LESS 3
#define MTE_BOOL_LESSEQUAL 4
#define MTE_BOOL_GREATER 5
#define MTE_BOOL_GREATEREQUAL 6

// mteTriggerThresholdStartup
#define MTE_THRESH_START_RISE 1
#define MTE_THRESH_START_FALL 2
#define MTE_THRESH_START_RISEFALL 3

// mteTriggerDeltaDiscontinuityIDType
#define MTE_DELTAD_TTICKS 1
#define MTE_DELTAD_TSTAMP 2
#define MTE_DELTAD_DATETIME 3

// flags
#define MTE_TRIGGER_FLAG_DELTA 0x01
#define MTE_TRIGGER_FLAG_VWILD 0x02
#define MTE_TRIGGER_FLAG_CWILD 0x04
#define MTE_TRIGGER_FLAG_DWILD 0x08
#define MTE_TRIGGER_FLAG_SYSUPT 0x10
#define MTE_TRIGGER_FLAG_BSTART 0x20
#define MTE_TRIGGER_FLAG_ENABLED 0x100
#define MTE_TRIGGER_FLAG_ACTIVE 0x200
#define MTE_TRIGGER_FLAG_FIXED 0x400
#define MTE_TRIGGER_FLAG_VALID 0x800

struct mteTrigger {
    char owner[MTE_STR1_LEN + 1];
    char name[MTE_STR1_LEN + 1];
    char comment[MTE_STR2_LEN + 1];
    uint8_t test;
    oid value_id[MTE_MAX_OID_LEN];
    size_t value_id_len;
    char target_tag[MTE_STR2_LEN + 1];
    char context_name[MTE_STR2_LEN + 1];
    uint32_t frequency;
    char objects_owner[MTE_STR1_LEN + 1];
    char objects_name[MTE_STR1_LEN + 1];
    varlune_session *session; // internal query session; null: the default one
    uint32_t flags;

    // delta sampling
    oid discontinuity_id[MTE_MAX_OID_LEN];
    size_t discontinuity_id_len;
    int32_t discontinuity_id_type;

    // existence test
    uint8_t exist_test;
    uint8_t exist_startup;
    char exist_objects_owner[MTE_STR1_LEN + 1];
    char exist_objects_name[MTE_STR1_LEN + 1];
    char exist_event_owner[MTE_STR1_LEN + 1];
    char exist_event_name[MTE_STR1_LEN + 1];

    // boolean test
    int32_t bool_comparison;
    int32_t bool_value;
    char bool_objects_owner[MTE_STR1_LEN + 1];
    char bool_objects_name[MTE_STR1_LEN + 1];
    char bool_event_owner[MTE_STR1_LEN + 1];
    char bool_event_name[MTE_STR1_LEN + 1];

    // threshold test
    int32_t thresh_startup;
    int32_t thresh_rising;
    int32_t thresh_falling;
    int32_t thresh_delta_rising;
    int32_t thresh_delta_falling;
    char thresh_objects_owner[MTE_STR1_LEN + 1];
    char thresh_objects_name[MTE_STR1_LEN + 1];
    char thresh_rise_event_owner[MTE_STR1_LEN + 1];
    char thresh_rise_event_name[MTE_STR1_LEN + 1];
    char thresh_fall_event_owner[MTE_STR1_LEN + 1];
    char thresh_fall_event_name[MTE_STR1_LEN + 1];
    char thresh_drise_event_owner[MTE_STR1_LEN + 1];
    char thresh_drise_event_name[MTE_STR1_LEN + 1];
    char thresh_dfall_event_owner[MTE_STR1_LEN + 1];
    char thresh_dfall_event_name[MTE_STR1_LEN + 1];

    // run-time state
    uint32_t alarm;         // repeating sampling alarm, 0 when none
    int32_t last_sysuptime; // sysUpTime.0 at the last delta sample
    varlune_varbind *old_results;
    varlune_varbind *old_deltaDs;

    // the test now firing: its payload set (two of the fields above) and
    // the sample, or placeholder, it fired on
    char *firing_objects_owner;
    char *firing_objects_name;
    varlune_varbind *fired_instance;
};

void mte_trigger_container_init(void);
varlune_tdata_row *mte_trigger_new(const char *owner, const char *name, int fixed);
void mte_trigger_delete(varlune_tdata_row *row);
void mte_trigger_schedule(mteTrigger *trigger);
void mte_trigger_unschedule(mteTrigger *trigger);
void mte_trigger_report_failure(const char *text);
// The sampling alarm's callback; clientarg is the trigger.
void mte_trigger_run(uint32_t reg, void *clientarg);

// The container, once mte_trigger_container_init has made it.
extern varlune_tdata *trigger_table_data;
