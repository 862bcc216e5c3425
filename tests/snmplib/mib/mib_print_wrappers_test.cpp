// The stream and fixed-buffer forms of the printers: the line they write,
// the length they return, and what they do when the text does not fit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <varlune/varlune.h>

#include "test_support.h"

namespace {

const oid kSysDescr[] = {1, 3, 6, 1, 2, 1, 1, 1, 0};
const char kSysDescrText[] = ".1.3.6.1.2.1.1.1.0";

class PrintForms : public ::testing::Test {
  protected:
    // No tree at all: OIDs print as dotted numbers.
    void SetUp() override {
        shutdown_mib();
        var_.type = ASN_OCTET_STR;
        var_.val.string = text_;
        var_.val_len = sizeof text_;
    }
    void TearDown() override {
        varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_QUICK_PRINT, 0);
        varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_OID_OUTPUT_FORMAT, 0);
    }

    // What one stream form writes.
    template <typename Print> static std::string streamed(Print &&print) {
        return vltest::stream_written([&](FILE *stream) { print(stream); });
    }

    u_char text_[12] = {'a', 'g', 'e', 'n', 't', ' ', 'o', 'n', ' ', 'l', 'o', '0'};
    varlune_varbind var_{};
};

TEST_F(PrintForms, StreamFormsWriteOneLine) {
    EXPECT_EQ(std::string(kSysDescrText) + " = STRING: agent on lo0\n",
              streamed([&](FILE *f) { fprint_variable(f, kSysDescr, 9, &var_); }));
    EXPECT_EQ("STRING: agent on lo0\n",
              streamed([&](FILE *f) { fprint_value(f, kSysDescr, 9, &var_); }));
    EXPECT_EQ(std::string(kSysDescrText) + "\n",
              streamed([&](FILE *f) { fprint_objid(f, kSysDescr, 9); }));
    // The output options reach the stream forms.
    varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_QUICK_PRINT, 1);
    varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_OID_OUTPUT_FORMAT,
                       VARLUNE_OID_OUTPUT_UCD);
    EXPECT_EQ("1.1.0 \"agent on lo0\"\n",
              streamed([&](FILE *f) { fprint_variable(f, kSysDescr, 9, &var_); }));
}

TEST_F(PrintForms, PrintFormsWriteToStandardOutput) {
    vltest::CaptureFd out(1);
    print_variable(kSysDescr, 9, &var_);
    print_value(kSysDescr, 9, &var_);
    print_objid(kSysDescr, 9);
    EXPECT_EQ(std::string(kSysDescrText) + " = STRING: agent on lo0\nSTRING: agent on lo0\n" +
                  kSysDescrText + "\n",
              out.text());
}

// A value longer than the first buffer of the stream forms makes it grow.
TEST_F(PrintForms, StreamFormsGrowPastTheirFirstBuffer) {
    std::string longer(1000, 'x');
    var_.val.string = reinterpret_cast<u_char *>(longer.data());
    var_.val_len = longer.size();
    EXPECT_EQ("STRING: " + longer + "\n",
              streamed([&](FILE *f) { fprint_value(f, kSysDescr, 9, &var_); }));
}

TEST_F(PrintForms, FixedBufferFormsReturnTheLengthOrMinusOne) {
    struct Case {
        const char *what;
        size_t size;
        int expected; // -1: did not fit
    } cases[] = {
        {"room to spare", 64, 18}, {"exactly the text, its NUL and the spare byte", 20, 18},
        {"one short", 19, -1},     {"ten bytes", 10, -1},
        {"none", 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        char buf[64];
        std::memset(buf, '#', sizeof buf);
        const int n = snprint_objid(buf, c.size, kSysDescr, 9);
        EXPECT_EQ(c.expected, n);
        if (n >= 0) {
            EXPECT_STREQ(kSysDescrText, buf);
        }
    }
    char buf[64];
    const std::string line = std::string(kSysDescrText) + " = STRING: agent on lo0";
    EXPECT_EQ(int(line.size()), snprint_variable(buf, sizeof buf, kSysDescr, 9, &var_));
    EXPECT_EQ(line, buf);
    EXPECT_EQ(-1, snprint_variable(buf, 24, kSysDescr, 9, &var_));
    EXPECT_EQ(20, snprint_value(buf, sizeof buf, kSysDescr, 9, &var_));
    EXPECT_STREQ("STRING: agent on lo0", buf);
    EXPECT_EQ(-1, snprint_value(buf, 12, kSysDescr, 9, &var_));
}

} // namespace
