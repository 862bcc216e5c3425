// The foundation's OID text: the numeric forms it has on its own, and the
// MIB layer's names once that layer's hooks are in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <varlune/read_config.h>
#include <varlune/tools.h>

#include "foundation/oid_text.h"
#include "mib/mib_parse_internal.h"

namespace {

// The hooks are shared by the whole process. Each test starts with them removed, so the numeric
// forms apply, and TearDown installs the MIB layer's again for whatever runs next.
class OidText : public ::testing::Test {
  protected:
    void SetUp() override { vl_set_oid_text_hooks(nullptr); }
    void TearDown() override { varlune::mib::install_text_hooks(); }
};

// The buffer starts at 4 bytes and the fourth argument allows it to grow, so a longer OID makes
// the printer reallocate. It may move buf, which is why buf is passed by address and freed through
// the updated pointer.
std::string printed(const oid *name, size_t len) {
    size_t buf_len = 4, out_len = 0;
    auto *buf = static_cast<u_char *>(varlune_calloc(1, buf_len));
    const int done = vl_oid_text().print_objid(&buf, &buf_len, &out_len, 1, name, len);
    std::string text(reinterpret_cast<char *>(buf), out_len);
    varlune_free(buf);
    return done ? text : "(failed)";
}

TEST_F(OidText, WithoutTheMibLayerOnlyDottedNumbersAreRead) {
    struct Case {
        const char *text;
        size_t room;
        std::vector<oid> read; // empty: refused
    };
    const Case cases[] = {
        {".1.3.6.1", 8, {1, 3, 6, 1}},
        {"1.3", 8, {1, 3}},
        {"0", 1, {0}},
        {".4294967295", 8, {4294967295u}},
        {".4294967296", 8, {}},
        {".99999999999999999999", 8, {}},
        {"1..3", 8, {}},
        {"1.3.", 8, {}},
        {".", 8, {}},
        {"", 8, {}},
        {"iso.3", 8, {}},
        {"1.3x", 8, {}},
        {"-1", 8, {}},
        // More sub-identifiers than the caller has room for.
        {"1.2.3", 2, {}},
    };
    for (const Case &c : cases) {
        // One element more than the room given, all set to 77, so that a write past the limit
        // shows in the last one.
        std::vector<oid> out(c.room + 1, 77);
        // Goes in as the room available and comes back as the number of sub-identifiers read.
        size_t len = c.room;
        const int ok = vl_oid_text().read_objid(c.text, out.data(), &len);
        EXPECT_EQ(ok != 0, !c.read.empty()) << c.text;
        if (ok) {
            EXPECT_EQ(std::vector<oid>(out.begin(), out.begin() + long(len)), c.read) << c.text;
        }
        EXPECT_EQ(out[c.room], 77u) << c.text << ": written past the room given";
    }
}

TEST_F(OidText, ConfigurationValuesAndTracesWorkWithoutTheMibLayer) {
    std::string line = ".1.3.6.1.4294967295 tail";
    oid *read = nullptr;
    size_t len = 0;
    // The result points at the next word of the line. The array is allocated by the reader, as
    // read starts out null, and is released below with varlune_free.
    EXPECT_STREQ(read_config_read_objid(line.data(), &read, &len), "tail");
    EXPECT_EQ(std::vector<oid>(read, read + len), (std::vector<oid>{1, 3, 6, 1, 4294967295u}));
    varlune_free(read);

    const oid name[] = {1, 3, 6, 1, 2, 1};
    EXPECT_EQ(printed(name, 6), ".1.3.6.1.2.1");
    EXPECT_EQ(printed(name, 0), "");
    // Without room to grow, the printer says it did not finish.
    size_t buf_len = 4, out_len = 0;
    // This buffer is on the stack, so growth must be forbidden with the 0 below: it could not be
    // reallocated.
    u_char small[4] = {};
    u_char *buf = small;
    EXPECT_EQ(vl_oid_text().print_objid(&buf, &buf_len, &out_len, 0, name, 6), 0);
}

TEST_F(OidText, TheMibLayerPutsNamesBehindTheHooks) {
    // SetUp took the hooks out. With them back, "iso" resolves to 1, while the numeric reader
    // above refuses it.
    varlune::mib::install_text_hooks();
    oid out[8];
    size_t len = 8;
    ASSERT_NE(vl_oid_text().read_objid("iso.3.6", out, &len), 0);
    EXPECT_EQ(std::vector<oid>(out, out + len), (std::vector<oid>{1, 3, 6}));
}

} // namespace
