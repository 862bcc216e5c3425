#include <gtest/gtest.h>
#include <varlune/varlune.h>

TEST(Smoke, LibraryLinks) { EXPECT_EQ(0, snmp_log(LOG_DEBUG, "%s", "")); }
