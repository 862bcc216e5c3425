// The event log back end: events reach the system's log, or the capture
// file that tests read.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

#include "eventlog.h"

namespace {

TEST(EventLog, CaptureFileTakesOneLinePerEvent) {
    vltest::TempDir tmp;
    const std::string file = tmp.path() + "/events";
    // Set before the log is opened, and put back when the test ends.
    vltest::ScopedEnv capture("VARLUNE_EVENTLOG_FILE", file.c_str());
    vl_eventlog *log = vl_eventlog_open("varlune-test");
    ASSERT_NE(nullptr, log);
    EXPECT_EQ(1, vl_eventlog_report(log, VL_EVENTLOG_ERROR, 2, 100, "disk full\n"));
    EXPECT_EQ(1, vl_eventlog_report(log, VL_EVENTLOG_INFORMATION, 0, 100, "started"));
    vl_eventlog_close(log);
    // A line holds the source name, two numbers that follow the severity (3 and 1 for an error, 6
    // and 4 for information), the two numbers passed in, and the text. The first text brings its
    // own line end and the second has none, yet each event ends in exactly one.
    EXPECT_EQ("varlune-test|3|1|2|100|disk full\nvarlune-test|6|4|0|100|started\n",
              vltest::read_file(file));
}

TEST(EventLog, SystemLogTakesAnEventWithItsIdAndCategory) {
#ifndef _WIN32
    GTEST_SKIP() << "syslog(3) reports no outcome that a test could check";
#else
    // With no capture file named, the event goes to the system's log.
    vltest::ScopedEnv system_log("VARLUNE_EVENTLOG_FILE", nullptr);
    vl_eventlog *log = vl_eventlog_open("varlune-test");
    ASSERT_NE(nullptr, log) << "error " << vl_eventlog_last_error();
    EXPECT_EQ(1, vl_eventlog_report(log, VL_EVENTLOG_WARNING, 1, 100, "an event from the tests"))
        << "error " << vl_eventlog_last_error();
    vl_eventlog_close(log);
#endif
}

// A null log is answered with 0 and an error code, not a crash.
TEST(EventLog, ReportWithoutALogFails) {
    EXPECT_EQ(0, vl_eventlog_report(nullptr, VL_EVENTLOG_ERROR, 0, 100, "x"));
    EXPECT_NE(0u, vl_eventlog_last_error());
}

} // namespace
