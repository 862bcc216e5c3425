// The event MIB's rows as the configuration lines build them, and stored
// rows written and read back, inspected in the tables themselves.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <varlune/agent/agent.h>
#include <varlune/default_store.h>
#include <varlune/snmp_api.h>

#include "mibgroup/disman/event/mteEvent.h"
#include "mibgroup/disman/event/mteObjects.h"
#include "mibgroup/disman/event/mteTrigger.h"
#include "mibgroup/mib_module_inits.h"
#include "mibgroup/utilities/iquery.h"
#include "test_support.h"

namespace {

// Names both files the tests exchange with the library: the directives in dir_ and the stored rows
// under persist_, each called mtetest.conf.
constexpr const char *kApp = "mtetest";
// Owner under which the rows built from directives are looked up. It is a fixed string and not the
// name of the file the lines were read from, which is mtetest.conf.
constexpr const char *kConf = "orvand.conf";
const std::vector<oid> kSysUpTime = {1, 3, 6, 1, 2, 1, 1, 3, 0};

// Turns a counted array into a vector, so that one EXPECT_EQ compares length and sub-identifiers
// together and prints both sides when they differ.
std::vector<oid> oids(const oid *o, size_t len) {
    return std::vector<oid>(o, o + len);
}

// Each test calls start() with its directives, then inspects the table rows directly through
// trigger(), event() and objects(). The member order matters: persist_ is built from dir_, search_
// from both, and the environment settings from these strings. TearDown runs before any member is
// destroyed, so the shut-down still finds its directory and environment.
class MteConfig : public ::testing::Test {
  protected:
    vltest::TempDir dir_;
    std::string persist_ = dir_.path() + "/persist";
    std::string search_ = dir_.path() + ";" + persist_;
    vltest::ScopedEnv confpath_{"SNMPCONFPATH", search_.c_str()};
    vltest::ScopedEnv persistdir_{"SNMP_PERSISTENT_DIR", persist_.c_str()};
    vltest::ScopedEnv home_{"HOME", nullptr};
    vltest::ScopedEnv mibs_{"MIBS", ""};
    vltest::ScopedEnv mibdirs_{"MIBDIRS", ""};
    std::string log_;
    // True between start() and stop(). It lets a test call stop() itself and still have TearDown
    // call it again without a second shut-down.
    bool started_ = false;

    // May run several times in one test, provided stop() comes between; the mkdir then merely
    // finds its directory present. The modules are initialised before init_snmp because that call
    // reads the configuration, and a directive can be handled only once its module has registered
    // it.
    void start(const std::string &conf) {
        ::mkdir(persist_.c_str(), 0700);
        dir_.write(std::string(kApp) + ".conf", "agentSecName ev\n" + conf);
        init_agent(kApp);
        init_mteTrigger();
        init_mteTriggerConf();
        init_mteObjects();
        init_mteObjectsConf();
        init_mteEvent();
        init_mteEventConf();
        {
            // Standard error is captured only around init_snmp, so log_ holds what reading the
            // configuration reported. The text must be taken inside the block, while the capture
            // still exists, and each start replaces that of the one before.
            vltest::CaptureFd err(2);
            init_snmp(kApp);
            log_ = err.text();
        }
        started_ = true;
    }
    // The rows outlive the library in their containers: each test takes
    // every row it made away again.
    void stop() {
        if (!started_)
            return;
        // Takes the first row again and again instead of stepping through the table. The loop ends
        // only because mte_trigger_delete removes the row from the table as well as freeing its
        // record.
        while (varlune_tdata_row *row = varlune_tdata_row_first(trigger_table_data))
            mte_trigger_delete(row);
        for (varlune_tdata_row *row = varlune_tdata_row_first(event_table_data); row != nullptr;) {
            // The successor is fetched before the deletion, since the row can't be used to find it
            // afterwards.
            varlune_tdata_row *next = varlune_tdata_row_next(event_table_data, row);
            // Events owned by "_orvand" stay in the table. They are the ones a monitor line
            // without -e refers to, such as _mteTriggerFired, and no test made them.
            if (std::strcmp(static_cast<mteEvent *>(row->data)->owner, "_orvand") != 0)
                mte_event_delete(row);
            row = next;
        }
        for (varlune_tdata_row *row = varlune_tdata_row_first(objects_table_data);
             row != nullptr;) {
            varlune_tdata_row *next = varlune_tdata_row_next(objects_table_data, row);
            if (std::strcmp(static_cast<mteObject *>(row->data)->owner, "_orvand") != 0)
                mte_object_delete_row(row);
            row = next;
        }
        // Comes after the row deletions, which need the tables in working order. The library
        // shut-down writes the persistent file once more, so a test that wants the stored lines
        // must read them before stop().
        shutdown_agent_engine();
        snmp_shutdown(kApp);
        started_ = false;
    }
    void TearDown() override { stop(); }

    // Returns the table's own record, or null when no row has both this owner and this name. The
    // pointer dies with the row: look it up again after stop() or after anything that deletes
    // rows.
    static mteTrigger *trigger(const char *owner, const char *name) {
        for (varlune_tdata_row *row = varlune_tdata_row_first(trigger_table_data); row != nullptr;
             row = varlune_tdata_row_next(trigger_table_data, row)) {
            auto *t = static_cast<mteTrigger *>(row->data);
            if (std::strcmp(t->owner, owner) == 0 && std::strcmp(t->name, name) == 0)
                return t;
        }
        return nullptr;
    }
    // Works as trigger() does, on the event table, with the same limit on how long the pointer is
    // good.
    static mteEvent *event(const char *owner, const char *name) {
        for (varlune_tdata_row *row = varlune_tdata_row_first(event_table_data); row != nullptr;
             row = varlune_tdata_row_next(event_table_data, row)) {
            auto *e = static_cast<mteEvent *>(row->data);
            if (std::strcmp(e->owner, owner) == 0 && std::strcmp(e->name, name) == 0)
                return e;
        }
        return nullptr;
    }
    // (index, wildcarded) of the object set's rows, in order.
    static std::vector<std::pair<uint32_t, bool>> objects(const char *owner, const char *name) {
        std::vector<std::pair<uint32_t, bool>> found;
        for (varlune_tdata_row *row = varlune_tdata_row_first(objects_table_data); row != nullptr;
             row = varlune_tdata_row_next(objects_table_data, row)) {
            auto *o = static_cast<mteObject *>(row->data);
            // An object set is several rows with the same owner and name that differ in index, so
            // the scan goes on after a match where trigger() and event() return.
            if (std::strcmp(o->owner, owner) == 0 && std::strcmp(o->name, name) == 0)
                found.emplace_back(o->index, (o->flags & MTE_OBJECT_FLAG_WILD) != 0);
        }
        return found;
    }
    // Reads the persistent file as it is now. A file that can't be opened gives an empty string,
    // which makes the searches for expected lines fail but would satisfy the searches for absent
    // ones.
    std::string stored() const {
        std::ifstream in(persist_ + "/" + kApp + ".conf");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// The form of the line selects the test: a comparison and a number make a boolean test, a bare OID
// or != an existence test, two numbers a threshold test. The options before the name change the
// session, objects, event, frequency or wildcarding.
TEST_F(MteConfig, MonitorLinesBuildTheirTriggers) {
    start("monitor -r 30 -u alice t1 .1.3.6.1.2.1.2.2.1.14.1 > 100\n"
          "monitor t2 .1.3.6.1.2.1.25.4.2.1.2\n"
          "monitor t2c != .1.3.6.1.2.1.25.4.2.1.2\n"
          "monitor -S t2s .1.3.6.1.2.1.25.4.2.1.2\n"
          "monitor t3 .1.3.6.1.2.1.2.2.1.10 0 1000\n"
          "monitor t3b .1.3.6.1.2.1.2.2.1.10 1000\n"
          "monitor -i -o .1.3.6.1.2.1.1.5 t5 .1.3.6.1.2.1.1.3.0\n"
          "monitor -e myEvent t6 .1.3.6.1.2.1.1.3.0\n"
          "monitor -e _linkUp t6b .1.3.6.1.2.1.1.3.0\n"
          "monitor -r 0x3c abcdefghijklmnopqrstuvwxyz0123456789ABCD .1.3.6.1.2.1.1.3.0\n"
          "monitor both .1.3.6.1.2.1.1.3.0\n"
          "monitor both .1.3.6.1.2.1.1.3.0 < 5\n"
          "monitor -d .1.3.6.1.2.1.1.5.0 t10 .1.3.6.1.2.1.2.2.1.10 0 10\n");
    mteTrigger *t1 = trigger(kConf, "t1");
    ASSERT_NE(t1, nullptr) << log_;
    EXPECT_EQ(t1->test, MTE_TRIGGER_BOOLEAN);
    EXPECT_EQ(t1->bool_comparison, MTE_BOOL_GREATER);
    EXPECT_EQ(t1->bool_value, 100);
    EXPECT_EQ(t1->frequency, 30u);
    // The whole flag word is compared, so a stray extra bit fails here just as a missing one does.
    EXPECT_EQ(t1->flags, 0xF32u);
    ASSERT_NE(t1->session, nullptr);
    // With -u the trigger gets a session of its own for alice. The lines without it share the
    // default session, as the loop over exists checks.
    EXPECT_NE(t1->session, varlune_query_get_default_session_unchecked());
    EXPECT_EQ(std::string(t1->session->securityName, t1->session->securityNameLen), "alice");
    EXPECT_STREQ(t1->bool_event_owner, "_orvand");
    EXPECT_STREQ(t1->bool_event_name, "_mteTriggerFired");
    // No -o was given, so no object set is named.
    EXPECT_STREQ(t1->bool_objects_name, "");

    // A bare OID gives 0x80 for both masks. Adding -S changes only the startup mask, to 0xC0,
    // while != moves the test to 0x20. The line for t3b ends in a single number and is still an
    // existence test: a threshold needs two.
    struct Exist {
        const char *name;
        uint8_t test, startup;
    } exists[] = {
        {"t2", 0x80, 0x80}, {"t2c", 0x20, 0xC0}, {"t2s", 0x80, 0xC0}, {"t3b", 0x80, 0x80}};
    for (const auto &e : exists) {
        mteTrigger *t = trigger(kConf, e.name);
        ASSERT_NE(t, nullptr) << e.name;
        EXPECT_EQ(t->test, MTE_TRIGGER_EXISTENCE) << e.name;
        EXPECT_EQ(t->exist_test, e.test) << e.name;
        EXPECT_EQ(t->exist_startup, e.startup) << e.name;
        EXPECT_EQ(t->session, varlune_query_get_default_session_unchecked()) << e.name;
    }
    mteTrigger *t3 = trigger(kConf, "t3");
    ASSERT_NE(t3, nullptr);
    EXPECT_EQ(t3->test, MTE_TRIGGER_THRESHOLD);
    // The first number on the line is the falling threshold and the second the rising one: "0
    // 1000" gives 0 and 1000.
    EXPECT_EQ(t3->thresh_falling, 0);
    EXPECT_EQ(t3->thresh_rising, 1000);
    EXPECT_STREQ(t3->thresh_rise_event_name, "_mteTriggerRising");
    EXPECT_STREQ(t3->thresh_fall_event_name, "_mteTriggerFalling");
    // No delta thresholds given: no delta events.
    EXPECT_STREQ(t3->thresh_drise_event_name, "");

    mteTrigger *t5 = trigger(kConf, "t5");
    ASSERT_NE(t5, nullptr);
    EXPECT_EQ(t5->flags & MTE_TRIGGER_FLAG_VWILD, 0u);
    EXPECT_STREQ(t5->exist_objects_owner, kConf);
    // The set made by -o is named after the trigger with a prefix for the kind of test: _X for
    // existence, _T for threshold and _B for boolean. Here t5 gives _Xt5. The -i before -o makes
    // the monitored OID exact but leaves the object wildcarded.
    EXPECT_STREQ(t5->exist_objects_name, "_Xt5");
    EXPECT_EQ(objects(kConf, "_Xt5"), (std::vector<std::pair<uint32_t, bool>>{{1, true}}));

    ASSERT_NE(trigger(kConf, "t6"), nullptr);
    // No line defines myEvent, yet the trigger is built: the event is recorded by owner and name.
    // A plain name is taken to belong to the configuration's owner, one with a leading underscore,
    // like _linkUp, to "_orvand".
    EXPECT_STREQ(trigger(kConf, "t6")->exist_event_owner, kConf);
    EXPECT_STREQ(trigger(kConf, "t6")->exist_event_name, "myEvent");
    ASSERT_NE(trigger(kConf, "t6b"), nullptr);
    EXPECT_STREQ(trigger(kConf, "t6b")->exist_event_owner, "_orvand");

    // The 26 letters and the digits 0123 make the 30 bytes that are kept. The frequency on the
    // same line was given as 0x3c, which must be read as hexadecimal, 60.
    mteTrigger *cut = trigger(kConf, "abcdefghijklmnopqrstuvwxyz0123");
    ASSERT_NE(cut, nullptr) << "a 40-byte name is cut to 30";
    EXPECT_EQ(cut->frequency, 60u);

    // Two lines with one name share one row: the second adds its boolean test to the existence
    // test already there.
    mteTrigger *both = trigger(kConf, "both");
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(both->test, MTE_TRIGGER_EXISTENCE | MTE_TRIGGER_BOOLEAN);
    EXPECT_EQ(both->bool_comparison, MTE_BOOL_LESS);

    mteTrigger *t10 = trigger(kConf, "t10");
    ASSERT_NE(t10, nullptr);
    // Only three flags are looked at. SYSUPT must be clear because -d named another discontinuity
    // object than sysUpTime, and DWILD is set because no -I or -i made that object exact.
    EXPECT_EQ(t10->flags &
                  (MTE_TRIGGER_FLAG_DELTA | MTE_TRIGGER_FLAG_DWILD | MTE_TRIGGER_FLAG_SYSUPT),
              uint32_t{MTE_TRIGGER_FLAG_DELTA | MTE_TRIGGER_FLAG_DWILD});
    EXPECT_EQ(oids(t10->discontinuity_id, t10->discontinuity_id_len),
              (std::vector<oid>{1, 3, 6, 1, 2, 1, 1, 5, 0}));
}

// Each failing line breaks in a different place: an OID that can't be resolved, too many numbers
// together with -D, an unknown comparison, three numbers. The -o options matter, because their
// object rows must vanish along with the trigger.
TEST_F(MteConfig, FailingMonitorLinesLeaveNoRows) {
    start("monitor -o .1.3.6.1.2.1.1.5 f1 nosuch\n"
          "monitor -D -o .1.3.6.1.2.1.1.5 f2 .1.3.6.1.2.1.1.3.0 1 2 3 4\n"
          "monitor -o .1.3.6.1.2.1.1.5 f3 .1.3.6.1.2.1.1.3.0 ~ 5\n"
          "monitor f4 .1.3.6.1.2.1.1.3.0 0 10 1\n"
          "monitor keep .1.3.6.1.2.1.1.3.0\n"
          "monitor keep .1.3.6.1.2.1.1.3.0 0 nosuch 10\n"
          "defaultMonitors no\n");
    for (const char *name : {"f1", "f2", "f3", "f4"})
        EXPECT_EQ(trigger(kConf, name), nullptr) << name << "\n" << log_;
    // These are the set names the three lines would have used, with the prefix of the test each
    // was asking for.
    EXPECT_TRUE(objects(kConf, "_Xf1").empty());
    EXPECT_TRUE(objects(kConf, "_Tf2").empty());
    EXPECT_TRUE(objects(kConf, "_Bf3").empty());
    // A failing second test leaves the first one's trigger as it was.
    mteTrigger *keep = trigger(kConf, "keep");
    // The second keep line has a bad threshold. The row must survive with its existence test
    // alone, without a half-added threshold bit.
    ASSERT_NE(keep, nullptr);
    EXPECT_EQ(keep->test, MTE_TRIGGER_EXISTENCE);
    EXPECT_EQ(varlune_tdata_row_count(trigger_table_data), 1) << "defaultMonitors no adds none";
}

// One directive yields both monitors. They compare the interface status with 2, which is down:
// status 1 satisfies linkUp's "unequal 2" and status 2 satisfies linkDown's "equal 2". Any other
// status, such as 3, counts on the linkUp side.
TEST_F(MteConfig, LinkMonitorsTestTheOperationalStatus) {
    start("linkUpDownNotifications yes\n");
    struct {
        const char *name;
        int32_t comparison;
    } links[] = {{"linkUp", MTE_BOOL_UNEQUAL}, {"linkDown", MTE_BOOL_EQUAL}};
    for (const auto &l : links) {
        mteTrigger *t = trigger(kConf, l.name);
        ASSERT_NE(t, nullptr) << l.name << "\n" << log_;
        EXPECT_EQ(t->frequency, 60u);
        EXPECT_EQ(t->bool_comparison, l.comparison);
        EXPECT_EQ(t->bool_value, 2);
        EXPECT_EQ(t->flags & MTE_TRIGGER_FLAG_BSTART, 0u);
        EXPECT_STREQ(t->bool_event_owner, "_orvand");
        EXPECT_EQ(std::string(t->bool_event_name), std::string("_") + l.name);
    }
}

// A setEvent and a notificationEvent with one name join in one row, as s1 shows, while a second
// setEvent for that name is refused. The = before the value is optional, and the value may be
// hexadecimal.
TEST_F(MteConfig, EventDirectivesBuildTheirEvents) {
    start("notificationEvent e1 .1.3.6.1.6.3.1.1.5.3 .1.3.6.1.2.1.2.2.1.1 -i "
          ".1.3.6.1.2.1.2.2.1.2.1\n"
          "setEvent s1 -I .1.3.6.1.2.1.2.2.1.7.3 = 2\n"
          "setEvent s2 .1.3.6.1.2.1.2.2.1.7.3 2\n"
          "setEvent s1 .1.3.6.1.2.1.2.2.1.7.3 = 1\n"
          "notificationEvent s1 .1.3.6.1.6.3.1.1.5.4\n"
          "setEvent s3 .1.3.6.1.2.1.2.2.1.7.3 0x10\n"
          "notificationEvent abcdefghijklmnopqrstuvwxyz0123456789ABCD .1.3.6.1.6.3.1.1.5.4\n"
          "setEvent abcdefghijklmnopqrstuvwxyz0123456789ABCD .1.3.6.1.2.1.2.2.1.7.3 1\n");
    mteEvent *e1 = event(kConf, "e1");
    ASSERT_NE(e1, nullptr) << log_;
    EXPECT_EQ(e1->actions, MTE_EVENT_NOTIFICATION);
    EXPECT_EQ(e1->flags, 0x0Fu);
    EXPECT_STREQ(e1->notify_objects_owner, kConf);
    EXPECT_STREQ(e1->notify_objects_name, "_Ee1");
    // The -i applies to the object that follows it: the first object stays wildcarded, the second
    // is taken as an exact instance.
    EXPECT_EQ(objects(kConf, "_Ee1"),
              (std::vector<std::pair<uint32_t, bool>>{{1, true}, {2, false}}));

    mteEvent *s1 = event(kConf, "s1");
    mteEvent *s2 = event(kConf, "s2");
    ASSERT_NE(s1, nullptr);
    ASSERT_NE(s2, nullptr);
    // Had the refused line been applied, the value would be 1.
    EXPECT_EQ(s1->set_value, 2) << "the duplicate setEvent changed nothing";
    EXPECT_EQ(s2->set_value, 2);
    // Only the -I on the s1 line makes the difference: s2 names the same OID without it and is
    // wildcarded.
    EXPECT_EQ(s1->flags & MTE_SET_FLAG_OBJWILD, 0u);
    EXPECT_EQ(s2->flags & MTE_SET_FLAG_OBJWILD, uint32_t{MTE_SET_FLAG_OBJWILD});
    EXPECT_EQ(s1->actions, MTE_EVENT_SET | MTE_EVENT_NOTIFICATION);
    EXPECT_NE(log_.find("Error: error: duplicate event name"), std::string::npos) << log_;
    ASSERT_NE(event(kConf, "s3"), nullptr);
    EXPECT_EQ(event(kConf, "s3")->set_value, 16);
    // The 40-byte name appears in both directives but ends up as two rows, 26 letters plus 012 and
    // 26 letters plus 01234. The directives cut at different lengths, so names this long don't
    // join as s1 does.
    EXPECT_NE(event(kConf, "abcdefghijklmnopqrstuvwxyz012"), nullptr) << "29 bytes";
    EXPECT_NE(event(kConf, "abcdefghijklmnopqrstuvwxyz01234"), nullptr) << "31 bytes";
}

// Stored rows are written as their lines and come back from them; rows of
// the directives never are.
TEST_F(MteConfig, StoredRowsRoundTrip) {
    start("monitor mon .1.3.6.1.2.1.1.3.0\n"
          "notificationEvent nev .1.3.6.1.6.3.1.1.5.4 -i .1.3.6.1.2.1.1.5.0\n");
    auto *t = static_cast<mteTrigger *>(mte_trigger_new("bob", "db", 0)->data);
    // The bits are added to those mte_trigger_new has set. The defaults must survive, since the
    // flag word is compared whole after the reload.
    t->flags |= MTE_TRIGGER_FLAG_DELTA | MTE_TRIGGER_FLAG_ENABLED | MTE_TRIGGER_FLAG_ACTIVE |
                MTE_TRIGGER_FLAG_VALID;
    t->test = MTE_TRIGGER_BOOLEAN | MTE_TRIGGER_EXISTENCE;
    t->bool_comparison = MTE_BOOL_GREATER;
    t->exist_test = MTE_EXIST_PRESENT;
    t->exist_startup = MTE_EXIST_PRESENT | MTE_EXIST_ABSENT;
    // The session is what makes the store write a _mteTSession line, and without that line the
    // reloaded row could not go into service.
    t->session = iquery_open_user_session("bob");
    auto *e = static_cast<mteEvent *>(mte_event_new("bob", "se", 0)->data);
    e->actions = MTE_EVENT_SET | MTE_EVENT_NOTIFICATION;
    e->set_value = -1;
    // Assigned, not added, so whatever mte_event_new had set is replaced.
    e->flags = MTE_EVENT_FLAG_ENABLED | MTE_EVENT_FLAG_ACTIVE | MTE_EVENT_FLAG_VALID |
               MTE_SET_FLAG_OBJWILD;
    const oid fired[] = {1, 3, 6, 1, 2, 1, 88, 2, 0, 1};
    std::memcpy(e->notification, fired, sizeof fired);
    // Lengths of object identifiers count sub-identifiers, not bytes: 10 here, while the memcpy
    // above goes by sizeof.
    e->notification_len = 10;
    e->session = iquery_open_user_session("bob");
    snmp_store(kApp);
    const std::string lines = stored();
    for (const char *expected :
         {"_mteTTable \"bob\" \"db\" 0x .0.0 0x 0x 600 0x 0x 768",
          "_mteTSession \"bob\" \"db\" 3 3 2 \"bob\"",
          "_mteTDTable \"bob\" \"db\" .1.3.6.1.2.1.1.3.0 0 1",
          "_mteTExTable \"bob\" \"db\" 32960 0x 0x 0x 0x",
          "_mteTBlTable \"bob\" \"db\" 37 0 0x 0x 0x 0x", "_mteETable \"bob\" \"se\" 0x 3",
          "_mteENotTable \"bob\" \"se\" .1.3.6.1.2.1.88.2.0.1 0x 0x",
          "_mteESetTable \"bob\" \"se\" NULL -1 0x 0x 16"})
        EXPECT_NE(lines.find(std::string(expected) + "\n"), std::string::npos) << expected << "\n"
                                                                               << lines;
    EXPECT_EQ(lines.find("\"mon\""), std::string::npos) << lines;
    EXPECT_EQ(lines.find("\"nev\""), std::string::npos) << lines;
    // The directive nev made an object row through its -i option. It too belongs to the
    // configuration and must not be stored.
    EXPECT_EQ(lines.find("_mteOTable"), std::string::npos) << lines;

    // The shut-down stores again, without the rows this test takes away
    // first: the lines go back before the restart.
    stop();
    dir_.write("persist/" + std::string(kApp) + ".conf", lines);
    // No directives this time, so the bob rows can come only from the persistent file.
    start("");
    // The old t and e were freed by stop(). From here on only fresh lookups and the local array
    // fired may be used.
    mteTrigger *back = trigger("bob", "db");
    ASSERT_NE(back, nullptr) << log_;
    EXPECT_EQ(back->flags, 0xB31u) << "delta, enabled, active, valid and the defaults";
    EXPECT_EQ(back->test, MTE_TRIGGER_BOOLEAN | MTE_TRIGGER_EXISTENCE);
    EXPECT_EQ(back->bool_comparison, MTE_BOOL_GREATER);
    EXPECT_EQ(back->exist_test, MTE_EXIST_PRESENT);
    EXPECT_EQ(back->exist_startup, MTE_EXIST_PRESENT | MTE_EXIST_ABSENT);
    ASSERT_NE(back->session, nullptr);
    EXPECT_EQ(std::string(back->session->securityName, back->session->securityNameLen), "bob");
    EXPECT_STREQ(back->comment, "");
    mteEvent *se = event("bob", "se");
    ASSERT_NE(se, nullptr);
    EXPECT_EQ(se->set_value, -1);
    EXPECT_EQ(se->actions, MTE_EVENT_SET | MTE_EVENT_NOTIFICATION);
    // The 0x10 in this word is the 16 that ends the _mteESetTable line; the other bits return
    // through the rest of the event's lines.
    EXPECT_EQ(se->flags, 0x1Bu);
    EXPECT_EQ(oids(se->notification, se->notification_len), oids(fired, 10));
}

// A stored session line names its row and a principal that can be read:
// each failure is reported as the trigger's or the event's, and a row left
// without its principal stays out of service.
TEST_F(MteConfig, SessionLinesNeedTheirRowAndAPrincipal) {
    // The first two cases give a session without any row. The other two put the row's line first
    // and then spoil the session, one with a 9 where the good lines have 3, one with an empty
    // principal.
    struct Case {
        const char *lines;
        const char *error;
        const char *warning; // null: none
    } const cases[] = {
        {"_mteESession \"bob\" \"none\" 3 3 2 \"bob\"\n", "no mteEvent row for this session",
         nullptr},
        {"_mteTSession \"bob\" \"none\" 3 3 2 \"bob\"\n", "no mteTrigger row for this session",
         nullptr},
        {"_mteETable \"bob\" \"se\" 0x 3\n_mteESession \"bob\" \"se\" 9 3 2 \"bob\"\n",
         "bad mteEvent session", "mteEventTable row (bob, se) has no stored session"},
        {"_mteTTable \"bob\" \"st\" 0x .0.0 0x 0x 600 0x 0x 768\n"
         "_mteTSession \"bob\" \"st\" 3 3 2 \"\"\n",
         "bad mteTrigger session", "mteTriggerTable row (bob, st) has no stored session"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lines);
        ::mkdir(persist_.c_str(), 0700);
        // Written to the persistent directory, the place stored rows are read from, while
        // start("") leaves the ordinary configuration without directives.
        dir_.write("persist/" + std::string(kApp) + ".conf", c.lines);
        start("");
        EXPECT_NE(log_.find(std::string("Error: ") + c.error), std::string::npos) << log_;
        // The prefix of the expected error is skipped and the other three must be absent, so a
        // trigger's failure can't be reported as an event's. The warnings contain none of these
        // prefixes and don't disturb the check.
        for (const char *other :
             {"no mteEvent row", "no mteTrigger row", "bad mteEvent", "bad mteTrigger"})
            if (std::strncmp(c.error, other, std::strlen(other)) != 0) {
                EXPECT_EQ(log_.find(other), std::string::npos) << other << "\n" << log_;
            }
        if (c.warning != nullptr) {
            EXPECT_NE(log_.find(c.warning), std::string::npos) << log_;
            const mteEvent *e = event("bob", "se");
            const mteTrigger *t = trigger("bob", "st");
            // Just one of the two lookups succeeds in each warning case: the third stores event
            // se, the fourth trigger st. Without this line a missing row would pass unnoticed, as
            // both checks below are skipped on null.
            ASSERT_TRUE(e != nullptr || t != nullptr);
            if (e != nullptr) {
                EXPECT_EQ(e->flags & MTE_EVENT_FLAG_ACTIVE, 0u);
            }
            if (t != nullptr) {
                EXPECT_EQ(t->flags & MTE_TRIGGER_FLAG_ACTIVE, 0u);
            }
        }
        // The next case needs empty tables and a new start. If an ASSERT leaves the loop early,
        // TearDown does this instead.
        stop();
    }
}

// A set event whose SET destroys the event and the trigger that fired it
// (as a manager's rows may): the run ends on a trigger record that is
// freed only after it; the session closed under the waiting SET is the
// library's to survive.
oid kill_oid[] = {1, 3, 6, 1, 4, 1, 99999, 5, 0};
// Counts requests that reach COMMIT; the GET with which the trigger samples the object does not
// add to it.
int kill_seen = 0;

// Answers a GET with 1, so the existence test finds its object, and deletes both rows during
// COMMIT, while the trigger's run is still on the stack. The other SET phases are accepted without
// doing anything.
int kill_rows(varlune_mib_handler *, varlune_handler_registration *,
              varlune_agent_request_info *reqinfo, varlune_request_info *requests) {
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        if (reqinfo->mode == MODE_GET) {
            const int32_t one = 1;
            snmp_set_var_typed_value(r->requestvb, ASN_INTEGER, &one, sizeof one);
        } else if (reqinfo->mode == MODE_SET_COMMIT) {
            ++kill_seen;
            // The key follows the tables' index order, owner and then name, with the name as the
            // implied-length last index. The lengths 3 and 4 leave out the terminating null. One
            // key serves both tables because event and trigger have the same owner and name.
            varlune_varbind *key = nullptr;
            snmp_varlist_add_variable(&key, nullptr, 0, ASN_OCTET_STR, "bob", 3);
            snmp_varlist_add_variable(&key, nullptr, 0, ASN_PRIV_IMPLIED_OCTET_STR, "kill", 4);
            mte_event_delete(varlune_tdata_row_get_by_indexes(event_table_data, key));
            mte_trigger_delete(varlune_tdata_row_get_by_indexes(trigger_table_data, key));
            snmp_free_varbind(key);
        }
    }
    return SNMP_ERR_NOERROR;
}

TEST_F(MteConfig, ASetEventMayDestroyItsRowsWhileTheyFire) {
    // The rows belong to bob, but ev is the principal created here and allowed to write, and also
    // the agentSecName that start() puts first in every configuration.
    start("createUser ev MD5 \"event pass phrase\"\nrwuser ev\n");
    init_system_mib();
    ASSERT_EQ(varlune_register_handler(varlune_registration_create(
                  "kill", varlune_handler_create("kill", kill_rows), kill_oid,
                  sizeof kill_oid / sizeof(oid), REG_READ_WRITE)),
              0);
    ASSERT_NE(varlune_query_get_default_session_unchecked(), nullptr) << log_;

    auto *e = static_cast<mteEvent *>(mte_event_new("bob", "kill", 0)->data);
    e->actions = MTE_EVENT_SET;
    std::memcpy(e->set_oid, kill_oid, sizeof kill_oid);
    e->set_oid_len = sizeof kill_oid / sizeof(oid);
    e->set_value = 2;
    e->flags = MTE_EVENT_FLAG_ENABLED | MTE_EVENT_FLAG_ACTIVE | MTE_EVENT_FLAG_VALID;
    // Event and trigger share the owner: the SET goes with the event's own
    // session, which the deletion would close while it waits.
    e->session = iquery_open_user_session("ev");
    auto *t = static_cast<mteTrigger *>(mte_trigger_new("bob", "kill", 0)->data);
    t->flags |= MTE_TRIGGER_FLAG_ENABLED | MTE_TRIGGER_FLAG_ACTIVE | MTE_TRIGGER_FLAG_VALID;
    // Without the wildcard flag the value OID is one exact instance, which is what kill_oid with
    // its final 0 is. The cast makes the complement a 32-bit unsigned mask.
    t->flags &= ~uint32_t{MTE_TRIGGER_FLAG_VWILD};
    std::memcpy(t->value_id, kill_oid, sizeof kill_oid);
    t->value_id_len = sizeof kill_oid / sizeof(oid);
    t->test = MTE_TRIGGER_EXISTENCE;
    // The startup mask is needed too: this is the trigger's first run, with no earlier sample to
    // compare, and the event must fire at once.
    t->exist_test = t->exist_startup = MTE_EXIST_PRESENT;
    // Owner and name are the only link from trigger to event, so they must equal those given to
    // mte_event_new.
    std::strcpy(t->exist_event_owner, "bob");
    std::strcpy(t->exist_event_name, "kill");

    kill_seen = 0;
    // Called directly, so the test need not wait for the trigger's frequency to elapse. Once it
    // returns, t and e point to deleted rows, and the checks below look them up by name.
    mte_trigger_run(0, t);
    EXPECT_EQ(kill_seen, 1);
    EXPECT_EQ(trigger("bob", "kill"), nullptr);
    EXPECT_EQ(event("bob", "kill"), nullptr);
    // Takes the handler's registration away by the same OID, so that later tests in this process
    // don't meet it.
    unregister_mib_subtree_context(kill_oid, sizeof kill_oid / sizeof(oid), 127, 0, 0, "");
}

} // namespace
