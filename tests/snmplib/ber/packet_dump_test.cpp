// The packet dump: the hexadecimal dump of a whole packet, sixteen octets a
// line, and the element lines that the dump debug tokens add while the
// codecs work.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <varlune/asn1.h>
#include <varlune/callback.h>
#include <varlune/debug.h>
#include <varlune/logging.h>

#include "ber/ber_test_support.h"

using namespace bertest;

namespace {

// Log lines at priority 7 as the callback handler sees them.
class LogLines {
  public:
    // The handler routes log messages into the callback, and the callback carries this object as
    // its client argument, which is how the static record() finds the vector to fill.
    LogLines() {
        handler_ = varlune_register_loghandler(VARLUNE_LOGHANDLER_CALLBACK, LOG_DEBUG);
        snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, record, this);
    }
    // The callback is unregistered with the same function and client pointer it was registered
    // with, so that no later message is written into an object that is gone. A copy would run this
    // clean-up a second time, hence the deleted copy operations.
    ~LogLines() {
        snmp_unregister_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, record, this, 1);
        varlune_remove_loghandler(handler_);
    }
    LogLines(const LogLines &) = delete;
    LogLines &operator=(const LogLines &) = delete;
    std::vector<std::string> lines;
    std::string all() const {
        std::string s;
        for (const auto &l : lines)
            s += l;
        return s;
    }

  private:
    static int record(int, int, void *server, void *client) {
        const auto *m = static_cast<const snmp_log_message *>(server);
        auto *self = static_cast<LogLines *>(client);
        EXPECT_EQ(m->priority, LOG_DEBUG);
        self->lines.emplace_back(m->msg);
        return 0;
    }
    varlune_log_handler *handler_;
};

// Twenty octets make a line of sixteen, a line of four and a closing line that is just a newline.
// The octets count up from 'A' (0x41), except for 0x00 and 0x7F, which have no printable form and
// must show as '.'.
TEST(PacketDump, LinesOfSixteenOctets) {
    Bytes data(20);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<u_char>(0x41 + i);
    data[1] = 0x00;
    data[2] = 0x7F;
    LogLines log;
    xdump(data.data(), data.size(), "");
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_EQ(log.lines[0], "0000: 41 00 7F 44  45 46 47 48  49 4A 4B 4C  4D 4E 4F 50    "
                            "A..DEFGHIJKLMNOP\n");
    // The offset is decimal. The text column stays where a full line has it: 6 characters of
    // offset and 11 of octets make 17, and 43 spaces bring it to column 60.
    EXPECT_EQ(log.lines[1], "0016: 51 52 53 54" + std::string(43, ' ') + "QRST\n");
    EXPECT_EQ(log.lines[1].find("QRST"), 60u);
    EXPECT_EQ(log.lines[2], "\n");
}

TEST(PacketDump, EmptyDumpAndPrefix) {
    LogLines log;
    xdump(nullptr, 0, "");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "\n");
    const u_char one = 'z';
    xdump(&one, 1, ">> ");
    // The count runs on from the empty dump: one line from before, then the octet's line and its
    // closing newline. The three characters of the prefix move the text column from 60 to 63.
    ASSERT_EQ(log.lines.size(), 3u);
    EXPECT_EQ(log.lines[1].substr(0, 12), ">> 0000: 7A ");
    EXPECT_EQ(log.lines[1].find('z'), 63u);
}

TEST(PacketDump, OffsetsOfAnySizeFitTheLine) {
    Bytes data(100016, 'q');
    LogLines log;
    xdump(data.data(), data.size(), "");
    ASSERT_EQ(log.lines.size(), 6252u);
    const std::string &last = log.lines[6250];
    EXPECT_EQ(last.substr(0, 8), "100000: ");
    EXPECT_EQ(last.substr(last.size() - 17), "qqqqqqqqqqqqqqqq\n");
    EXPECT_EQ(log.lines[625].substr(0, 7), "10000: ");
}

// Dump tokens on for one scope; the indent must be back at 0 after it.
class DumpTokens {
  public:
    explicit DumpTokens(const char *tokens) {
        snmp_set_do_debugging(1);
        debug_register_tokens(tokens);
    }
    ~DumpTokens() { snmp_set_do_debugging(0); }
    DumpTokens(const DumpTokens &) = delete;
    DumpTokens &operator=(const DumpTokens &) = delete;
};

TEST(PacketDump, VarbindDumpMarksTheName) {
    const oid sys_uptime[] = {1, 3, 6, 1, 2, 1, 1, 3, 0};
    const uint32_t ticks = 100;
    RBuf rb;
    std::string text;
    {
        DumpTokens on("dumph_send,dumpx_send,dumpv_send");
        LogLines log;
        size_t name_len = std::size(sys_uptime);
        ASSERT_EQ(snmp_realloc_rbuild_var_op(
                      &rb.pkt, &rb.len, &rb.offset, 1, sys_uptime, &name_len, ASN_TIMETICKS,
                      reinterpret_cast<const u_char *>(&ticks), sizeof ticks),
                  1);
        EXPECT_EQ(debug_indent_get(), 0);
        // The lines are copied out because log ends with this scope.
        text = log.all();
    }
    EXPECT_NE(text.find("dumph_send:Name"), std::string::npos) << text;
    EXPECT_NE(text.find("dumpx_send:  "), std::string::npos) << text;
    EXPECT_NE(text.find("43 01 64"), std::string::npos) << text;
    EXPECT_NE(text.find("UInteger:\t100 (0x64)"), std::string::npos) << text;
}

// A string value is one line however long it is, its unprintable octets
// shown as '.'.
TEST(PacketDump, StringValueLineIsWholeAndPrintable) {
    std::string value(150, 'v');
    value[0] = '\n';
    value[70] = '\x01';
    // The 'E' at the very end shows that nothing is cut off; the newline at the front would split
    // the line if it were written raw.
    value[149] = 'E';
    std::string shown = value;
    shown[0] = '.';
    shown[70] = '.';
    Bytes buf(256);
    size_t free_len = buf.size();
    std::string text;
    {
        DumpTokens on("dumpv_send");
        LogLines log;
        ASSERT_NE(asn_build_string(buf.data(), &free_len, ASN_OCTET_STR,
                                   reinterpret_cast<const u_char *>(value.data()), value.size()),
                  nullptr);
        text = log.all();
    }
    EXPECT_NE(text.find("  String:\t" + shown + "\n"), std::string::npos) << text;
}

} // namespace
