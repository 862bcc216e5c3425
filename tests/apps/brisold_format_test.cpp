// brisold's output format language: notifications built with the library's
// PDU calls, rendered and compared exactly, with the clock kept out of the
// exact cases (the PDU's own stamp stands in for it where the result must be
// known).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <varlune/varlune.h>

#include "brisold_format.h"

#ifndef _WIN32
#include <netdb.h>
#endif

namespace {

// How the library prints a varbind named sysLocation.0 with no MIB loaded.
const std::string kLoc = ".1.3.6.1.2.1.1.6.0 = STRING: ";
// Same object as the prefix in kLoc, so a varbind added under it is expected to print as kLoc
// followed by its value. Changing one means changing the other.
const oid kSysLocation[] = {1, 3, 6, 1, 2, 1, 1, 6, 0};
const oid kSysUpTime[] = {1, 3, 6, 1, 2, 1, 1, 3, 0};
const std::string kVia = "UDP: [10.9.8.7]:40000->[127.0.0.1]:162";

// Names the notifications make() can build. Several fixtures share a version, so make() first
// sorts them into v1, v3 or, for the rest, v2c.
enum class fixture { cold_start, specific, v2c_two, v3_inform, hostile_v1, hostile_v3 };

// Frees the whole PDU through the library, including the fields the helpers below replace. Those
// fields must therefore come from the library's allocator, not from new or a std::string's own
// storage.
struct pdu_deleter {
    void operator()(varlune_pdu *p) const { snmp_free_pdu(p); }
};
using pdu_ptr = std::unique_ptr<varlune_pdu, pdu_deleter>;

// Closing comes before freeing, because the close function is reached through the transport
// itself. Objects on the stack, such as the fake transport in a later test, must not be handed to
// this deleter.
struct transport_deleter {
    void operator()(varlune_transport *t) const {
        if (t->f_close != nullptr)
            t->f_close(t);
        varlune_transport_free(t);
    }
};
using transport_ptr = std::unique_ptr<varlune_transport, transport_deleter>;

// Passes an explicit size, so the value carries no terminator and may hold newlines, backslashes
// or percent signs unchanged.
void add_string(varlune_pdu *pdu, const std::string &value) {
    snmp_pdu_add_variable(pdu, kSysLocation, std::size(kSysLocation), ASN_OCTET_STR, value.data(),
                          value.size());
}

// Copies raw bytes into memory the PDU can own and later release. It suits only types that can be
// copied as bytes, such as oid, char and u_char; count is in elements, not bytes.
template <typename T> T *copy_of(const T *items, size_t count) {
    return static_cast<T *>(varlune_memdup(items, count * sizeof(T)));
}

// Releases the previous enterprise before replacing it, so calling this twice does not leak. The
// length is the number of sub-identifiers: 10 for .1.3.6.1.4.1.8072.3.2.10.
void set_enterprise(varlune_pdu *pdu, std::vector<oid> name) {
    varlune_free(pdu->enterprise);
    pdu->enterprise = copy_of(name.data(), name.size());
    pdu->enterprise_length = name.size();
}

// Copies one byte more than the text so that the field stays terminated, while the recorded length
// leaves the terminator out. For "alice" that is 6 bytes copied and a length of 5.
void set_text(char **field, size_t *length, const std::string &text) {
    varlune_free(*field);
    *field = copy_of(text.data(), text.size() + 1);
    *length = text.size();
}

// Builds the parts shared by all fixtures first, then lets the switch add or override the rest.
// Each call returns a fresh PDU owned by the caller, so a test may alter it without touching
// another case.
pdu_ptr make(fixture f) {
    const bool v1 = f == fixture::cold_start || f == fixture::specific || f == fixture::hostile_v1;
    const bool v3 = f == fixture::v3_inform || f == fixture::hostile_v3;
    pdu_ptr pdu(snmp_pdu_create(v1 ? SNMP_MSG_TRAP : v3 ? SNMP_MSG_INFORM : SNMP_MSG_TRAP2));
    pdu->version = v1 ? SNMP_VERSION_1 : v3 ? SNMP_VERSION_3 : SNMP_VERSION_2c;
    pdu->securityModel = v3 ? 3 : v1 ? 1 : 2;
    // A v3 message carries a user name instead of a community, so the field is left alone there.
    // The community is copied without a terminator and is bounded by community_len alone.
    if (!v3) {
        const std::string community = f == fixture::hostile_v1 ? "s3cr3t\n" : "public";
        pdu->community =
            copy_of(reinterpret_cast<const u_char *>(community.data()), community.size());
        pdu->community_len = community.size();
    }
    const u_char agent[4] = {10, 1, 2, 3};
    std::memcpy(pdu->agent_addr, agent, 4);
    ipv4_address_pair pair{};
    pair.remote.sin_family = AF_INET;
    pair.remote.sin_addr.s_addr = htonl(0x0a090807);
    pair.remote.sin_port = htons(40000);
    pair.local.sin_family = AF_INET;
    pair.local.sin_addr.s_addr = htonl(0x7f000001);
    pair.local.sin_port = htons(162);
    pdu->transport_data = varlune_memdup(&pair, sizeof pair);
    pdu->transport_data_length = VARLUNE_IPV4_PAIR_SIZE;
    // In hundredths of a second, so the uptime forms print 0:00:01.23. Time conversions such as
    // %#H read the same field as seconds since the epoch, which the tweak functions below rely on.
    pdu->time = 123;
    switch (f) {
    case fixture::cold_start: {
        set_enterprise(pdu.get(), {1, 3, 6, 1, 4, 1, 8072, 3, 2, 10});
        pdu->trap_type = 0;
        add_string(pdu.get(), "lab");
        // 4200 hundredths are 42 seconds, printed in the plain layout as (4200) 0:00:42.00. It
        // differs from the PDU's own time of 123, so the two cannot be confused.
        const uint32_t ticks = 4200;
        snmp_pdu_add_variable(pdu.get(), kSysUpTime, std::size(kSysUpTime), ASN_TIMETICKS, &ticks,
                              sizeof ticks);
        break;
    }
    case fixture::specific:
        set_enterprise(pdu.get(), {1, 3, 6, 1, 4, 1, 8072, 2, 3, 1});
        // Type 6 is the enterprise-specific one, where specific_type counts: %q gives ".17" here
        // but a bare "0" for the cold start.
        pdu->trap_type = 6;
        pdu->specific_type = 17;
        pdu->time = 8640123; // one day and 1.23 seconds
        add_string(pdu.get(), "A");
        break;
    case fixture::v2c_two:
        add_string(pdu.get(), "A");
        add_string(pdu.get(), "B");
        break;
    case fixture::v3_inform: {
        set_text(&pdu->securityName, &pdu->securityNameLen, "alice");
        set_text(&pdu->contextName, &pdu->contextNameLen, "ctx");
        // Twenty bytes running from 0x80 to 0x93, long enough to show whether the hex text of %E
        // is broken across lines.
        std::vector<u_char> engine(20);
        for (size_t i = 0; i < engine.size(); ++i)
            engine[i] = static_cast<u_char>(0x80 + i);
        pdu->contextEngineID = copy_of(engine.data(), engine.size());
        pdu->contextEngineIDLen = engine.size();
        add_string(pdu.get(), "A");
        break;
    }
    case fixture::hostile_v1:
        set_enterprise(pdu.get(), {1, 3, 6, 1, 4, 1, 8072, 3, 2, 10});
        pdu->trap_type = 1;
        // The newline must come back as the four characters \x0A, and the percent signs must
        // survive as plain text. The single backslash of the last value is expected back as four
        // in a varbind, though as two in a context name or a transport text.
        add_string(pdu.get(), "x\nFAKE LINE");
        add_string(pdu.get(), "%s%n%x");
        add_string(pdu.get(), "a\\b");
        break;
    case fixture::hostile_v3:
        // Covers two kinds of unprintable byte: the newline is expected back as \x0A, the byte
        // 0xff as a dot.
        set_text(&pdu->securityName, &pdu->securityNameLen, "eve\nroot\xff");
        set_text(&pdu->contextName, &pdu->contextNameLen, "c\\x");
        add_string(pdu.get(), "A");
        break;
    }
    return pdu;
}

class BrisoldFormat : public ::testing::Test {
  protected:
    // Runs before each test, so every test gets its own transport. The transport domains must be
    // registered before the address string can be resolved to one of them.
    void SetUp() override {
        varlune_tdomain_init();
        // Host look-ups would make the cases depend on the resolver.
        varlune_ds_set_boolean(VARLUNE_DS_APPLICATION_ID, BRISOLD_DS_NUMERIC_ADDRESSES, 1);
        udp_.reset(varlune_tdomain_transport("udp:127.0.0.1:162", 0, nullptr));
        ASSERT_NE(udp_, nullptr);
    }
    // Drops the transport while the domain list still exists, and puts the numeric setting back to
    // 0 because it is process-wide and would outlive the test.
    void TearDown() override {
        udp_.reset();
        varlune_ds_set_boolean(VARLUNE_DS_APPLICATION_ID, BRISOLD_DS_NUMERIC_ADDRESSES, 0);
        varlune_clear_tdomain_list();
    }

    struct result {
        int status;
        std::string text;
    };

    // Starts with a buffer of 16 bytes so that most renderings have to grow it, which may move
    // buf; the final pointer is the one read and freed. Comparing the text's length with used also
    // catches a wrong count or a stray zero byte inside the output.
    result render(const std::string &format, varlune_pdu *pdu, varlune_transport *transport) {
        size_t len = 16;
        size_t used = 0;
        auto *buf = static_cast<u_char *>(std::malloc(len));
        const int status =
            realloc_format_trap(&buf, &len, &used, 1, format.c_str(), pdu, transport);
        result r{status, std::string(reinterpret_cast<char *>(buf))};
        EXPECT_EQ(r.text.size(), used);
        std::free(buf);
        return r;
    }
    // Same procedure for the fixed layout, which takes no format string.
    result plain(varlune_pdu *pdu) {
        size_t len = 16;
        size_t used = 0;
        auto *buf = static_cast<u_char *>(std::malloc(len));
        const int status = realloc_format_plain_trap(&buf, &len, &used, 1, pdu, udp_.get());
        result r{status, std::string(reinterpret_cast<char *>(buf))};
        EXPECT_EQ(r.text.size(), used);
        std::free(buf);
        return r;
    }

    transport_ptr udp_;
};

// One row of the table: tweak, when set, edits the fresh PDU before rendering, and no_transport
// passes a null transport instead of the shared one. Rows that leave both out get an unmodified
// PDU and a transport.
struct render_case {
    const char *what;
    const char *format;
    fixture pdu;
    std::string expected;
    void (*tweak)(varlune_pdu *) = nullptr;
    bool no_transport = false;
};

// 18000 seconds after the epoch, which is 05:00 UTC; the single-digit hour makes the padding
// visible.
void at_five_oclock(varlune_pdu *p) {
    p->time = 5 * 3600;
}
void in_november_2023(varlune_pdu *p) {
    p->time = 1700000000; // 2023-11-14 22:13:20 UTC
}
// Hundredths of a second: 2 days, 3 hours, 4 minutes, 5 seconds and 7 hundredths, 18384507 in all.
// A different number in each place exposes swapped units.
void two_days_later(varlune_pdu *p) {
    p->time = 2 * 8640000 + 3 * 360000 + 4 * 6000 + 5 * 100 + 7;
}
void unknown_type(varlune_pdu *p) {
    p->trap_type = 9;
}

// Built from kLoc and kVia, which must stay defined above it because these objects are initialised
// in order of definition. In the "%.32v" row, kLoc is 29 characters and "x" makes 30; the four of
// \x0A would reach 34, so the cut falls before them and two spaces fill the field to 32.
const std::vector<render_case> kCases = {
    // Percent signs and letters that are no conversion.
    {"two percent signs", "100%% sure", fixture::cold_start, "100% sure"},
    {"no conversion letter", "%z%5%|", fixture::cold_start, "z%|"},
    // Backslash escapes, and one that is not an escape.
    {"escape table", "\\\"\\%\\'\\?\\\\\\a\\b\\f\\n\\r\\t\\v", fixture::cold_start,
     "\"%'?\\\a\b\f\n\r\t\v"},
    {"backslash q", "\\q", fixture::cold_start, "\\q"},
    {"trailing backslash dropped", "ab\\", fixture::cold_start, "ab"},
    // Time conversions of the PDU stamp (UTC with '#') and how they pad.
    {"hour by precision", "%#.2H", fixture::cold_start, "05", at_five_oclock},
    {"hour by width", "%#4H", fixture::cold_start, "0005", at_five_oclock},
    {"hour left", "%#-4H|", fixture::cold_start, "5   |", at_five_oclock},
    {"date", "%#.4Y-%#.2M-%#.2L %#.2H:%#.2J:%#.2K", fixture::cold_start, "2023-11-14 22:13:20",
     in_november_2023},
    {"time pads zeroes up to the precision", "%5.3w|", fixture::cold_start, "00  0|"},
    {"precision raises the width", "%.3w", fixture::cold_start, "000"},
    {"other conversions pad with spaces", "%5s|%-3s|%03s", fixture::cold_start, "    0|0  |000"},
    {"precision cuts", "%.4W", fixture::cold_start, "Cold"},
    // Uptime.
    {"uptime one day", "%#T", fixture::specific, "1 day, 0:00:01.23"},
    {"uptime number", "%T", fixture::specific, "8640123"},
    {"uptime days", "%#T", fixture::specific, "2 days, 3:04:05.07", two_days_later},
    {"uptime under a day", "%#T", fixture::cold_start, "0:00:01.23"},
    // The v1 fields.
    {"agent address", "%a %A", fixture::cold_start, "10.1.2.3 10.1.2.3"},
    {"enterprise", "%N", fixture::cold_start, ".1.3.6.1.4.1.8072.3.2.10"},
    {"generic type", "%w %W", fixture::cold_start, "0 Cold Start"},
    {"enterprise specific", "%w %W", fixture::specific, "6 Enterprise Specific"},
    {"unknown type", "%W", fixture::cold_start, "Unknown Type", unknown_type},
    {"specific type keeps its dot", "%q", fixture::specific, ".17"},
    {"specific type of a generic trap", "%q", fixture::cold_start, "0"},
    // Transport addresses.
    {"transport text", "%b|%B", fixture::cold_start, kVia + "|" + kVia},
    {"no transport", "%b|%B", fixture::cold_start, "<UNKNOWN>|<UNKNOWN>", nullptr, true},
    // Versions, security and the description.
    {"versions", "%s %s", fixture::v2c_two, "1 1"},
    {"v3 version and model", "%s %S", fixture::v3_inform, "3 3"},
    {"v1 description", "%P", fixture::cold_start, "TRAP, SNMP v1, community ********"},
    {"v2c description", "%P", fixture::v2c_two, "TRAP2, SNMP v2c, community ********"},
    {"v3 description", "%P", fixture::v3_inform, "INFORM, SNMP v3, user alice, context ctx"},
    {"description ignores the width", "%40P|", fixture::cold_start,
     "TRAP, SNMP v1, community ********|"},
    {"community masked", "%u|%10u|", fixture::v2c_two, "********|  ********|"},
    {"v3 user", "%u", fixture::v3_inform, "alice"},
    {"engine id unwrapped", "%E", fixture::v3_inform,
     "80 81 82 83 84 85 86 87 88 89 8A 8B 8C 8D 8E 8F 90 91 92 93 "},
    // Varbinds and the separator.
    {"varbinds by tab", "%v", fixture::v2c_two, kLoc + "A\t" + kLoc + "B"},
    {"alternate varbinds", "%#v", fixture::v2c_two, ", " + kLoc + "A, " + kLoc + "B"},
    {"separator", "%V;%v", fixture::v2c_two, kLoc + "A;" + kLoc + "B"},
    {"separator and conversion", "%V, %v", fixture::v2c_two, kLoc + "A, " + kLoc + "B"},
    {"separator before the first", "%V;%#v", fixture::v2c_two, ";" + kLoc + "A;" + kLoc + "B"},
    {"escape in separator", "%V\\n%v", fixture::v2c_two, kLoc + "A\n" + kLoc + "B"},
    {"format ends in the separator", "x%V;;", fixture::v2c_two, "x"},
    {"program input", "%B\n%b\n%V\n%v\n", fixture::v2c_two,
     kVia + "\n" + kVia + "\n" + kLoc + "A\n" + kLoc + "B\n"},
    // What a sender puts in a value stays one line, and stays data.
    {"hostile varbinds", "%v", fixture::hostile_v1,
     kLoc + "x\\x0AFAKE LINE\t" + kLoc + "%s%n%x\t" + kLoc + "a\\\\\\\\b"},
    // The cut keeps the escape whole; the field keeps its width.
    {"cut before an escape", "%.32v|", fixture::hostile_v1, "  " + kLoc + "x|"},
    {"hostile community masked", "%u|%P", fixture::hostile_v1,
     "********|TRAP, SNMP v1, community ********"},
    {"hostile v3 names", "%u|%P", fixture::hostile_v3,
     "eve\\x0Aroot.|INFORM, SNMP v3, user eve\\x0Aroot., context c\\\\x"},
};

TEST_F(BrisoldFormat, RendersByTable) {
    for (const auto &c : kCases) {
        SCOPED_TRACE(c.what);
        // A new PDU per row, since a tweak changes it in place.
        pdu_ptr pdu = make(c.pdu);
        if (c.tweak != nullptr)
            c.tweak(pdu.get());
        const result r = render(c.format, pdu.get(), c.no_transport ? nullptr : udp_.get());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.text, c.expected);
    }
}

// A transport whose description comes from the peer's name service.
char *evil_description(varlune_transport *, const void *, int32_t) {
    // Returns a heap copy, as the caller takes over the string. The text holds both characters
    // that need escaping, a newline and a backslash.
    return varlune_strdup("evil\nhost\\");
}
char *no_description(varlune_transport *, const void *, int32_t) {
    return nullptr;
}

// Checks that both address conversions escape what the transport reports, fall back to <UNKNOWN>
// when it reports nothing, and leave the transport's flags as they found them.
TEST_F(BrisoldFormat, TransportTextsStayOneLineAndFlagsComeBack) {
    pdu_ptr pdu = make(fixture::v2c_two);
    // Zeroed, so only the formatting function and the flags are set, and it lives on the stack.
    varlune_transport fake{};
    fake.f_format_address = evil_description;
    fake.flags = TRANSPORT_FLAG_HOSTNAME | TRANSPORT_FLAG_STREAM;
    EXPECT_EQ(render("%b|%B", pdu.get(), &fake).text, "evil\\x0Ahost\\\\|evil\\x0Ahost\\\\");
    EXPECT_EQ(fake.flags, TRANSPORT_FLAG_HOSTNAME | TRANSPORT_FLAG_STREAM);
    fake.f_format_address = no_description;
    EXPECT_EQ(render("%b|%B", pdu.get(), &fake).text, "<UNKNOWN>|<UNKNOWN>");

    // %b is the numeric form even on a transport set to describe by name.
    udp_->flags |= TRANSPORT_FLAG_HOSTNAME;
    EXPECT_EQ(render("%b", pdu.get(), udp_.get()).text, kVia);
    // The numeric form must not be bought by clearing the flag for good: it is still set once %b
    // has been rendered.
    EXPECT_NE(udp_->flags & TRANSPORT_FLAG_HOSTNAME, 0u);
}

// The counterpart of the numeric cases. It depends on the machine's resolver, so it is skipped
// where the loopback address has no name.
TEST_F(BrisoldFormat, HostNamesWhenAddressesAreNotNumeric) {
    const u_char loopback[4] = {127, 0, 0, 1};
    const struct hostent *host = varlune_gethostbyaddr(loopback, 4, AF_INET);
    if (host == nullptr || host->h_name == nullptr)
        GTEST_SKIP() << "127.0.0.1 has no host name here";
    // Copied at once, because the host entry may sit in storage that the look-ups during rendering
    // reuse.
    const std::string name = host->h_name;
    varlune_ds_set_boolean(VARLUNE_DS_APPLICATION_ID, BRISOLD_DS_NUMERIC_ADDRESSES, 0);
    pdu_ptr pdu = make(fixture::cold_start);
    // Both the agent address and the peer become loopback, so %A and %B should give the same name.
    // The flag check at the end shows that asking for a name left no mark on the transport.
    std::memcpy(pdu->agent_addr, loopback, 4);
    auto *pair = static_cast<ipv4_address_pair *>(pdu->transport_data);
    pair->remote.sin_addr.s_addr = htonl(0x7f000001);
    EXPECT_EQ(render("%A|%B", pdu.get(), udp_.get()).text, name + "|" + name);
    EXPECT_EQ(udp_->flags & TRANSPORT_FLAG_HOSTNAME, 0u);
}

// With the library set to 16 bytes a line, 40 bytes of hex would normally take three lines. The
// text "0F 10 11" spans bytes 15 to 17, right across the first break, so finding it shows that the
// line was not split there.
TEST_F(BrisoldFormat, HexStaysUnwrappedAndTheSettingComesBack) {
    varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_HEX_OUTPUT_LENGTH, 16);
    pdu_ptr pdu = make(fixture::v2c_two);
    std::vector<u_char> bytes(40);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<u_char>(i);
    // The list pointer is cleared after freeing, because adding a variable walks the existing list
    // and would otherwise follow freed memory.
    snmp_free_varbind(pdu->variables);
    pdu->variables = nullptr;
    snmp_pdu_add_variable(pdu.get(), kSysLocation, std::size(kSysLocation), ASN_OCTET_STR,
                          bytes.data(), bytes.size());
    const result r = render("%v", pdu.get(), udp_.get());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.text.find('\n'), std::string::npos);
    // A line break that had merely been escaped would show up as \x0A, so its absence matters as
    // much as that of a real newline.
    EXPECT_EQ(r.text.find("\\x"), std::string::npos);
    EXPECT_NE(r.text.find("0F 10 11"), std::string::npos) << r.text;
    EXPECT_EQ(varlune_ds_get_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_HEX_OUTPUT_LENGTH), 16);
}

// Every character of the separator counts against its 31, plain ones as
// much as escapes; one too many fails the rendering, keeping what came
// before it.
TEST_F(BrisoldFormat, SeparatorRoom) {
    struct room_case {
        std::string format;
        int status;
        std::string expected;
    };
    // The three lengths sit around the limit of 31. Thirty plus \n is 31 and fits, as an escape
    // counts once; 29 plus \q is also 31, since \q is no escape and counts as two characters; 30
    // plus \q is 32 and fails.
    const std::string a29(29, 'a');
    const std::string a30(30, 'a');
    const std::string a31(31, 'a');
    const std::vector<room_case> cases = {
        {"%V" + a31 + "%v", 1, kLoc + "A" + a31 + kLoc + "B"},
        {"head %V" + a31 + "b%v", 0, "head "},
        {"head %V" + std::string(40, 'c') + "%v", 0, "head "},
        {"%V" + a30 + "\\n%v", 1, kLoc + "A" + a30 + "\n" + kLoc + "B"},
        {"%V" + a29 + "\\q%v", 1, kLoc + "A" + a29 + "\\q" + kLoc + "B"},
        {"%V" + a30 + "\\q%v", 0, ""},
        {"%V" + a31 + "\\n%v", 0, ""},
    };
    pdu_ptr pdu = make(fixture::v2c_two);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        const result r = render(c.format, pdu.get(), udp_.get());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.text, c.expected);
    }
}

// With growing forbidden, a rendering that does not fit must report 0, keep the caller's buffer
// and length, and leave a terminated piece of the full text.
TEST_F(BrisoldFormat, BufferThatMayNotGrow) {
    pdu_ptr pdu = make(fixture::v2c_two);
    const std::string full = render("0123456789abcdef %v", pdu.get(), udp_.get()).text;
    for (const char *format : {"0123456789abcdef %v", "%v"}) {
        SCOPED_TRACE(format);
        u_char small[16];
        size_t len = sizeof small;
        size_t used = 0;
        u_char *buf = small;
        EXPECT_EQ(realloc_format_trap(&buf, &len, &used, 0, format, pdu.get(), udp_.get()), 0);
        EXPECT_EQ(buf, small);
        EXPECT_EQ(len, sizeof small);
        // Fatal on failure, because the string length taken next needs a terminator within the 16
        // bytes.
        ASSERT_LT(used, sizeof small);
        EXPECT_EQ(std::strlen(reinterpret_cast<char *>(small)), used);
        // The reference text begins with the digits, so for the format "%v" this holds only when
        // used is 0: a varbind that does not fit adds nothing rather than a fragment.
        EXPECT_EQ(full.compare(0, used, reinterpret_cast<char *>(small)), 0);
    }
    // The rendering appends to what the buffer already holds.
    u_char room[64] = "ab";
    size_t len = sizeof room;
    // Counts the two characters already there, without the terminator; writing "1|0" after them
    // gives 5.
    size_t used = 2;
    u_char *buf = room;
    EXPECT_EQ(realloc_format_trap(&buf, &len, &used, 0, "%s|%w", pdu.get(), udp_.get()), 1);
    EXPECT_STREQ(reinterpret_cast<char *>(room), "ab1|0");
    EXPECT_EQ(used, 5u);

    // No buffer at all.
    size_t none_len = 0;
    size_t none_used = 0;
    // Even with growing allowed, a null buffer is an error: both functions return 0 and do not
    // allocate one.
    u_char *none = nullptr;
    EXPECT_EQ(realloc_format_trap(&none, &none_len, &none_used, 1, "x", pdu.get(), udp_.get()), 0);
    EXPECT_EQ(realloc_format_plain_trap(&none, &none_len, &none_used, 1, pdu.get(), udp_.get()), 0);
    EXPECT_EQ(none, nullptr);
}

// The clock cannot be fixed here, so it is read before and after rendering and the result has to
// lie between the two.
TEST_F(BrisoldFormat, CurrentClock) {
    pdu_ptr pdu = make(fixture::cold_start);
    const std::time_t before = std::time(nullptr);
    const result r = render("%t %#.4y-%#.2m-%#.2l", pdu.get(), udp_.get());
    const std::time_t after = std::time(nullptr);
    // Fatal on failure, since the number conversion below throws on text without digits. It stops
    // at the space, leaving the date for later.
    ASSERT_EQ(r.status, 1);
    const long long seconds = std::stoll(r.text);
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
    const auto day_of = [](std::time_t when) {
        char text[16];
        std::strftime(text, sizeof text, "%Y-%m-%d", std::gmtime(&when));
        return std::string(text);
    };
    const std::string day = r.text.substr(r.text.find(' ') + 1);
    // Either day is accepted, as midnight UTC may pass between the two readings.
    EXPECT_TRUE(day == day_of(before) || day == day_of(after)) << day;
}

// Matches only the shape of the date and time, because the plain layout starts with the current
// clock.
const std::string kStamp = R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} )";
const std::string kViaPattern =
    R"(10\.1\.2\.3\(via UDP: \[10\.9\.8\.7\]:40000->\[127\.0\.0\.1\]:162\) )";

TEST_F(BrisoldFormat, PlainLayout) {
    struct plain_case {
        fixture pdu;
        std::string pattern;
    };
    // In these raw strings \n and \t are read by the regex engine, and a pair of backslashes
    // stands for one. The eight before the last "b" thus match four in the output, the same count
    // as in the table of exact cases.
    const std::vector<plain_case> cases = {
        {fixture::cold_start,
         kStamp + kViaPattern +
             R"(TRAP, SNMP v1, community \*{8}\n)"
             R"(\t\.1\.3\.6\.1\.4\.1\.8072\.3\.2\.10 Cold Start Trap \(0\) Uptime: 0:00:01\.23\n)"
             R"(\t\.1\.3\.6\.1\.2\.1\.1\.6\.0 = STRING: lab)"
             R"(\t\.1\.3\.6\.1\.2\.1\.1\.3\.0 = Timeticks: \(4200\) 0:00:42\.00\n$)"},
        // The plain layout shows the specific type without the dot of %q.
        {fixture::specific,
         kStamp + kViaPattern +
             R"(TRAP, SNMP v1, community \*{8}\n)"
             R"(\t\.1\.3\.6\.1\.4\.1\.8072\.2\.3\.1 Enterprise Specific Trap \(17\) )"
             R"(Uptime: 1 day, 0:00:01\.23\n)"
             R"(\t\.1\.3\.6\.1\.2\.1\.1\.6\.0 = STRING: A\n$)"},
        {fixture::hostile_v1,
         kStamp + kViaPattern +
             R"(TRAP, SNMP v1, community \*{8}\n)"
             R"(\t\.1\.3\.6\.1\.4\.1\.8072\.3\.2\.10 Warm Start Trap \(0\) Uptime: 0:00:01\.23\n)"
             R"(\t\.1\.3\.6\.1\.2\.1\.1\.6\.0 = STRING: x\\x0AFAKE LINE)"
             R"(\t\.1\.3\.6\.1\.2\.1\.1\.6\.0 = STRING: %s%n%x)"
             R"(\t\.1\.3\.6\.1\.2\.1\.1\.6\.0 = STRING: a\\\\\\\\b\n$)"},
    };
    for (const auto &c : cases) {
        pdu_ptr pdu = make(c.pdu);
        const result r = plain(pdu.get());
        // Placed after rendering so that a failed check prints the whole text that was produced.
        SCOPED_TRACE(r.text);
        EXPECT_EQ(r.status, 1);
        // The match must cover the entire text, so extra lines before or after the layout fail
        // too.
        EXPECT_TRUE(std::regex_match(r.text, std::regex(c.pattern)));
        // Both communities used by make() are looked for in every case, so neither may appear
        // anywhere in the output, not just in the description.
        EXPECT_EQ(r.text.find("s3cr3t"), std::string::npos);
        EXPECT_EQ(r.text.find("public"), std::string::npos);
    }
}

} // namespace
