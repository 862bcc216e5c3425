// The tools' shared command-line parser: real command lines against the
// session record, the library store and the texts on the standard streams;
// the wiping of secret arguments and what the argument trace shows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <varlune/container.h>
#include <varlune/crypto.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/keytools.h>
#include <varlune/mib.h>
#include <varlune/parse_args.h>
#include <varlune/pdu.h>
#include <varlune/read_config.h>
#include <varlune/session.h>
#include <varlune/snmp_api.h>
#include <varlune/system.h>
#include <varlune/tools.h>
#include <varlune/transport.h>

#include "engine/snmp_parse_args_internal.h"
#include "test_support.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Application name for init_snmp() and snmp_shutdown(). The command lines run as "vltool" instead,
// so a message that begins with "vltool: " shows that its prefix comes from argv[0] and not from
// this name.
constexpr const char *app = "snmpapp";

// A writable argument vector, as main() receives one.
class Args {
  public:
    // Puts the program name in front, so word i of a test's list is argument i + 1. The pointers
    // are taken only once the last word is in: a growing vector moves its strings, and a short
    // string keeps its characters inside itself, so earlier pointers would dangle.
    Args(const std::vector<std::string> &words) {
        texts_.push_back("vltool");
        texts_.insert(texts_.end(), words.begin(), words.end());
        for (std::string &t : texts_)
            pointers_.push_back(t.data());
        // argv[argc] is null, as for main(), and argc() does not count it.
        pointers_.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(texts_.size()); }
    char **argv() { return pointers_.data(); }
    // The octets of argument i over its original length.
    std::string raw(int i) const { return std::string(pointers_[i], texts_[i].size()); }
    // True only if each octet of the original length is NUL. Cutting the word short with one
    // leading NUL does not pass. An empty word passes trivially.
    bool wiped(int i) const { return raw(i) == std::string(texts_[i].size(), '\0'); }

  private:
    std::vector<std::string> texts_;
    std::vector<char *> pointers_;
};

// What one parse left behind: the return value and the full text written to standard error and
// standard output while it ran.
struct Outcome {
    int rc;
    std::string err;
    std::string out;
};

std::string version_line() {
    return std::string("VARLUNE version: ") + varlune_get_version() + "\n";
}

// A function-local static, because the parser's callback is a plain function and has no test
// object to write to. The list outlives a test, so SetUp() empties it.
std::vector<std::pair<int, std::string>> &local_calls() {
    static std::vector<std::pair<int, std::string>> calls;
    return calls;
}
// Stands in for a tool's own option handler. The argument is read from the global varlune_optarg
// and copied at once, since the next option changes that global; a null one is recorded as an
// empty string.
void record_local(int, char *const *, int option) {
    local_calls().emplace_back(option, varlune_optarg ? varlune_optarg : "");
}

// Callback for CONTAINER_CLEAR on the -T pairs. The key and the value are separate allocations and
// have to go before the pair that points at them.
void free_config_pair(void *item, void *) {
    auto *pair = static_cast<varlune_transport_config *>(item);
    varlune_free(pair->key);
    varlune_free(pair->value);
    varlune_free(pair);
}

// Compares addresses, not contents. A heap copy of the MD5 identifier therefore counts as not the
// library's, which is what release() needs to know: the library's arrays must not be freed, a copy
// must be.
bool is_library_protocol(const oid *p) {
    return p == usmHMACMD5AuthProtocol || p == usmHMACSHA1AuthProtocol || p == usmDESPrivProtocol;
}

void clear_debug_tokens() {
    // Bounded by the table size as well as by the counter, so the loop stays inside dbg_tokens
    // even if the counter runs past it.
    for (int32_t i = 0; i < debug_num_tokens && i < VARLUNE_DEBUG_MAX_TOKENS; ++i) {
        VARLUNE_FREE(dbg_tokens[i].token_name);
        dbg_tokens[i].enabled = 0;
    }
    debug_num_tokens = 0;
}

// The key expected for a pass phrase, derived with HMAC-MD5 whatever the command line says. It
// fits only parses that use MD5, by -a md5 or by default. The failure check is an EXPECT because
// ASSERT macros do not compile in a function that returns a value.
std::vector<u_char> ku_of(const char *phrase) {
    std::vector<u_char> key(USM_AUTH_KU_LEN);
    // Goes in as the buffer size and comes back as the length of the key, which the resize below
    // cuts the vector to.
    size_t len = key.size();
    EXPECT_EQ(generate_Ku(usmHMACMD5AuthProtocol, VARLUNE_USM_PROTO_OID_LEN,
                          reinterpret_cast<const u_char *>(phrase), std::strlen(phrase), key.data(),
                          &len),
              0);
    key.resize(len);
    return key;
}

// Turns a pointer and length into a vector that compares by content. A null pointer gives an empty
// vector, so a missing value fails a comparison instead of crashing the test.
std::vector<u_char> bytes(const u_char *p, size_t n) {
    return p ? std::vector<u_char>(p, p + n) : std::vector<u_char>();
}

// The store's switches outlive a shut-down; every parse starts from none.
void reset_library_switches() {
    // Covers the library's booleans and integers over the whole range of sub-identifiers. Strings
    // in the store are not touched here.
    for (int id = 0; id < VARLUNE_DS_MAX_SUBIDS; ++id) {
        varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, id, 0);
        varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, id, 0);
    }
}

// Every path the library reads or writes points into a fresh directory; the
// library is shut down after each test so that the next parse reads its
// configuration anew.
class ParseArgs : public ::testing::Test {
  protected:
    // Members are built in the order declared: the directory first, then the paths inside it, then
    // the environment variables that carry those paths. Moving dir_ below its users would hand
    // them an object not yet constructed.
    vltest::TempDir dir_;
    std::string conf_ = dir_.file("conf");
    std::string persist_ = dir_.file("persist");
    vltest::ScopedEnv registry_{"SNMP_IGNORE_WINDOWS_REGISTRY", "1"};
    vltest::ScopedEnv confpath_{"SNMPCONFPATH", conf_.c_str()};
    vltest::ScopedEnv persistdir_{"SNMP_PERSISTENT_DIR", persist_.c_str()};
    vltest::ScopedEnv persistfile_{"SNMP_PERSISTENT_FILE", nullptr};
    vltest::ScopedEnv home_{"HOME", nullptr};
    // No module is loaded, so that the library reports nothing missing.
    vltest::ScopedEnv mibs_{"MIBS", ""};
    vltest::ScopedEnv mibdirs_{"MIBDIRS", nullptr};
    // One record shared by the parses of a test. Between parses restart() frees what it owns but
    // does not zero the rest, so a check must look only at what the latest parse sets.
    varlune_session session_{};

    void SetUp() override {
        // Writing a file into it makes the configuration directory exist even for tests that never
        // call write_conf().
        dir_.write("conf/.keep", "");
        local_calls().clear();
        reset_library_switches();
    }
    // Runs before the members are destroyed, so the library shuts down while the temporary
    // directory and the environment variables are still in place.
    void TearDown() override { restart(); }

    // Back to the state before the first parse.
    void restart() {
        // Frees the record first, then shuts the library down, and clears the switches last so
        // that nothing set up to that point reaches the next parse. Tests that need a switch for
        // their next parse must set it after this call. Environment variables changed by a parse
        // are not put back.
        release(session_);
        snmp_shutdown(app);
        reset_library_switches();
        snmp_set_do_debugging(0);
        clear_debug_tokens();
    }

    // What a parse allocated into the record.
    static void release(varlune_session &s) {
        // The community, the security name and the context name are left alone: they may point
        // into argv or into the parser's own copies of secrets, neither of which belongs to the
        // record.
        VARLUNE_FREE(s.securityEngineID);
        VARLUNE_FREE(s.contextEngineID);
        VARLUNE_FREE(s.securityAuthLocalKey);
        VARLUNE_FREE(s.securityPrivLocalKey);
        // -a makes the record point at the library's own array, while -A without -a leaves an
        // allocated copy. Only the copy may be freed.
        if (!is_library_protocol(s.securityAuthProto))
            VARLUNE_FREE(s.securityAuthProto);
        if (!is_library_protocol(s.securityPrivProto))
            VARLUNE_FREE(s.securityPrivProto);
        if (s.transport_configuration) {
            CONTAINER_CLEAR(s.transport_configuration, free_config_pair, nullptr);
            CONTAINER_FREE(s.transport_configuration);
            // release() can see the same record twice, once from a test's own restart() and again
            // from TearDown(). Without the null, the second call would clear a container already
            // freed.
            s.transport_configuration = nullptr;
        }
    }

    // Parses into session_ with both standard streams captured for the length of the call. The
    // caller must keep args alive while it reads the record, since the record may point into argv:
    // under VARLUNE_PARSE_ARGS_NOZERO the community is the argument itself.
    Outcome run(Args &args, int flags = 0, const char *local = nullptr,
                varlune_parse_args_proc proc = nullptr) {
        vltest::CaptureFd err(2);
        vltest::CaptureFd out(1);
        const int rc = varlune_parse_args(args.argc(), args.argv(), &session_, local, proc, flags);
        return {rc, err.text(), out.text()};
    }

    void write_conf(const std::string &name, const std::string &text) {
        dir_.write("conf/" + name, text);
    }
};

int lib_int(int id) {
    return varlune_ds_get_int(VARLUNE_DS_LIBRARY_ID, id);
}
int lib_bool(int id) {
    return varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, id);
}
// Gives "(unset)" for a null string, so a failing comparison tells a value never set from one set
// to the empty text.
std::string lib_string(int id) {
    const char *s = varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, id);
    return s ? s : "(unset)";
}
std::string text_of(const u_char *p, size_t n) {
    return p ? std::string(reinterpret_cast<const char *>(p), n) : "(null)";
}

// One row of the table: the words after the program name, the result wanted and an optional look
// at the record or the store. Rows whose parse fails leave check null.
struct CommandLine {
    const char *name;
    std::vector<std::string> args;
    int rc;          // the result wanted
    const char *err; // the whole standard-error text wanted (null: not checked)
    std::function<void(const varlune_session &)> check;
};

// 66 hex digits make 33 octets, one more than an SNMP engine ID may have. The digits are valid
// hex, so only the length can be refused. It stands before the table because objects in one source
// file are initialised in order and the table copies it.
const std::string eid_33(66, 'a');

const CommandLine command_lines[] = {
    {"v1 with community",
     {"-v", "1", "-c", "public", "host", "1.3.6.1"},
     6,
     "",
     [](const varlune_session &s) {
         EXPECT_EQ(s.version, SNMP_VERSION_1);
         EXPECT_EQ(text_of(s.community, s.community_len), "public");
         EXPECT_STREQ(s.peername, "host");
     }},
    {"v2c in capitals",
     {"-v", "2C", "-cpriv", "udp:127.0.0.1:1161"},
     5,
     "",
     [](const varlune_session &s) {
         // Covers the capital letter in 2C, and an argument joined to its option: -cpriv is one
         // word, so the host is argument 4 and the result 5.
         EXPECT_EQ(s.version, SNMP_VERSION_2c);
         EXPECT_EQ(text_of(s.community, s.community_len), "priv");
         EXPECT_STREQ(s.peername, "udp:127.0.0.1:1161");
     }},
    {"v1 must be spelt 1",
     {"-v", "v1", "-c", "x", "host"},
     -1,
     "Invalid version specified after -v flag: v1\n",
     nullptr},
    {"v3 with the USM letters",
     {"-v", "3", "-u", "alice", "-l", "authNoPriv", "-a", "md5", "-A", "password1", "-e",
      "0x8000000201", "-E", "80 00 00 02 01 09 84 03 01", "-n", "bridge1", "host"},
     18,
     "",
     [](const varlune_session &s) {
         EXPECT_EQ(s.version, SNMP_VERSION_3);
         EXPECT_EQ(text_of(reinterpret_cast<const u_char *>(s.securityName), s.securityNameLen),
                   "alice");
         // authNoPriv is level 2; authPriv is 3.
         EXPECT_EQ(s.securityLevel, 2);
         // An address comparison on purpose: a protocol named with -a must be the library's own
         // array and not a copy, because release() decides by address whether to free it.
         EXPECT_EQ(s.securityAuthProto, usmHMACMD5AuthProtocol);
         EXPECT_EQ(s.securityAuthProtoLen, 10u);
         EXPECT_EQ(bytes(s.securityAuthKey, s.securityAuthKeyLen), ku_of("password1"));
         EXPECT_EQ(bytes(s.securityEngineID, s.securityEngineIDLen),
                   (std::vector<u_char>{0x80, 0, 0, 2, 1}));
         // The -E value is written with blanks between the octets and without 0x, and must give
         // the same kind of result as the 0x form given to -e.
         EXPECT_EQ(bytes(s.contextEngineID, s.contextEngineIDLen),
                   (std::vector<u_char>{0x80, 0, 0, 2, 1, 9, 0x84, 3, 1}));
         EXPECT_EQ(std::string(s.contextName, s.contextNameLen), "bridge1");
     }},
    // The sanitizer build sees the replaced buffers leak if they are kept.
    {"engine IDs and keys given twice: the later ones stand",
     {"-v", "3", "-e", "0x8000000201", "-3e", "0x8000000202", "-3E", "0x8000000301", "-E",
      "0x8000000302", "-3k", "0x0102030405060708090a0b0c0d0e0f10", "-3k",
      "0x1112131415161718191a1b1c1d1e1f20", "host"},
     16,
     "",
     [](const varlune_session &s) {
         // -e and -3e fill the same field, as do -E and -3E, in whichever order they come. The
         // last one given has to win: 0x8000000202 here, and 0x8000000302 for the context below.
         EXPECT_EQ(bytes(s.securityEngineID, s.securityEngineIDLen),
                   (std::vector<u_char>{0x80, 0, 0, 2, 2}));
         EXPECT_EQ(bytes(s.contextEngineID, s.contextEngineIDLen),
                   (std::vector<u_char>{0x80, 0, 0, 3, 2}));
         // Both keys are 16 octets long, so the length cannot tell them apart; the first octet
         // can, 0x11 for the second key and 0x01 for the first. The length is asserted before the
         // octet is read.
         ASSERT_EQ(s.securityAuthLocalKeyLen, 16u);
         EXPECT_EQ(s.securityAuthLocalKey[0], 0x11);
     }},
    {"no -v and no defVersion is v3",
     {"host"},
     2,
     "",
     [](const varlune_session &s) { EXPECT_EQ(s.version, SNMP_VERSION_3); }},
    {"-A without -a takes the default protocol as a copy",
     {"-A", "password1", "host"},
     4,
     "",
     [](const varlune_session &s) {
         ASSERT_NE(s.securityAuthProto, nullptr);
         // The opposite of the -a md5 row: same ten sub-identifiers, different address. This copy
         // belongs to the record, and release() frees it.
         EXPECT_NE(s.securityAuthProto, usmHMACMD5AuthProtocol);
         EXPECT_EQ(std::vector<oid>(s.securityAuthProto, s.securityAuthProto + 10),
                   std::vector<oid>(usmHMACMD5AuthProtocol, usmHMACMD5AuthProtocol + 10));
         EXPECT_EQ(bytes(s.securityAuthKey, s.securityAuthKeyLen), ku_of("password1"));
     }},
    {"-a SHA and -x des",
     {"-a", "SHA", "-x", "des", "host"},
     6,
     "",
     [](const varlune_session &s) {
         EXPECT_EQ(s.securityAuthProto, usmHMACSHA1AuthProtocol);
         EXPECT_EQ(s.securityPrivProto, usmDESPrivProtocol);
         EXPECT_EQ(s.securityPrivProtoLen, 10u);
     }},
    {"short pass phrase", {"-A", "1234567", "host"}, -3, nullptr, nullptr},
    {"privacy pass phrase without an authentication protocol",
     {"-X", "password2", "host"},
     -3,
     nullptr,
     nullptr},
    {"bad -a",
     {"-a", "bogus", "host"},
     -1,
     "Invalid authentication protocol specified after -a flag: bogus\n",
     nullptr},
    {"bad -x",
     {"-x", "AES", "host"},
     -1,
     "Invalid privacy protocol specified after -x flag: AES\n",
     nullptr},
    {"bad -l",
     {"-l", "secret", "host"},
     -1,
     "Invalid security level specified after -l flag: secret\n",
     nullptr},
    {"-l digits are exact",
     {"-l", "1x", "host"},
     -1,
     "Invalid security level specified after -l flag: 1x\n",
     nullptr},
    {"-e of 4 octets",
     {"-e", "01020304", "host"},
     -1,
     "Invalid engine ID value after -e flag.\n",
     nullptr},
    {"-e of 33 octets",
     {"-e", eid_33, "host"},
     -1,
     "Invalid engine ID value after -e flag.\n",
     nullptr},
    {"-e of bad hex",
     {"-e", "0x80zz000201", "host"},
     -1,
     "Bad engine ID value after -e flag.\n",
     nullptr},
    {"-E of 4 octets",
     {"-E", "01020304", "host"},
     -1,
     "Invalid engine ID value after -E flag.\n",
     nullptr},
    {"-E of bad hex", {"-E", "8", "host"}, -1, "Bad engine ID value after -E flag.\n", nullptr},
    {"retries and timeout",
     {"-r", "0", "-t", "0.5", "-v1", "-c", "x", "host"},
     9,
     "",
     [](const varlune_session &s) {
         // Zero retries is a valid request and must not be taken for "not given".
         EXPECT_EQ(s.retries, 0);
         // The record holds microseconds: 0.5 seconds times 1000000 is 500000.
         EXPECT_EQ(s.timeout, 500000);
     }},
    {"-t 2 is two seconds",
     {"-t2", "host"},
     3,
     "",
     [](const varlune_session &s) { EXPECT_EQ(s.timeout, 2000000); }},
    {"-r -1", {"-r", "-1", "host"}, -1, "Invalid number of retries after -r flag.\n", nullptr},
    {"-r x", {"-r", "x", "host"}, -1, "Invalid number of retries after -r flag.\n", nullptr},
    {"-t 0", {"-t", "0", "host"}, -1, "Invalid timeout in seconds after -t flag.\n", nullptr},
    {"-t -1", {"-t", "-1", "host"}, -1, "Invalid timeout in seconds after -t flag.\n", nullptr},
    {"-Z boots,time",
     {"-Z", "5,100", "host"},
     4,
     "",
     [](const varlune_session &s) {
         EXPECT_EQ(s.engineBoots, 5u);
         EXPECT_EQ(s.engineTime, 100u);
     }},
    {"-Z bad boots", {"-Z", "x", "host"}, -1, "Need engine boots value after -Z flag.\n", nullptr},
    {"-Z bad time after the comma",
     {"-Z", "5,x", "host"},
     -1,
     "Need engine time after \"-Z engineBoot,\".\n",
     nullptr},
    {"-Z without a time", {"-Z", "5"}, -1, "Need engine time after \"-Z engineBoot\".\n", nullptr},
    {"output options",
     {"-Oqn", "-c", "x", "-v", "1", "host"},
     7,
     "",
     [](const varlune_session &) {
         // One word may carry several output letters: q switches quick printing on and n picks
         // numeric OIDs. In the next row, -Oqz, the message names only z, the letter that is not
         // known.
         EXPECT_EQ(lib_bool(VARLUNE_DS_LIB_QUICK_PRINT), 1);
         EXPECT_EQ(lib_int(VARLUNE_DS_LIB_OID_OUTPUT_FORMAT), VARLUNE_OID_OUTPUT_NUMERIC);
     }},
    {"bad output option",
     {"-Oqz", "host"},
     -1,
     "Unknown output option passed to -O: z.\n",
     nullptr},
    {"input options, -Is taking the next argument",
     {"-IR", "-Is", ".0", "host"},
     5,
     "",
     [](const varlune_session &s) {
         // -Is has no suffix in its own word and takes ".0" from the next one. That word must not
         // be mistaken for the hostname, hence host at 4 and a result of 5.
         EXPECT_EQ(lib_bool(VARLUNE_DS_LIB_RANDOM_ACCESS), 1);
         EXPECT_EQ(lib_string(VARLUNE_DS_LIB_OIDSUFFIX), ".0");
         EXPECT_STREQ(s.peername, "host");
     }},
    {"bad input option", {"-Iz", "host"}, -1, "Unknown input option passed to -I: z.\n", nullptr},
    {"MIB parser options",
     {"-Pd", "host"},
     3,
     "",
     [](const varlune_session &) { EXPECT_EQ(lib_bool(VARLUNE_DS_LIB_SAVE_MIB_DESCRS), 1); }},
    {"bad MIB parser option",
     {"-Pq", "host"},
     -1,
     "Unknown parsing option passed to -P: q.\n",
     nullptr},
    {"-m sets MIBS",
     {"-m", "ALL", "host"},
     4,
     "",
     [](const varlune_session &) {
         // -m works through the environment, which restart() does not restore; the test loop sets
         // MIBS back to empty after each row.
         ASSERT_NE(std::getenv("MIBS"), nullptr);
         EXPECT_STREQ(std::getenv("MIBS"), "ALL");
     }},
    {"-M +DIR extends the default",
     {"-M", "+/extra/mibs", "host"},
     4,
     "",
     [](const varlune_session &) {
         EXPECT_EQ(lib_string(VARLUNE_DS_LIB_MIBDIRS),
                   std::string(VARLUNE_PREFIX_FOR_TESTS) + "/share/snmp/mibs;/extra/mibs");
     }},
    {"-D tokens",
     {"-Dtok_a,tok_b", "host"},
     3,
     nullptr,
     [](const varlune_session &) {
         EXPECT_EQ(snmp_get_do_debugging(), 1);
         // The lookup answers 0 for a registered token and -1 for an unknown one, so 0 is the good
         // result here. The comma in -Dtok_a,tok_b separates two tokens.
         EXPECT_EQ(debug_is_token_registered("tok_a"), 0);
         EXPECT_EQ(debug_is_token_registered("tok_b"), 0);
         EXPECT_EQ(debug_is_token_registered("tok_c"), -1);
     }},
    {"-d dumps packets",
     {"-d", "host"},
     3,
     "",
     [](const varlune_session &) { EXPECT_EQ(lib_bool(VARLUNE_DS_LIB_DUMP_PACKET), 1); }},
    {"-L bad letter", {"-Lz", "host"}, -1, "Unknown logging option passed to -L: z.\n", nullptr},
    {"-Y remembers a line",
     {"-Y", "defVersion 2c", "-c", "x", "host"},
     6,
     "",
     [](const varlune_session &s) { EXPECT_EQ(s.version, SNMP_VERSION_2c); }},
    {"-T pair",
     {"-T", "bind=127.0.0.1", "host"},
     4,
     "",
     [](const varlune_session &s) {
         ASSERT_NE(s.transport_configuration, nullptr);
         ASSERT_EQ(s.transport_configuration->get_size(s.transport_configuration), 1u);
     }},
    {"-T without =", {"-T", "bind", "host"}, -1, "-T expects a NAME=VALUE pair.\n", nullptr},
    {"-p is gone",
     {"-p", "161", "host"},
     -1,
     "Warning: -p option is no longer used - specify the remote host as HOST:PORT\n",
     nullptr},
    {"unknown letter", {"-q", "host"}, -1, "getopt: illegal option -- q\n", nullptr},
    {"missing argument",
     {"-v", "1", "-c"},
     -1,
     "getopt: option requires an argument -- c\n",
     nullptr},
    {"-h", {"-h", "host"}, -1, "", nullptr},
    {"--help", {"--help", "host"}, -1, "", nullptr},
    {"--HELP in any case", {"--HELP"}, -1, "", nullptr},
    {"no hostname", {"-v", "1", "-c", "public"}, -1, "No hostname specified.\n", nullptr},
    {"v2c without community", {"-v", "2c", "host"}, -1, "No community name specified.\n", nullptr},
    {"--defCommunity leaves the community to the open",
     {"--defCommunity=pub", "-v", "2c", "host"},
     5,
     "",
     [](const varlune_session &s) {
         // The record stays null and the parse still succeeds, because the default community is in
         // the library store. Compare the row with "-v 2c host" alone, which is refused.
         EXPECT_EQ(s.community, nullptr);
         EXPECT_EQ(lib_string(VARLUNE_DS_LIB_COMMUNITY), "pub");
     }},
    {"--defVersion=1 counts before the version is decided",
     {"--defVersion=1", "-c", "x", "host"},
     5,
     "",
     [](const varlune_session &s) { EXPECT_EQ(s.version, SNMP_VERSION_1); }},
    {"a lone - takes the next argument as a long option",
     {"-", "dumpPacket", "host"},
     4,
     "",
     [](const varlune_session &) { EXPECT_EQ(lib_bool(VARLUNE_DS_LIB_DUMP_PACKET), 1); }},
    {"options stop at the first non-option",
     {"-v", "1", "-c", "x", "host", "-r", "7", "--help"},
     6,
     "",
     [](const varlune_session &s) {
         // The words after the host belong to the tool. -r 7 must not change the retries and
         // --help must not end the parse; the result 6 is the index of -r.
         EXPECT_EQ(s.retries, SNMP_DEFAULT_RETRIES);
         EXPECT_STREQ(s.peername, "host");
     }},
    {"-- ends the options",
     {"-v1", "-cx", "--", "-host"},
     5,
     "",
     [](const varlune_session &s) { EXPECT_STREQ(s.peername, "-host"); }},
};

// Runs the table in one process and over one record, so each row is cleaned up before the next. A
// row is a separate EXPECT group under its own trace name, and one failing row does not hide the
// others unless a check stops early with a crash.
TEST_F(ParseArgs, CommandLinesFillTheSessionAndStores) {
#ifdef _WIN32
    GTEST_SKIP() << "needs MIBS set to the empty list, which the Windows C library cannot hold "
                    "(an empty value removes the variable)";
#endif
    for (const CommandLine &c : command_lines) {
        SCOPED_TRACE(c.name);
        Args args(c.args);
        const Outcome o = run(args);
        EXPECT_EQ(o.rc, c.rc);
        if (c.err) {
            EXPECT_EQ(o.err, c.err);
        }
        EXPECT_EQ(o.out, "");
        // Before restart(), which frees the buffers the check reads.
        if (c.check)
            c.check(session_);
        restart();
        // The -m row leaves MIBS at ALL, and restart() does not undo that. Without this line the
        // rows after it would start with modules to load.
        varlune_setenv("MIBS", "", 1);
    }
}

// An option whose value is checked refuses an empty word with its own text,
// read from a buffer of exactly the word's size so that a read past it shows.
TEST_F(ParseArgs, OptionsRefuseAnEmptyWordWithTheirUsageError) {
    // Each option is followed by the empty word and then by "host", so the refusal cannot come
    // from a missing argument or a missing hostname. For -3 the empty word stands where the option
    // letter is expected.
    const struct {
        const char *option;
        const char *err;
    } cases[] = {
        {"-v", "Invalid version specified after -v flag: \n"},
        {"-r", "Invalid number of retries after -r flag.\n"},
        {"-t", "Invalid timeout in seconds after -t flag.\n"},
        {"-Z", "Need engine boots value after -Z flag.\n"},
        {"-e", "Invalid engine ID value after -e flag.\n"},
        {"-E", "Invalid engine ID value after -E flag.\n"},
        {"-l", "Invalid security level specified after -l flag: \n"},
        {"-a", "Invalid authentication protocol specified after -a flag: \n"},
        {"-x", "Invalid privacy protocol specified after -x flag: \n"},
        {"-T", "-T expects a NAME=VALUE pair.\n"},
        {"-3", "Missing SNMPv3 option letter after -3 flag.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.option);
        std::unique_ptr<char[]> empty(new char[1]{});
        // Rebuilt for each case because the parser receives writable arguments and may overwrite
        // them.
        std::string option = c.option, tool = "vltool", host = "host";
        char *argv[] = {tool.data(), option.data(), empty.get(), host.data(), nullptr};
        vltest::CaptureFd err(2);
        const int rc = varlune_parse_args(4, argv, &session_, nullptr, nullptr, 0);
        EXPECT_EQ(rc, VARLUNE_PARSE_ARGS_ERROR_USAGE);
        EXPECT_EQ(err.text(), c.err);
        restart();
    }
}

// A version request stops the parse with its own result, distinct from an error and from an
// argument index, so that a tool can exit with success. The text goes to standard error, and the
// long form is matched in any case.
TEST_F(ParseArgs, VersionOptionsPrintTheVersionAndAskForExit) {
    for (const char *word : {"-V", "--version", "--VERSION"}) {
        SCOPED_TRACE(word);
        Args args({word, "host"});
        const Outcome o = run(args);
        EXPECT_EQ(o.rc, VARLUNE_PARSE_ARGS_SUCCESS_EXIT);
        EXPECT_EQ(o.err, version_line());
    }
}

TEST_F(ParseArgs, DirectiveListReadsTheConfigurationAndAsksForExit) {
#ifdef _WIN32
    GTEST_SKIP() << "needs MIBS set to the empty list, which the Windows C library cannot hold "
                    "(an empty value removes the variable)";
#endif
    Args args({"-H"});
    const Outcome o = run(args);
    EXPECT_EQ(o.rc, VARLUNE_PARSE_ARGS_SUCCESS_EXIT);
    // rfind() with position 0 can match only at the start, so this checks that nothing is printed
    // ahead of the heading.
    EXPECT_EQ(o.err.rfind("Configuration directives understood:\n", 0), 0u) << o.err;
    EXPECT_THAT(o.err, HasSubstr("  In snmp.conf and snmp.local.conf:\n"));
    EXPECT_THAT(o.err, HasSubstr("defVersion"));
}

// The command lines carry no -v, so the version can come only from snmp.conf. The configuration is
// read when the library starts, which is why restart() has to come between the two files.
TEST_F(ParseArgs, ConfiguredDefaultsDecideVersionAndCommunity) {
    write_conf("snmp.conf", "defVersion 1\n");
    Args v1({"-c", "x", "host"});
    EXPECT_EQ(run(v1).rc, 4);
    EXPECT_EQ(session_.version, SNMP_VERSION_1);
    restart();

    // Only the store's switch lets a community-based call go without one.
    write_conf("snmp.conf", "defVersion 2c\n");
    // Has to follow restart(), which sets the switches back to 0. The debugging token below is
    // needed too, as the notice about the missing community is a trace message and shows only when
    // tracing is on.
    varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_IGNORE_NO_COMMUNITY, 1);
    snmp_set_do_debugging(1);
    debug_register_tokens("snmp_parse_args");
    Args v2c({"host"});
    const Outcome o = run(v2c);
    EXPECT_EQ(o.rc, 2);
    EXPECT_EQ(session_.version, SNMP_VERSION_2c);
    EXPECT_EQ(session_.community, nullptr);
    EXPECT_THAT(o.err, HasSubstr("ignoring that the community string is not present\n"));
}

// A failed key derivation prints two things, the library's own error under the program name and
// then the parser's sentence. "1234567" is 7 characters, one below the 8 that a USM pass phrase
// needs.
TEST_F(ParseArgs, KeyDerivationFailuresReportTheLibraryErrorFirst) {
    Args short_phrase({"-A", "1234567", "host"});
    Outcome o = run(short_phrase);
    EXPECT_EQ(o.rc, VARLUNE_PARSE_ARGS_ERROR);
    EXPECT_THAT(o.err, HasSubstr("vltool: "));
    const std::string auth_line =
        "Error generating a key (Ku) from the supplied authentication pass phrase. \n";
    // Guards the subtraction in the next line: sizes are unsigned, so a shorter text would wrap to
    // a huge start position and make substr() throw.
    ASSERT_GE(o.err.size(), auth_line.size());
    EXPECT_EQ(o.err.substr(o.err.size() - auth_line.size()), auth_line);
    EXPECT_LT(o.err.find("vltool: "), o.err.find(auth_line));
    restart();

    // "password2" is long enough, so the phrase is not the cause here. The privacy key is derived
    // with the authentication protocol, and none has been chosen.
    Args priv_only({"-X", "password2", "host"});
    o = run(priv_only);
    EXPECT_EQ(o.rc, VARLUNE_PARSE_ARGS_ERROR);
    EXPECT_THAT(o.err,
                HasSubstr("Error generating a key (Ku) from the supplied privacy pass phrase. \n"));
    EXPECT_THAT(o.err, HasSubstr("vltool: "));
}

TEST_F(ParseArgs, CallersLettersGoToTheirHandler) {
    Args args({"-C", "value", "-f", "-v1", "-cx", "host"});
    // In "C:f" the colon gives C an argument and f none. Only these letters reach record_local();
    // -v1 and -cx are handled by the parser itself, so two calls are expected although four
    // options are given.
    const Outcome o = run(args, 0, "C:f", record_local);
    EXPECT_EQ(o.rc, 7);
    ASSERT_EQ(local_calls().size(), 2u);
    EXPECT_EQ(local_calls()[0], std::make_pair(int{'C'}, std::string("value")));
    EXPECT_EQ(local_calls()[1].first, 'f');
}

TEST_F(ParseArgs, TooManyLocalOptionsAreRefused) {
    const std::string base(vl_parse_args::base_options);
    // Fills the option list to the limit: the built-in letters plus these make
    // VARLUNE_PARSE_ARGS_MAX_OPTS - 1 characters, leaving one for the terminating NUL. One more
    // "f" must be refused. The letter itself does not matter, as no command line here uses it.
    const std::string fits(VARLUNE_PARSE_ARGS_MAX_OPTS - 1 - base.size(), 'f');
    Args ok({"-v1", "-cx", "host"});
    EXPECT_EQ(run(ok, 0, fits.c_str()).rc, 4);
    restart();

    const std::string too_many = fits + "f";
    Args refused({"-v1", "-cx", "host"});
    const Outcome o = run(refused, 0, too_many.c_str());
    EXPECT_EQ(o.rc, VARLUNE_PARSE_ARGS_ERROR_USAGE);
    EXPECT_EQ(o.err, "Too many localOpts in snmp_parse_args()\n");
}

// Secrets are hidden from whoever lists the process's arguments, so the parser copies each one,
// points the record at the copy and overwrites the original. The option letters stay readable.
TEST_F(ParseArgs, SecretArgumentsAreCopiedAndWipedUnlessKept) {
    Args wiped({"-v", "1", "-c", "public", "-u", "bob", "-Apassword1", "-X", "password2", "-l",
                "ap", "host"});
    ASSERT_EQ(run(wiped).rc, 13);
    EXPECT_EQ(text_of(session_.community, session_.community_len), "public");
    EXPECT_EQ(std::string(session_.securityName, session_.securityNameLen), "bob");
    EXPECT_TRUE(wiped.wiped(4));
    EXPECT_TRUE(wiped.wiped(6));
    // A joined argument loses only its value: "-A" remains and the 9 characters of "password1"
    // become NULs.
    EXPECT_EQ(wiped.raw(7), std::string("-A") + std::string(9, '\0'));
    EXPECT_TRUE(wiped.wiped(9));
    EXPECT_EQ(bytes(session_.securityAuthKey, session_.securityAuthKeyLen), ku_of("password1"));
    // The privacy pass phrase goes through the same MD5 derivation as the authentication one, so
    // ku_of() serves for both.
    EXPECT_EQ(bytes(session_.securityPrivKey, session_.securityPrivKeyLen), ku_of("password2"));
    EXPECT_EQ(session_.securityLevel, 3);
    restart();

    Args kept({"-v", "1", "-c", "public", "-u", "bob", "host"});
    ASSERT_EQ(run(kept, VARLUNE_PARSE_ARGS_NOZERO).rc, 8);
    EXPECT_EQ(kept.raw(4), "public");
    // With the flag set there is no copy at all: the record points straight at the arguments, so
    // argv must live as long as the session is used.
    EXPECT_EQ(session_.community, reinterpret_cast<u_char *>(kept.argv()[4]));
    EXPECT_EQ(session_.securityName, kept.argv()[6]);
}

// Configuration lines on the command line carry secrets too: what follows
// the directive goes, the directive stays, and the library has the value.
TEST_F(ParseArgs, SecretsInConfigurationLinesAreWiped) {
    Args args({"-Y", "defAuthPassphrase secret-one", "--defPrivPassphrase=secret-two", "-",
               "defCommunity=secret-three", "-Y", "defVersion 2c", "--defSecurityName=bob",
               "host"});
    ASSERT_EQ(run(args).rc, 10);
    // Only what follows the directive and its separator goes: 10 NULs for "secret-one", after a
    // blank that is kept. With "=" as separator the sign is kept in the same way.
    EXPECT_EQ(args.raw(2), "defAuthPassphrase " + std::string(10, '\0'));
    EXPECT_EQ(args.raw(3), "--defPrivPassphrase=" + std::string(10, '\0'));
    EXPECT_EQ(args.raw(5), "defCommunity=" + std::string(12, '\0'));
    // The directive decides whether a line is secret. A version is not, and neither is
    // defSecurityName in the next check, although a name given with -u is wiped.
    EXPECT_EQ(args.raw(7), "defVersion 2c");
    EXPECT_EQ(args.raw(8), "--defSecurityName=bob");
    EXPECT_EQ(lib_string(VARLUNE_DS_LIB_AUTHPASSPHRASE), "secret-one");
    EXPECT_EQ(lib_string(VARLUNE_DS_LIB_PRIVPASSPHRASE), "secret-two");
    EXPECT_EQ(lib_string(VARLUNE_DS_LIB_COMMUNITY), "secret-three");
    // A 2c parse without -c succeeds because defCommunity has supplied the community through the
    // store.
    EXPECT_EQ(session_.version, SNMP_VERSION_2c);
    restart();

    Args kept({"-Y", "defAuthPassphrase secret-one", "--defPrivPassphrase=secret-two", "host"});
    ASSERT_EQ(run(kept, VARLUNE_PARSE_ARGS_NOZERO).rc, 5);
    EXPECT_EQ(kept.raw(2), "defAuthPassphrase secret-one");
    EXPECT_EQ(kept.raw(3), "--defPrivPassphrase=secret-two");
}

// Any number of secret-bearing options fit: each copy stays valid for the
// record that points at it, also after later parses.
TEST_F(ParseArgs, AnyNumberOfSecretArgumentsKeepTheirCopies) {
    Args first({"-v1", "-c", "first-community", "host"});
    ASSERT_EQ(run(first).rc, 5);
    // A shallow copy: its community still points at the parser's copy of "first-community". The
    // restart() below frees the buffers the record owns, so only fields outside release() may be
    // read from it afterwards.
    varlune_session earlier = session_;
    restart();

    // The count runs on through the process and earlier tests have added to it, so only the
    // difference is checked.
    const size_t copies_before = vl_parse_args::secret_copy_count();
    Args many({"-v", "2c", "-c", "c-one", "-u", "u-one", "-A", "password1", "-X", "password2", "-c",
               "c-two", "-u", "u-two", "-A", "password3", "-c", "c-final", "host"});
    ASSERT_EQ(run(many).rc, 20);
    // Four -c and -u values ahead of the last community, three -A and -X phrases and that
    // community itself make 8. A replaced value is counted too: c-one and c-two keep their copies
    // although only c-final is used.
    EXPECT_EQ(vl_parse_args::secret_copy_count() - copies_before, 8u);
    for (int i : {4, 6, 8, 10, 12, 14, 16, 18})
        EXPECT_TRUE(many.wiped(i)) << i;
    EXPECT_EQ(text_of(session_.community, session_.community_len), "c-final");
    EXPECT_EQ(std::string(session_.securityName, session_.securityNameLen), "u-two");
    EXPECT_EQ(bytes(session_.securityAuthKey, session_.securityAuthKeyLen), ku_of("password3"));
    // Reads the first parse's community after a shutdown and a second parse, which holds only if
    // copies are neither freed nor moved when more are added.
    EXPECT_EQ(text_of(earlier.community, earlier.community_len), "first-community");
}

// The two-word form of -Z takes both numbers as its own. If 100 were left over it would become the
// hostname; instead host is argument 4 and the result is 5.
TEST_F(ParseArgs, BootsAndTimeAsTwoArgumentsUseUpBoth) {
    Args args({"-Z", "5", "100", "host", "1.3.6.1"});
    const Outcome o = run(args);
    EXPECT_EQ(o.rc, 5);
    EXPECT_STREQ(session_.peername, "host");
    EXPECT_EQ(session_.engineBoots, 5u);
    EXPECT_EQ(session_.engineTime, 100u);

    restart();
    Args bad({"-Z", "5", "later", "host"});
    // The text names "-Z engineBoot" without a comma, which tells this form from the "5,x" one in
    // the table.
    EXPECT_EQ(run(bad).err, "Need engine time after \"-Z engineBoot\".\n");
}

// The -3 options take their value in several shapes: as the next word, joined to the letter, or as
// letter=value in a word of its own. Each shape has to be wiped at a different offset.
TEST_F(ParseArgs, SnmpV3LetterSecretsAreWipedToo) {
    const std::string key16 = "0x00112233445566778899aabbccddeeff";
    Args args({"-3A", "password1", "-3Xpassword2", "-3", "u=carol", "-3k", key16, "-3K" + key16,
               "-3m", key16, "-3M", key16, "-3l", "authPriv", "host"});
    ASSERT_EQ(run(args).rc, 16);
    EXPECT_TRUE(args.wiped(2));
    EXPECT_EQ(args.raw(3), std::string("-3X") + std::string(9, '\0'));
    // The letter and the equals sign stay, and the 5 characters of "carol" go.
    EXPECT_EQ(args.raw(5), std::string("u=") + std::string(5, '\0'));
    EXPECT_TRUE(args.wiped(7));
    EXPECT_EQ(args.raw(8), "-3K" + std::string(key16.size(), '\0'));
    EXPECT_TRUE(args.wiped(10));
    EXPECT_TRUE(args.wiped(12));
    // The security level is no secret and stays readable.
    EXPECT_EQ(args.raw(14), "authPriv");

    // The record keeps what the wiped texts said.
    EXPECT_EQ(std::string(session_.securityName, session_.securityNameLen), "carol");
    EXPECT_EQ(bytes(session_.securityAuthKey, session_.securityAuthKeyLen), ku_of("password1"));
    EXPECT_EQ(bytes(session_.securityPrivKey, session_.securityPrivKeyLen), ku_of("password2"));
    const std::vector<u_char> key = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                     0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    EXPECT_EQ(bytes(session_.securityAuthLocalKey, session_.securityAuthLocalKeyLen), key);
    EXPECT_EQ(bytes(session_.securityPrivLocalKey, session_.securityPrivLocalKeyLen), key);
    EXPECT_EQ(session_.securityLevel, 3);
}

TEST_F(ParseArgs, ArgumentTraceMasksSecrets) {
    snmp_set_do_debugging(1);
    debug_register_tokens("snmp_parse_args");
    Args args({"-v", "2c", "-c", "s3cr3t-comm", "-Apass-phrase-1", "-X", "pass-phrase-2",
               "--defAuthPassphrase=pass-phrase-3", "-r", "2", "host"});
    // Run without wiping, so that a secret missing from the trace was masked there and not merely
    // erased before it was printed.
    const Outcome o = run(args, VARLUNE_PARSE_ARGS_NOZERO);
    ASSERT_EQ(o.rc, 12);
    EXPECT_THAT(o.err, Not(HasSubstr("s3cr3t")));
    EXPECT_THAT(o.err, Not(HasSubstr("pass-phrase")));
    EXPECT_THAT(o.err, HasSubstr(" arg 4 = ********\n"));
    EXPECT_THAT(o.err, HasSubstr(" arg 5 = -A********\n"));
    EXPECT_THAT(o.err, HasSubstr(" arg 8 = --defAuthPassphrase=********\n"));
    EXPECT_THAT(o.err, HasSubstr(" arg 10 = 2\n"));
    EXPECT_THAT(o.err, HasSubstr(" arg 11 = host\n"));
    EXPECT_THAT(o.err, HasSubstr("starting: "));
    // The number is the index of the next argument to read: after "-v 2c", arguments 1 and 2, it
    // is 3. In the last check, "11/12" is the index of the host over the argument count.
    EXPECT_THAT(o.err, HasSubstr("handling (#3): v\n"));
    EXPECT_THAT(o.err, HasSubstr("finished: 11/12\n"));
}

// One command line and how the trace should print it. The mask is eight asterisks whatever the
// length of the secret, so the length is not given away either.
struct TraceCase {
    std::vector<std::string> args;
    std::vector<std::string> shown; // arguments 1.. as traced
};

const TraceCase trace_cases[] = {
    {{"-cpublic", "host"}, {"-c********", "host"}},
    {{"-dcpublic"}, {"-dc********"}},
    {{"-rc", "public"}, {"-rc", "public"}}, // "c" is the value of -r
    {{"-3Asecret1"}, {"-3A********"}},
    {{"-3A", "secret1"}, {"-3A", "********"}},
    {{"-3", "X=secret1"}, {"-3", "X=********"}},
    {{"-3", "X", "secret1"}, {"-3", "X", "********"}},
    {{"-3k", "0x0102"}, {"-3k", "********"}},
    {{"-3u", "carol"}, {"-3u", "carol"}},
    // -Lf uses the next argument as its file: the secret after it is still
    // found.
    {{"-Lf", "-c", "x", "host"}, {"-Lf", "-c", "********", "host"}},
    {{"-Z", "1", "2", "-A", "secret1"}, {"-Z", "1", "2", "-A", "********"}},
    {{"-", "defPrivPassphrase=secret1"}, {"-", "defPrivPassphrase=********"}},
    {{"-Y", "defCommunity secret1"}, {"-Y", "defCommunity ********"}},
    {{"-Y", "defVersion 3"}, {"-Y", "defVersion 3"}},
    {{"--dumpPacket"}, {"--dumpPacket"}},
    {{"-c", ""}, {"-c", ""}},
};

TEST(ParseArgsTrace, SecretsAreMaskedWhereverAnOptionTakesThem) {
    // Calls the masking function directly, without a parse, so it needs neither the fixture nor
    // the library's configuration. It must follow the same rules as the parser about which word
    // belongs to which option: in "-rc public" the c is the value of -r, and nothing is masked.
    const std::string options(vl_parse_args::base_options);
    for (const TraceCase &c : trace_cases) {
        Args args(c.args);
        const std::vector<std::string> shown =
            vl_parse_args::traced_arguments(args.argc(), args.argv(), options);
        // Asserted, because the lines below read the first element and step past it. The extra one
        // is the program name, which the rows leave out.
        ASSERT_EQ(shown.size(), c.shown.size() + 1);
        EXPECT_EQ(shown[0], "vltool");
        EXPECT_EQ(std::vector<std::string>(shown.begin() + 1, shown.end()), c.shown) << args.raw(1);
    }
}

TEST_F(ParseArgs, LongOptionsBecomeConfigurationLines) {
    // Starts the library first, since a long option is carried out as a configuration line and its
    // directive must be known by then.
    init_snmp(app);
    struct {
        const char *text;
        std::function<void()> check;
    } const cases[] = {
        {"dumpPacket", [] { EXPECT_EQ(lib_bool(VARLUNE_DS_LIB_DUMP_PACKET), 1); }},
        {"defVersion=1", [] { EXPECT_EQ(lib_int(VARLUNE_DS_LIB_SNMPVERSION), 128); }},
        {"defSecurityName bob", [] { EXPECT_EQ(lib_string(VARLUNE_DS_LIB_SECNAME), "bob"); }},
        {"defCommunity=a=b", [] { EXPECT_EQ(lib_string(VARLUNE_DS_LIB_COMMUNITY), "a=b"); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        handle_long_opt(c.text);
        c.check();
    }
    // A null text has to be accepted without a crash; there is no result to check.
    handle_long_opt(nullptr);
}

TEST_F(ParseArgs, UsageAndOptionHelp) {
    vltest::TempDir out_dir;
    const std::string path = out_dir.file("help");
    FILE *f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    snmp_parse_args_usage(f);
    // Marks where the usage text ends, so the comparison below also catches a stray newline or
    // blank between the two outputs.
    std::fputc('|', f);
    snmp_parse_args_descriptions(f);
    // The stream is buffered, so it has to be closed before the file is read back.
    std::fclose(f);
    const std::string text = vltest::read_file(path);

    EXPECT_EQ(text.rfind("[OPTIONS] AGENT|  Version:  " + std::string(varlune_get_version()) +
                             "\n\nOPTIONS:\n  -h, --help\t\tdisplay this help message\n",
                         0),
              0u)
        << text;
    // Several entries run from an option into the heading that follows it, so they check the order
    // of the sections and not just the presence of each line.
    const char *lines[] = {
        "  -V, --version\t\tdisplay package version number\nSNMP Version 1 or 2c specific\n"
        "  -c COMMUNITY\t\tset the community string\nSNMP Version 3 specific\n",
        "  -u USER-NAME\t\tset security name (e.g. zelk)\n",
        "  -Z BOOTS,TIME\t\tset destination engine boots/time\nGeneral communication options\n",
        "  -D[TOKEN[,...]]\tturn on debugging output for the specified TOKENs\n"
        "\t\t\t   (ALL gives extremely verbose debugging output)\nGeneral options\n",
        "    (default: ",
        "  -P MIBOPTS\t\tToggle various defaults controlling MIB parsing:\n\t\t\t  ",
        "  -O OUTOPTS\t\tToggle various defaults controlling output display:\n\t\t\t  ",
        "  -I INOPTS\t\tToggle various defaults controlling input parsing:\n\t\t\t  ",
        "  -L LOGOPTS\t\tToggle various defaults controlling logging:\n\t\t\t  e:           log "
        "to standard error\n",
    };
    for (const char *line : lines)
        EXPECT_THAT(text, HasSubstr(line));
    // Kept out of the list because the default directory is known only at run time.
    EXPECT_THAT(text,
                HasSubstr(std::string("    (default: ") + varlune_get_mib_directory() + ")\n"));
}

} // namespace
