// The number-file instance: GET reads the file, a SET rewrites it only once
// every varbind of the PDU got through, and UNDO puts the old bytes back.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include <varlune/agent/agent.h>
#include <varlune/snmp_api.h>

#include "../fixture_module.h"
#include "agent_harness.h"

namespace {

using namespace vlagent;

const Oid kNum = {1, 3, 6, 1, 4, 1, 99990, 2, 0};
const Oid kNumRo = {1, 3, 6, 1, 4, 1, 99990, 2, 1};
const Oid kUnsigned = {1, 3, 6, 1, 4, 1, 99990, 2, 2};

class NumFile : public AgentTest {
  protected:
    std::string file_ = dir_.file("number");
    std::string ro_file_ = dir_.file("number-ro");
    std::string unsigned_file_ = dir_.file("number-unsigned");

    void SetUp() override {
        AgentTest::SetUp();
        ASSERT_EQ(varlune_register_num_file_instance("num", kNum.data(), kNum.size(), file_.c_str(),
                                                     ASN_INTEGER, REG_READ_WRITE, nullptr, nullptr),
                  0);
        ASSERT_EQ(varlune_register_num_file_instance("num_ro", kNumRo.data(), kNumRo.size(),
                                                     ro_file_.c_str(), ASN_INTEGER, 1, nullptr,
                                                     nullptr),
                  0);
        ASSERT_EQ(varlune_register_num_file_instance("num_u", kUnsigned.data(), kUnsigned.size(),
                                                     unsigned_file_.c_str(), ASN_UNSIGNED,
                                                     REG_READ_WRITE, nullptr, nullptr),
                  0);
    }
    static void write(const std::string &path, const std::string &text) {
        std::ofstream(path, std::ios::binary) << text;
    }
};

TEST_F(NumFile, GetReadsTheNumberOrReportsNoInstance) {
    const Answer missing = get({kNum});
    ASSERT_EQ(missing.vbs.size(), 1u);
    EXPECT_EQ(missing.vbs[0].value.type, SNMP_NOSUCHINSTANCE);

    write(file_, "not a number\n");
    EXPECT_EQ(get({kNum}).vbs.at(0).value.type, SNMP_NOSUCHINSTANCE);

    write(file_, "-12\n");
    write(unsigned_file_, "4000000000\n");
    const Answer a = get({kNum, kUnsigned});
    ASSERT_EQ(a.vbs.size(), 2u);
    EXPECT_EQ(a.vbs[0].value.type, ASN_INTEGER);
    EXPECT_EQ(as_int(a.vbs[0].value), -12);
    EXPECT_EQ(a.vbs[1].value.type, ASN_UNSIGNED);
    EXPECT_EQ(uint32_t(as_int(a.vbs[1].value)), 4000000000u);
}

TEST_F(NumFile, SetReplacesTheWholeContent) {
    write(file_, "123456789\n");
    const Answer a = set({{kNum, integer(42)}});
    ASSERT_TRUE(a.answered);
    EXPECT_EQ(a.errstat, 0);
    EXPECT_EQ(vltest::read_file(file_), "42");
    EXPECT_EQ(as_int(get({kNum}).vbs.at(0).value), 42);

    // A file that is not there yet is made, for the agent only.
    std::remove(file_.c_str());
    EXPECT_EQ(set({{kNum, integer(-5)}}).errstat, 0);
    EXPECT_EQ(vltest::read_file(file_), "-5");
    struct stat st {};
    ASSERT_EQ(stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(NumFile, AFailedSetLeavesTheFileAsItWas) {
    struct Case {
        const char *what;
        bool exists;
        int32_t other; // the fixture's .2.2.0 fails RESERVE2 for 14, ACTION for 15
        int errstat;
    };
    const Case cases[] = {
        {"other varbind fails RESERVE2", true, 14, SNMP_ERR_RESOURCEUNAVAILABLE},
        {"other varbind fails ACTION", true, 15, SNMP_ERR_COMMITFAILED},
        {"no file, other varbind fails RESERVE2", false, 14, SNMP_ERR_RESOURCEUNAVAILABLE},
        {"no file, other varbind fails ACTION", false, 15, SNMP_ERR_COMMITFAILED},
    };
    const std::string before = "7\n# kept byte for byte\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(file_.c_str());
        if (c.exists)
            write(file_, before);
        const Answer a =
            set({{kNum, integer(42)}, {vlfixture::under({2, 2, 0}), integer(c.other)}});
        ASSERT_TRUE(a.answered);
        EXPECT_EQ(a.errstat, c.errstat);
        EXPECT_EQ(a.errindex, 2);
        if (c.exists)
            EXPECT_EQ(vltest::read_file(file_), before);
        else
            EXPECT_NE(access(file_.c_str(), F_OK), 0) << "the failed SET left a file";
    }
}

TEST_F(NumFile, RefusesTheWrongTypeAndReadOnlyWrites) {
    write(file_, "1");
    write(ro_file_, "2");
    Value wrong = integer(5);
    wrong.type = ASN_UNSIGNED;
    const Answer a = set({{kNum, wrong}});
    EXPECT_EQ(a.errstat, SNMP_ERR_WRONGTYPE);
    const Answer b = set({{kNumRo, integer(5)}});
    EXPECT_EQ(b.errstat, SNMP_ERR_NOTWRITABLE);
    EXPECT_EQ(vltest::read_file(file_), "1");
    EXPECT_EQ(vltest::read_file(ro_file_), "2");
}

} // namespace
