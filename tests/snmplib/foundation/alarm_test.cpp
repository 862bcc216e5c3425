// Alarms on a clock the tests move by hand: nothing here sleeps.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include <varlune/snmp_alarm.h>

#include "foundation/snmp_alarm_internal.h"

namespace {

timeval fake_now{};

void fake_clock(timeval *now) {
    *now = fake_now;
}

void advance(long seconds, long usec = 0) {
    fake_now.tv_usec += usec;
    fake_now.tv_sec += seconds + fake_now.tv_usec / 1000000;
    fake_now.tv_usec %= 1000000;
}

timeval at(long seconds, long usec = 0) {
    timeval t{};
    t.tv_sec = seconds;
    t.tv_usec = usec;
    return t;
}

// What the callbacks saw: the id they were called with and the clock then.
struct Fired {
    uint32_t id;
    long sec;
    long usec;
};
std::vector<Fired> fired;

void record(uint32_t id, void *) {
    fired.push_back({id, fake_now.tv_sec, fake_now.tv_usec});
}

std::vector<uint32_t> fired_ids() {
    std::vector<uint32_t> ids;
    for (const Fired &f : fired)
        ids.push_back(f.id);
    return ids;
}

class AlarmTest : public ::testing::Test {
  protected:
    void SetUp() override {
        snmp_alarm_clear_all();
        fired.clear();
        fake_now = at(1000);
        varlune_alarm_set_clock(fake_clock);
    }
    void TearDown() override {
        snmp_alarm_clear_all();
        varlune_alarm_set_clock(nullptr);
    }
};

TEST_F(AlarmTest, AlarmsFireInDueOrderAndOneShotsGoAway) {
    uint32_t late = snmp_alarm_register(30, 0, record, nullptr);
    uint32_t first = snmp_alarm_register(10, 0, record, nullptr);
    uint32_t middle = snmp_alarm_register(20, 0, record, nullptr);
    uint32_t twin = snmp_alarm_register(10, 0, record, nullptr); // same tick as first

    advance(9, 999999);
    run_alarms();
    EXPECT_TRUE(fired.empty());

    advance(0, 1); // due exactly now counts as due
    run_alarms();
    EXPECT_EQ(fired_ids(), (std::vector<uint32_t>{first, twin}));

    advance(25);
    run_alarms(); // overdue alarms all run, earliest first
    EXPECT_EQ(fired_ids(), (std::vector<uint32_t>{first, twin, middle, late}));
    for (uint32_t id : {late, first, middle, twin})
        EXPECT_EQ(sa_find_specific(id), nullptr);
    timeval due{};
    EXPECT_EQ(snmp_alarm_next_due_time(&due, &fake_now), 0u);
}

TEST_F(AlarmTest, IdsCountUpAndAreNeverReused) {
    uint32_t a = snmp_alarm_register(5, 0, record, nullptr);
    uint32_t b = snmp_alarm_register(5, 0, record, nullptr);
    EXPECT_EQ(b, a + 1);
    snmp_alarm_unregister(b);
    EXPECT_EQ(sa_find_specific(b), nullptr);
    snmp_alarm_unregister(b); // unknown ids are not an error
    EXPECT_EQ(snmp_alarm_register(5, 0, record, nullptr), b + 1);
    snmp_alarm_clear_all();
    EXPECT_EQ(sa_find_specific(a), nullptr);
    EXPECT_EQ(snmp_alarm_register(5, 0, record, nullptr), b + 2);
}

TEST_F(AlarmTest, RecordHoldsTheRegistration) {
    int arg = 0;
    uint32_t id = snmp_alarm_register(7, SA_FLAG_REPEAT, record, &arg);
    snmp_alarm *a = sa_find_specific(id);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->interval.tv_sec, 7);
    EXPECT_EQ(a->interval.tv_usec, 0);
    EXPECT_EQ(a->flags, SA_FLAG_REPEAT);
    EXPECT_EQ(a->id, id);
    EXPECT_EQ(a->t_lastM.tv_sec, 1000);
    EXPECT_EQ(a->t_nextM.tv_sec, 1007);
    EXPECT_EQ(a->client_arg, &arg);
    EXPECT_EQ(a->callback, record);
}

// A repeating alarm is next due one interval after its run began, however
// long the callback took and however late the run came.
TEST_F(AlarmTest, RepeatingAlarmCountsFromTheStartOfItsRun) {
    uint32_t id = snmp_alarm_register(
        10, SA_FLAG_REPEAT,
        [](uint32_t reg, void *arg) {
            record(reg, arg);
            advance(3); // a slow callback
        },
        nullptr);
    timeval due{};

    advance(10);
    run_alarms();
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].sec, 1010);
    EXPECT_EQ(snmp_alarm_next_due_time(&due, &fake_now), id);
    EXPECT_EQ(due.tv_sec, 1020);
    EXPECT_EQ(fake_now.tv_sec, 1013);

    advance(6, 999999);
    run_alarms();
    EXPECT_EQ(fired.size(), 1u);

    advance(5, 1); // at 1025, five seconds late
    run_alarms();
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(snmp_alarm_next_due_time(&due, &fake_now), id);
    EXPECT_EQ(due.tv_sec, 1035);
    EXPECT_EQ(due.tv_usec, 0);
}

TEST_F(AlarmTest, ZeroIntervalIsOneMicrosecond) {
    uint32_t id = snmp_alarm_register(0, SA_FLAG_REPEAT, record, nullptr);
    snmp_alarm *a = sa_find_specific(id);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->interval.tv_sec, 0);
    EXPECT_EQ(a->interval.tv_usec, 1);
    run_alarms(); // the clock has not moved: not yet due
    EXPECT_TRUE(fired.empty());
    advance(0, 1);
    run_alarms();
    EXPECT_EQ(fired.size(), 1u); // once: it is next due a microsecond after this run
    timeval due{};
    EXPECT_EQ(snmp_alarm_next_due_time(&due, &fake_now), id);
    EXPECT_EQ(due.tv_sec, 1000);
    EXPECT_EQ(due.tv_usec, 2);

    advance(0, 999999); // the microseconds carry into the seconds
    run_alarms();
    EXPECT_EQ(snmp_alarm_next_due_time(&due, &fake_now), id);
    EXPECT_EQ(due.tv_sec, 1001);
    EXPECT_EQ(due.tv_usec, 1);
}

uint32_t self_id = 0;

TEST_F(AlarmTest, CallbackMayUnregisterItselfAndOthersStillRun) {
    self_id = snmp_alarm_register(
        5, SA_FLAG_REPEAT,
        [](uint32_t reg, void *arg) {
            record(reg, arg);
            snmp_alarm_unregister(self_id);
        },
        nullptr);
    uint32_t other = snmp_alarm_register(5, 0, record, nullptr);
    advance(5);
    run_alarms();
    EXPECT_EQ(fired_ids(), (std::vector<uint32_t>{self_id, other}));
    EXPECT_EQ(sa_find_specific(self_id), nullptr);
    advance(100);
    run_alarms();
    EXPECT_EQ(fired.size(), 2u);
}

TEST_F(AlarmTest, AlarmRegisteredByACallbackRunsInTheSameCall) {
    uint32_t outer = snmp_alarm_register(
        1, 0,
        [](uint32_t reg, void *arg) {
            record(reg, arg);
            snmp_alarm_register(0, 0, record, nullptr);
            advance(0, 1); // the clock moves while the callback runs
        },
        nullptr);
    advance(1);
    run_alarms();
    EXPECT_EQ(fired_ids(), (std::vector<uint32_t>{outer, outer + 1}));
    timeval due{};
    EXPECT_EQ(snmp_alarm_next_due_time(&due, &fake_now), 0u);
}

TEST_F(AlarmTest, ARunningAlarmIsNotRunAgainFromItsOwnCallback) {
    snmp_alarm_register(
        2, SA_FLAG_REPEAT,
        [](uint32_t reg, void *arg) {
            record(reg, arg);
            timeval due{};
            // While running, it is not the pending alarm, and not run again.
            EXPECT_EQ(snmp_alarm_next_due_time(&due, &fake_now), 0u);
            run_alarms();
        },
        nullptr);
    advance(2);
    run_alarms();
    EXPECT_EQ(fired.size(), 1u);
}

TEST_F(AlarmTest, NextDueTimeIsWhatSelectMustWait) {
    timeval due = at(77, 77);
    EXPECT_EQ(snmp_alarm_next_due_time(&due, &fake_now), 0u);
    EXPECT_EQ(due.tv_sec, 77); // untouched when nothing is pending
    EXPECT_EQ(due.tv_usec, 77);

    snmp_alarm_register(40, 0, record, nullptr);
    advance(0, 250000);
    uint32_t soon = snmp_alarm_register(15, 0, record, nullptr);
    snmp_alarm_register(20, 0, record, nullptr);
    EXPECT_EQ(snmp_alarm_next_due_time(&due, &fake_now), soon);
    EXPECT_EQ(due.tv_sec, 1015);
    EXPECT_EQ(due.tv_usec, 250000);

    // Overdue by five seconds: due now, not in the past.
    timeval later = at(1020, 250000);
    EXPECT_EQ(snmp_alarm_next_due_time(&due, &later), soon);
    EXPECT_EQ(due.tv_sec, 1020);
    EXPECT_EQ(due.tv_usec, 250000);
    EXPECT_TRUE(fired.empty()); // asking runs nothing
}

TEST_F(AlarmTest, ResetRestartsTheIntervalFromNow) {
    uint32_t id = snmp_alarm_register(60, SA_FLAG_REPEAT, record, nullptr);
    advance(30);
    EXPECT_EQ(snmp_alarm_reset(id), 0);
    timeval due{};
    EXPECT_EQ(snmp_alarm_next_due_time(&due, &fake_now), id);
    EXPECT_EQ(due.tv_sec, 1090);
    advance(59);
    run_alarms();
    EXPECT_TRUE(fired.empty());
    advance(1);
    run_alarms();
    EXPECT_EQ(fired.size(), 1u);
    EXPECT_EQ(snmp_alarm_reset(id + 1000), -1);
}

// Intervals of 2^31 seconds and more do not fit the signed seconds: they are
// cut to the longest interval instead of turning negative and firing at once.
TEST_F(AlarmTest, HugeIntervalsAreClampedNotNegative) {
    const uint32_t cases[] = {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
    for (uint32_t when : cases) {
        SCOPED_TRACE(when);
        snmp_alarm_clear_all();
        fired.clear();
        fake_now = at(1000);
        uint32_t id = snmp_alarm_register(when, SA_FLAG_REPEAT, record, nullptr);
        snmp_alarm *a = sa_find_specific(id);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->interval.tv_sec, INT32_MAX);
        EXPECT_GT(a->t_nextM.tv_sec, 1000);
        advance(365L * 24 * 3600);
        run_alarms();
        EXPECT_TRUE(fired.empty());
        timeval due{};
        EXPECT_EQ(snmp_alarm_next_due_time(&due, &fake_now), id);
        EXPECT_GT(due.tv_sec, fake_now.tv_sec);
    }
    // Near the end of the signed range the due time stops at its largest value.
    snmp_alarm_clear_all();
    fake_now = at(INT32_MAX - 10);
    uint32_t id = snmp_alarm_register(3600, 0, record, nullptr);
    EXPECT_EQ(sa_find_specific(id)->t_nextM.tv_sec, INT32_MAX);
    run_alarms();
    EXPECT_TRUE(fired.empty());
}

TEST_F(AlarmTest, NextDueTimeWithoutAnOutTimeStillGivesTheId) {
    uint32_t id = snmp_alarm_register(3, 0, record, nullptr);
    EXPECT_EQ(snmp_alarm_next_due_time(nullptr, &fake_now), id); // logged, not written
    timeval due{};
    EXPECT_EQ(snmp_alarm_next_due_time(&due, nullptr), id); // reads the clock itself
    EXPECT_EQ(due.tv_sec, 1003);
}

} // namespace
