// USM users: keys built by createUser, the sorted list, usmUser lines written
// at a store and read back at the next start, the userSet directives, the
// default protocols and the user made from a session's parameters.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include <varlune/callback.h>
#include <varlune/crypto.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/engine_time.h>
#include <varlune/keytools.h>
#include <varlune/pdu.h>
#include <varlune/read_config.h>
#include <varlune/secmod.h>
#include <varlune/session.h>
#include <varlune/snmp_v3.h>
#include <varlune/tools.h>
#include <varlune/usm.h>

#include "security/octets.h"
#include "test_support.h"
#include "security/v3_start_fixture.h"

namespace {

using sectest::bytes;
using sectest::from_hex;
using sectest::to_hex;

// RFC 3414 A.3.1: "maplesyrup" localised to engine 00..02 with MD5.
const char rfc_engine[] = "000000000000000000000002";
// Ku depends on the pass phrase and the hash alone, while Kul also mixes in the engine ID, so
// rfc_kul below holds at rfc_engine only. Both are 32 hex digits, hence 16 octets.
const char rfc_ku[] = "9faf3283884e92834ebc9847d8edd963";
const char rfc_kul[] = "526f5eed9fcce26f8964c2930787d82b";
// The local engine of these tests: a text engine ID "abc".
const char local_engine[] = "80001f8804616263";
// start() puts this line at the head of each vltest.conf it writes. The last three octets of
// local_engine, 61 62 63, are the ASCII text "abc" given here.
const char local_conf[] = "engineID abc\n";

const bytes rfc_id = from_hex(rfc_engine);
const bytes local_id = from_hex(local_engine);

// A null pointer gives "absent", while a present OID gets a dot before each number, so {0, 0}
// becomes ".0.0". That keeps a missing cloneFrom apart from one that is set to 0.0.
std::string oid_text(const oid *o, size_t len) {
    if (!o)
        return "absent";
    std::string out;
    for (size_t i = 0; i < len; ++i)
        out.append(".").append(std::to_string(o[i]));
    return out;
}

// Only the pointer decides between "absent" and a value; a length left over beside a null pointer
// does not show in the text.
std::string hex_or_absent(const u_char *p, size_t len) {
    return p ? "0x" + to_hex(p, len) : "absent";
}

// Every field of a user, for comparing users and for readable failures.
std::string describe(const usm_user *u) {
    if (!u)
        return "no user";
    // The text holds values and no addresses, so images of users taken before and after a restart
    // can be compared as plain strings. A field added to the user must be added here too, or the
    // persistence test will not notice its loss.
    return "engine=" + hex_or_absent(u->engineID, u->engineIDLen) +
           " name=" + (u->name ? u->name : "absent") +
           " sec=" + (u->secName ? u->secName : "absent") +
           " clone=" + oid_text(u->cloneFrom, u->cloneFromLen) +
           " auth=" + oid_text(u->authProtocol, u->authProtocolLen) +
           " authKey=" + hex_or_absent(u->authKey, u->authKeyLen) +
           " priv=" + oid_text(u->privProtocol, u->privProtocolLen) +
           " privKey=" + hex_or_absent(u->privKey, u->privKeyLen) +
           " public=" + hex_or_absent(u->userPublicString, u->userPublicStringLen) +
           " status=" + std::to_string(u->userStatus) +
           " storage=" + std::to_string(u->userStorageType);
}

// Keeps the order of the list, so comparing two images checks the sorting as well as the users.
std::vector<std::string> list_image() {
    std::vector<std::string> out;
    for (const usm_user *u = usm_get_userList(); u; u = u->next)
        out.push_back(describe(u));
    return out;
}

// Walks the list itself instead of calling usm_get_user, which answers an empty or null name with
// the nameless user that is not on the list. Lengths are compared before the octets, so memcmp
// never reads past the shorter ID, and it is skipped for an empty ID. The list still owns the user
// returned.
usm_user *find(const bytes &engine, const char *name) {
    for (usm_user *u = usm_get_userList(); u; u = u->next)
        if (u->name && std::strcmp(u->name, name) == 0 && u->engineIDLen == engine.size() &&
            (engine.empty() || std::memcmp(u->engineID, engine.data(), engine.size()) == 0))
            return u;
    return nullptr;
}

// A missing key and an empty one both give "". Tests that need a key to be truly gone check the
// pointer as well.
std::string key_hex(const u_char *key, size_t len) {
    return key ? to_hex(key, len) : "";
}

// Kul of a pass phrase, computed with the key tools for the expectations
// that the RFC does not give.
std::string localized(const oid *proto, const std::string &phrase, const bytes &engine) {
    // The work takes two steps: the phrase is hashed to Ku, then Ku is bound to the engine ID.
    // Each length goes in as the size of the buffer and comes back as the octets written, so
    // ku_len must be the value left by generate_Ku when it is passed on.
    u_char ku[VARLUNE_USM_KU_BUFFER_LEN];
    size_t ku_len = sizeof ku;
    // EXPECT and not ASSERT, because the fatal macros return without a value and so do not compile
    // in a function that returns a string.
    EXPECT_EQ(generate_Ku(proto, VARLUNE_USM_PROTO_OID_LEN,
                          reinterpret_cast<const u_char *>(phrase.data()), phrase.size(), ku,
                          &ku_len),
              0);
    u_char kul[64];
    size_t kul_len = sizeof kul;
    EXPECT_EQ(generate_kul(proto, VARLUNE_USM_PROTO_OID_LEN, engine.data(), engine.size(), ku,
                           ku_len, kul, &kul_len),
              0);
    return to_hex(kul, kul_len);
}

// One start of application "vltest" with the library's SNMPv3 layer and the
// user directives, and its stop with the persistent store.
class UsmUsers : public sectest::V3StartFixture {
  protected:
    // Runs between the cases of a loop as well as from stop(), so it must remove whatever one
    // start leaves behind. The users go first, then the state of the base fixture.
    void reset() override {
        shutdown_usm();
        deinit_usm_post_config(0, 0, nullptr, nullptr);
        V3StartFixture::reset();
        // UserFromSession and SessionsThatMakeNoUser set these default keys. Left in place, they
        // would supply a key to the next session that brings none of its own.
        varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_AUTHLOCALIZEDKEY, nullptr);
        varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_PRIVLOCALIZEDKEY, nullptr);
    }

    // Starts with the local engine "abc" and these further lines of
    // vltest.conf (and snmp.conf); returns standard error meanwhile.
    std::string start(const std::string &conf = "", const std::string &snmp_conf = "") {
        // The further lines keep their order, which matters where a later directive works on a
        // user made by an earlier createUser.
        root.write("conf/vltest.conf", local_conf + conf);
        configure("snmp.conf", snmp_conf);
        // The user directives are registered from inside start_app, through the function handed to
        // it, so that they are known when it reads the configuration.
        return start_app([] { init_usm_conf(nullptr); });
    }

    void stop() {
        // The store must come before reset(), which shuts the user list down; the other way round
        // there would be no users left to write. Pointers to listed users must not be used after
        // stop().
        store();
        snmp_call_callbacks(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_SHUTDOWN, nullptr);
        reset();
    }
};

// ---- createUser ----

TEST_F(UsmUsers, CreateUserBuildsTheKeys) {
    // Ends in a space so that the user name can follow directly. Lines built without it make their
    // user at the local engine.
    const std::string e = std::string("-e ") + rfc_engine + " ";
    const std::string sha_kul = localized(usmHMACSHA1AuthProtocol, "maplesyrup", rfc_id);
    const std::string local_kul = localized(usmHMACMD5AuthProtocol, "maplesyrup", local_id);
    // All lines go into one configuration, so each name must be unique at its engine: a second
    // line with the same pair would replace the first user and the earlier case would fail. An
    // empty auth_key or priv_key means that no key is expected.
    struct Case {
        const char *what;
        // Holds what follows the word createUser. The master key case gives rfc_ku once bare and
        // once with 0x, and both forms must localise to rfc_kul.
        std::string line;
        const char *name;
        bool rfc; // at the RFC's engine ID, else at the local one
        const oid *auth;
        std::string auth_key;
        const oid *priv;
        std::string priv_key;
    } const cases[] = {
        {"pass phrase, no privacy: the user stays", e + "p1 MD5 maplesyrup", "p1", true,
         usmHMACMD5AuthProtocol, rfc_kul, usmNoPrivProtocol, ""},
        {"DES without its value copies the authentication key", e + "p2 MD5 maplesyrup DES", "p2",
         true, usmHMACMD5AuthProtocol, rfc_kul, usmDESPrivProtocol, rfc_kul},
        {"DES with a pass phrase", e + "p3 MD5 maplesyrup DES maplesyrup", "p3", true,
         usmHMACMD5AuthProtocol, rfc_kul, usmDESPrivProtocol, rfc_kul},
        {"master keys", e + "m1 MD5 -m " + rfc_ku + " DES -m 0x" + rfc_ku, "m1", true,
         usmHMACMD5AuthProtocol, rfc_kul, usmDESPrivProtocol, rfc_kul},
        {"localised keys", e + "l1 MD5 -l " + rfc_kul + " DES -l 00112233445566778899aabbccddeeff",
         "l1", true, usmHMACMD5AuthProtocol, rfc_kul, usmDESPrivProtocol,
         "00112233445566778899aabbccddeeff"},
        {"a longer DES key is cut to 16 octets",
         e + "l2 MD5 -l " + rfc_kul + " DES -l 00112233445566778899aabbccddeeff0102", "l2", true,
         usmHMACMD5AuthProtocol, rfc_kul, usmDESPrivProtocol, "00112233445566778899aabbccddeeff"},
        {"SHA names the 16-octet MD5 localisation", e + "s1 SHA maplesyrup DES", "s1", true,
         usmHMACSHA1AuthProtocol, sha_kul, usmDESPrivProtocol, sha_kul},
        {"without -e: the local engine", "x1 MD5 maplesyrup", "x1", false, usmHMACMD5AuthProtocol,
         local_kul, usmNoPrivProtocol, ""},
        {"only a name", "n1", "n1", false, usmNoAuthProtocol, "", usmNoPrivProtocol, ""},
    };
    std::string conf;
    for (const Case &c : cases)
        conf += "createUser " + c.line + "\n";
    const std::string err = start(conf);
    EXPECT_EQ(err.find("Error"), std::string::npos) << err;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // find() matches the engine ID exactly, so a user made at the wrong engine counts as
        // missing even if its name is right.
        const usm_user *u = find(c.rfc ? rfc_id : local_id, c.name);
        // Fatal, since the checks below read through the pointer.
        ASSERT_NE(u, nullptr);
        EXPECT_STREQ(u->secName, c.name);
        EXPECT_EQ(oid_text(u->authProtocol, u->authProtocolLen),
                  oid_text(c.auth, VARLUNE_USM_PROTO_OID_LEN));
        EXPECT_EQ(key_hex(u->authKey, u->authKeyLen), c.auth_key);
        EXPECT_EQ(oid_text(u->privProtocol, u->privProtocolLen),
                  oid_text(c.priv, VARLUNE_USM_PROTO_OID_LEN));
        EXPECT_EQ(key_hex(u->privKey, u->privKeyLen), c.priv_key);
        EXPECT_EQ(u->userStatus, USM_ROW_STATUS_ACTIVE);
        // This storage type is what lets a createUser user be written at the next store;
        // StoredUsersReadBackEqual shows that a read-only user is not.
        EXPECT_EQ(u->userStorageType, USM_STORAGE_NONVOLATILE);
    }
}

TEST_F(UsmUsers, CreateUserErrorsDropTheUser) {
    const std::string e = std::string("-e ") + rfc_engine + " ";
    // The engine IDs lie just outside the 5 to 32 octets allowed, with 4 and 33. For keys, "0xzz"
    // already fails as hex, while "0011" is good hex and fails only when its 2 octets are to be
    // localised. The -l value for MD5 has 15 octets, one short of 16.
    struct Case {
        std::string line;
        const char *message; // "" for a silent drop
    } const cases[] = {
        {"-e 01020304 bad MD5 maplesyrup", "invalid EngineID argument to -e"},
        {"-e 000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20 bad MD5 "
         "maplesyrup",
         "invalid EngineID argument to -e"},
        {"-e 0x01zz bad", "invalid EngineID argument to -e"},
        {e + "bad XYZ maplesyrup", "Unknown authentication protocol"},
        {e + "bad MD5", "no authentication pass phrase"},
        {e + "bad MD5 maplesy",
         "could not generate the authentication key from the supplied pass phrase."},
        {e + "bad MD5 -m 0xzz", "invalid key value argument to -m"},
        {e + "bad MD5 -m 0011",
         "could not generate localized authentication key (Kul) from the master key (Ku)."},
        {e + "bad MD5 -l 00112233445566778899aabbccddee", "improper key length to -l"},
        {e + "bad MD5 -l xyz", "invalid key value argument to -l"},
        {e + "bad MD5 maplesyrup AES", "Unknown privacy protocol"},
        {e + "bad MD5 maplesyrup DES short",
         "could not generate the privacy key from the supplied pass phrase."},
        {e + "bad MD5 maplesyrup DES -m 00",
         "could not generate localized privacy key (Kul) from the master key (Ku)."},
        {e + "bad MD5 maplesyrup DES -l 0011", ""},
        // A user without a name would stand before the nameless user that
        // answers discovery.
        {e, "invalid name specifier"},
        {e + "\"\" MD5 maplesyrup", "invalid name specifier"},
        {"\"\" MD5 maplesyrup", "invalid name specifier"},
    };
    // Each bad line gets a start of its own, so its message and the empty list can be put down to
    // that line alone.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const std::string err = start("createUser " + c.line + "\n");
        if (*c.message) {
            EXPECT_NE(err.find(std::string("Error: ") + c.message), std::string::npos) << err;
        } else {
            // The localised DES key of 2 octets drops the user without a word, so only the empty
            // list shows that the line failed.
            EXPECT_EQ(err.find("Error"), std::string::npos) << err;
        }
        // Looks at the whole list and not for the name "bad", because some of these lines would
        // leave a user with an empty name.
        EXPECT_EQ(usm_get_userList(), nullptr) << describe(usm_get_userList());
        reset();
    }
}

TEST_F(UsmUsers, SecondCreateUserReplacesTheFirst) {
    start("createUser -e 000000000000000000000002 u MD5 maplesyrup\n"
          "createUser -e 000000000000000000000002 u MD5 -l 00112233445566778899aabbccddeeff\n");
    ASSERT_NE(usm_get_userList(), nullptr);
    // One entry after two lines shows that the second took the place of the first, and the key
    // below is the one from the second line.
    EXPECT_EQ(usm_get_userList()->next, nullptr);
    EXPECT_EQ(key_hex(usm_get_userList()->authKey, usm_get_userList()->authKeyLen),
              "00112233445566778899aabbccddeeff");
}

TEST_F(UsmUsers, SecretsStayOutOfTheDebugOutput) {
    // Must be on before start(), since the lines with the secrets are read and handled in there.
    snmp_set_do_debugging(1);
    debug_register_tokens("usmUser,usm,read_config,lcd_set_enginetime,9:read_config:line");
    const std::string text = start("createUser -e 000000000000000000000002 u MD5 maplesyrup DES -l "
                                   "00112233445566778899aabbccddeeff\n"
                                   "userSetAuthPass u * secondphrase\n");
    snmp_set_do_debugging(0);
    // Proves that debug output was really captured. Without this check the search for secrets
    // below would also pass on an empty text.
    EXPECT_NE(text.find("created a new user u at "), std::string::npos) << text;
    // Covers the phrase as typed, the key derived from it, a key given directly, and a phrase from
    // a userSet line.
    for (const char *secret :
         {"maplesyrup", rfc_kul, "00112233445566778899aabbccddeeff", "secondphrase"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << text;
}

// ---- the list ----

usm_user *make_user(const bytes &engine, const char *name) {
    // Gives a user that is not yet listed: the caller must hand it to usm_add_user or free it. The
    // strings and the ID are copied with the library's own allocators because usm_free_user
    // releases them later. An empty engine leaves the ID unset.
    usm_user *u = usm_create_user();
    u->name = varlune_strdup(name);
    u->secName = varlune_strdup(name);
    if (!engine.empty()) {
        u->engineID = static_cast<u_char *>(varlune_memdup(engine.data(), engine.size()));
        u->engineIDLen = engine.size();
    }
    return u;
}

TEST_F(UsmUsers, ListOrderLookupAndRemoval) {
    const bytes long_low = from_hex("000000000000000001");
    const bytes short_high = from_hex("ffffffffff");
    const bytes short_low = from_hex("0000000001");
    // The sequence is jumbled on purpose. The first entry ends up last, and the others have to go
    // in at the head or between two listed users, for example "ab" between "b" and "zz".
    struct Entry {
        bytes engine;
        const char *name;
    } const inserted[] = {
        {long_low, "a"},   {short_high, "b"}, {short_low, "zz"}, {short_low, "b"},
        {short_low, "ab"}, {{}, "x"},         {short_low, "aa"},
    };
    for (const Entry &e : inserted)
        usm_add_user(make_user(e.engine, e.name));

    std::vector<std::string> order;
    for (const usm_user *u = usm_get_userList(); u; u = u->next) {
        order.push_back(hex_or_absent(u->engineID, u->engineIDLen) + "/" + u->name);
        if (u->next) {
            // The list is linked both ways, so each successor must point back to the user just
            // visited.
            EXPECT_EQ(u->next->prev, u);
        }
    }
    // Length counts before content, for engine IDs and for names. Thus ffffffffff with 5 octets
    // stands before 000000000000000001 with 9, and "b" stands before "aa". The user without an
    // engine ID comes first.
    const std::vector<std::string> expected = {
        "absent/x",        "0x0000000001/b", "0x0000000001/aa",       "0x0000000001/ab",
        "0x0000000001/zz", "0xffffffffff/b", "0x000000000000000001/a"};
    EXPECT_EQ(order, expected);

    // The same engine ID and name replace the listed user in its place.
    usm_user *again = make_user(short_low, "ab");
    again->userStorageType = USM_STORAGE_READONLY;
    usm_add_user(again);
    // Comparing pointers shows that the new object itself is listed, and the unchanged count below
    // shows that the old one has left.
    EXPECT_EQ(usm_get_user(short_low.data(), short_low.size(), "ab"), again);
    EXPECT_EQ(list_image().size(), expected.size());

    // "a" is listed only at the 9-octet engine, so a matching name at another engine is not
    // enough. The next line shows that names are compared with regard to case.
    EXPECT_EQ(usm_get_user(short_high.data(), short_high.size(), "a"), nullptr);
    EXPECT_EQ(usm_get_user(short_low.data(), short_low.size(), "AB"), nullptr);

    // Removing the head gives the new head; an unlisted user gives null.
    usm_user *head = usm_get_userList();
    // Removal only unlinks. The caller owns head from here on, which is why it can still be passed
    // to the calls below until usm_free_user releases it.
    usm_user *new_head = usm_remove_user(head);
    EXPECT_EQ(new_head, usm_get_userList());
    EXPECT_EQ(std::string(new_head->name), "b");
    EXPECT_EQ(new_head->prev, nullptr);
    EXPECT_EQ(usm_remove_user(head), nullptr);
    EXPECT_EQ(usm_free_user(head), nullptr);
    EXPECT_EQ(usm_free_user(nullptr), nullptr);

    // Freeing a listed user keeps the list whole, its head included.
    usm_free_user(usm_get_userList());
    // Seven users less the removed "x" and the freed "b" leave five, with "aa" at the head.
    EXPECT_EQ(list_image().size(), expected.size() - 2);
    EXPECT_EQ(std::string(usm_get_userList()->name), "aa");
    EXPECT_EQ(usm_get_userList()->prev, nullptr);
}

TEST_F(UsmUsers, EmptyNameFindsTheNamelessUser) {
    // The nameless user is there after a start with no user lines at all, and the last check shows
    // that it is kept outside the list.
    start();
    const usm_user *nameless = usm_get_user(nullptr, 0, "");
    ASSERT_NE(nameless, nullptr);
    // Of the numbers at the ends of the OIDs, 1.1.2 is MD5 and 1.2.2 is DES. Status 1 is active
    // and storage 5 is read-only.
    EXPECT_EQ(describe(nameless),
              "engine=absent name= sec= clone=.0.0 auth=.1.3.6.1.6.3.10.1.1.2 authKey=absent "
              "priv=.1.3.6.1.6.3.10.1.2.2 privKey=absent public=absent status=1 storage=5");
    // A null name works like an empty one, and the engine ID passed along does not matter. A name
    // that is given but unknown gets no such answer, as the next line shows.
    EXPECT_EQ(usm_get_user(local_id.data(), local_id.size(), nullptr), nameless);
    EXPECT_EQ(usm_get_user(local_id.data(), local_id.size(), "nobody"), nullptr);
    EXPECT_EQ(usm_get_userList(), nullptr);
}

TEST_F(UsmUsers, InitialAndClonedUsers) {
    // Needed before the initial user is made, because that user takes the local engine ID, which
    // is set by the configuration.
    start();
    usm_user *initial =
        usm_create_initial_user("init", usmHMACMD5AuthProtocol, VARLUNE_USM_PROTO_OID_LEN,
                                usmDESPrivProtocol, VARLUNE_USM_PROTO_OID_LEN);
    ASSERT_NE(initial, nullptr);
    EXPECT_EQ(describe(initial),
              std::string("engine=0x") + local_engine +
                  " name=init sec=init clone=.0.0 auth=.1.3.6.1.6.3.10.1.1.2 authKey=absent "
                  "priv=.1.3.6.1.6.3.10.1.2.2 privKey=absent public=absent status=1 storage=5");

    const bytes key = from_hex(rfc_kul);
    // The source gets only an authentication key and the target only a privacy key. Cloning must
    // therefore copy the one and clear the other, so stale keys of the target cannot survive. Both
    // users are freed at the end, so each needs buffers of its own.
    initial->authKey = static_cast<u_char *>(varlune_memdup(key.data(), key.size()));
    initial->authKeyLen = key.size();
    usm_user *target = make_user(rfc_id, "target");
    target->privKey = static_cast<u_char *>(varlune_memdup(key.data(), key.size()));
    target->privKeyLen = key.size();
    EXPECT_EQ(usm_cloneFrom_user(initial, target), target);
    EXPECT_EQ(key_hex(target->authKey, target->authKeyLen), rfc_kul);
    EXPECT_EQ(target->privKey, nullptr); // the source has none
    EXPECT_EQ(target->privKeyLen, 0u);
    EXPECT_EQ(oid_text(target->privProtocol, target->privProtocolLen), ".1.3.6.1.6.3.10.1.2.2");
    usm_free_user(initial);
    usm_free_user(target);
}

// ---- persistence ----

TEST_F(UsmUsers, StoredUsersReadBackEqual) {
    // The three lines differ in what they store: no privacy, both keys, and a name with an
    // apostrophe and a dash that has to survive the quoting in the file.
    start("createUser -e 000000000000000000000002 u1 MD5 maplesyrup\n"
          "createUser -e 000000000000000000000002 u2 SHA maplesyrup DES\n"
          "createUser -e 0102030405 o'brien-x MD5 -l 00112233445566778899aabbccddeeff DES\n");
    // Fields that only the agent's table sets.
    usm_user *o = find(from_hex("0102030405"), "o'brien-x");
    ASSERT_NE(o, nullptr);
    // The last number is 2^32 - 1, the largest sub-identifier, which must pass through the text
    // form without overflow or a sign.
    static constexpr oid clone[] = {1, 3, 6, 1, 6, 3, 15, 1, 2, 2, 1, 3, 4294967295u};
    varlune_free(o->cloneFrom); // the 0.0 of its createUser line
    o->cloneFrom = static_cast<oid *>(varlune_memdup(clone, sizeof clone));
    // Counts elements, here 13, whereas varlune_memdup above takes the size in bytes.
    o->cloneFromLen = std::size(clone);
    // Five octets without a terminator and with a space among them, so reading back must go by the
    // stored length.
    o->userPublicString = static_cast<u_char *>(varlune_memdup("pub 1", 5));
    o->userPublicStringLen = 5;
    // Differs from the status 1 that createUser gives, so equality after the restart shows that
    // the field was really read.
    o->userStatus = 2;
    usm_user *readonly = make_user(rfc_id, "ro");
    readonly->userStorageType = USM_STORAGE_READONLY;
    usm_add_user(readonly);

    std::vector<std::string> before = list_image();
    // The read-only user is not expected back, so it leaves the image. It was listed just above,
    // so the search finds it; erasing end() would be undefined.
    before.erase(std::find(before.begin(), before.end(), describe(readonly)));
    stop();

    const std::string file = persistent_file();
    // A user of a createUser line counts as cloned: its usmUserCloneFrom is 0.0.
    EXPECT_NE(file.find("usmUser 1 3 0x000000000000000000000002 \"u1\" \"u1\" .0.0 "
                        ".1.3.6.1.6.3.10.1.1.2 0x526f5eed9fcce26f8964c2930787d82b "
                        ".1.3.6.1.6.3.10.1.2.1 \"\" \"\"\n"),
              std::string::npos)
        << file;
    EXPECT_EQ(file.find("\"ro\""), std::string::npos) << file;

    // Writes vltest.conf anew with the engine line only. The users compared below can thus come
    // from nowhere but the persistent file.
    start();
    EXPECT_EQ(list_image(), before);
    // A usmUser line names an engine, but teaches the engine-time cache
    // nothing about it: that takes an authenticated message.
    EXPECT_EQ(lcd_find_entry(rfc_id.data(), rfc_id.size()), nullptr);
}

TEST_F(UsmUsers, UsmUserLines) {
    // The fields are status, storage type, engine ID, name, security name, clone source,
    // authentication protocol and its key. A case adds the privacy protocol, its key and the
    // public string. The lines are read from vltest.conf here, not from the persistent file.
    const std::string head = "usmUser 1 3 0x000000000000000000000002 \"u\" \"u\" NULL "
                             ".1.3.6.1.6.3.10.1.1.2 0x526f5eed9fcce26f8964c2930787d82b ";
    struct Case {
        const char *what;
        std::string line;
        const char *message; // configuration error, or ""
        std::string priv_key;
    } const cases[] = {
        {"no user name", "usmUser 1 3 0x000000000000000000000002", "invalid name specifier", ""},
        // An empty name would stand in front of the nameless template user.
        {"empty user name", "usmUser 1 3 0x000000000000000000000002 \"\" \"\"",
         "invalid name specifier", ""},
        {"empty hex user name", "usmUser 1 3 0x000000000000000000000002 0x 0x",
         "invalid name specifier", ""},
        {"engine ID of 4 octets", "usmUser 1 3 0x01020304 \"u\" \"u\"",
         "invalid engineID specifier", ""},
        {"engine ID of 33 octets",
         "usmUser 1 3 "
         "0x000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20 \"u\" \"u\"",
         "invalid engineID specifier", ""},
        {"no privacy drops the privacy key",
         head + ".1.3.6.1.6.3.10.1.2.1 0x00112233445566778899aabbccddeeff \"\"", "", ""},
        {"DES keeps 16 octets",
         head + ".1.3.6.1.6.3.10.1.2.2 0x00112233445566778899aabbccddeeff0102 \"\"", "",
         "00112233445566778899aabbccddeeff"},
        {"a line that ends early", "usmUser 1 3 0x000000000000000000000002 \"u\"", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string err = start(c.line + "\n");
        if (*c.message) {
            EXPECT_NE(err.find(std::string("Error: ") + c.message), std::string::npos) << err;
            EXPECT_EQ(usm_get_userList(), nullptr);
        } else {
            EXPECT_EQ(err.find("Error"), std::string::npos) << err;
            // The line that ends after the name reaches this branch too: the fields it lacks are
            // no error, and the user is listed without a privacy key.
            const usm_user *u = find(rfc_id, "u");
            ASSERT_NE(u, nullptr);
            EXPECT_EQ(key_hex(u->privKey, u->privKeyLen), c.priv_key);
        }
        reset();
    }
}

// ---- userSet ----

TEST_F(UsmUsers, UserSetDirectives) {
    const bytes other = from_hex("0102030405");
    // The star stands for any engine, so the first userSet line changes "u" at both engines. The
    // last two lines must fail, one for a value that is not hex and one for a user "w" that does
    // not exist.
    const std::string err =
        start("createUser -e 000000000000000000000002 u MD5 maplesyrup DES\n"
              "createUser -e 0102030405 u MD5 maplesyrup DES\n"
              "createUser -e 0102030405 v MD5 maplesyrup DES\n"
              "userSetAuthPass u * newphrase1\n"
              "userSetPrivLocalKey v 0x0102030405 0x00112233445566778899aabbccddeeff\n"
              "userSetPrivKey u 0x000000000000000000000002 0x9faf3283884e92834ebc9847d8edd963\n"
              "userSetAuthKey v 0x0102030405 0xzz\n"
              "userSetAuthPass w 0x0102030405 newphrase1\n");
    // Both messages must come from the same start, so the first bad line does not keep the next
    // one from being handled.
    for (const char *message : {"invalid user key", "not a valid user/engineID pair"})
        EXPECT_NE(err.find(std::string("Error: ") + message), std::string::npos) << err;

    // The same phrase gives a different key at each engine, so the two users named "u" need
    // separate expectations.
    const std::string new_kul = localized(usmHMACMD5AuthProtocol, "newphrase1", other);
    const usm_user *u_rfc = find(rfc_id, "u");
    const usm_user *u_other = find(other, "u");
    const usm_user *v = find(other, "v");
    ASSERT_TRUE(u_rfc && u_other && v);
    EXPECT_EQ(key_hex(u_rfc->authKey, u_rfc->authKeyLen),
              localized(usmHMACMD5AuthProtocol, "newphrase1", rfc_id));
    EXPECT_EQ(key_hex(u_other->authKey, u_other->authKeyLen), new_kul);
    // The directive gives a Ku, which localises to rfc_kul at this engine. The key for "v" below
    // is given as localised and is taken as it stands.
    EXPECT_EQ(key_hex(u_rfc->privKey, u_rfc->privKeyLen), rfc_kul) << err;
    EXPECT_EQ(key_hex(v->privKey, v->privKeyLen), "00112233445566778899aabbccddeeff");
    // A failed setting leaves the key gone, not half-set.
    EXPECT_EQ(v->authKey, nullptr);
    EXPECT_EQ(v->authKeyLen, 0u);
}

// ---- default protocols ----

TEST_F(UsmUsers, DefaultProtocols) {
    // The order of the cases matters, because the chosen defaults outlive reset(). The AES case
    // names no authentication type and still expects SHA, left by the case before it. The last
    // case puts MD5 back for the tests that follow in the same process.
    struct Case {
        const char *conf;
        const oid *auth;
        const oid *priv;
        const char *message;
    } const cases[] = {
        {"", usmHMACMD5AuthProtocol, usmDESPrivProtocol, ""},
        {"defAuthType sha\ndefPrivType des\n", usmHMACSHA1AuthProtocol, usmDESPrivProtocol, ""},
        {"defAuthType SHA\ndefAuthType XYZ\n", usmHMACSHA1AuthProtocol, usmDESPrivProtocol,
         "Unknown authentication type"},
        {"defPrivType AES\n", usmHMACSHA1AuthProtocol, usmDESPrivProtocol, "Unknown privacy type"},
        {"defAuthType md5\n", usmHMACMD5AuthProtocol, usmDESPrivProtocol, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.conf);
        const std::string err = start("", c.conf);
        if (*c.message) {
            EXPECT_NE(err.find(std::string("Error: ") + c.message), std::string::npos) << err;
        }
        size_t len = 0;
        // Compares pointers and not contents: the default must be the library's own protocol
        // array. The privacy call below also shows that a null length pointer is accepted.
        EXPECT_EQ(get_default_authtype(&len), c.auth);
        EXPECT_EQ(len, static_cast<size_t>(VARLUNE_USM_PROTO_OID_LEN));
        EXPECT_EQ(get_default_privtype(nullptr), c.priv);
        reset();
    }
}

// ---- users from sessions ----

struct SessionFixture {
    // The session points into the other members of this object, so a fixture must not be copied or
    // moved, and its engine must not be resized. The members with initialisers are ready when the
    // body runs; the session itself holds nothing defined until the memset.
    SessionFixture() {
        std::memset(&session, 0, sizeof session);
        session.version = SNMP_VERSION_3;
        session.securityModel = SNMP_SEC_MODEL_USM;
        session.securityName = name;
        session.securityNameLen = std::strlen(name);
        session.securityEngineID = engine.data();
        session.securityEngineIDLen = engine.size();
        session.securityAuthProto = auth;
        session.securityAuthProtoLen = VARLUNE_USM_PROTO_OID_LEN;
        session.securityPrivProto = priv;
        session.securityPrivProtoLen = VARLUNE_USM_PROTO_OID_LEN;
        std::memcpy(auth, usmHMACMD5AuthProtocol, sizeof auth);
        std::memcpy(priv, usmDESPrivProtocol, sizeof priv);
    }
    varlune_session session;
    char name[8] = "sess";
    bytes engine = rfc_id;
    oid auth[VARLUNE_USM_PROTO_OID_LEN];
    oid priv[VARLUNE_USM_PROTO_OID_LEN];
};

TEST_F(UsmUsers, UserFromSession) {
    SessionFixture f;
    const bytes ku = from_hex(rfc_ku);
    // The two keys take different ways in. This one is a master key in the session and must be
    // localised to the RFC's engine; the privacy key comes from the default store, is already
    // localised and is used unchanged.
    std::memcpy(f.session.securityAuthKey, ku.data(), ku.size());
    f.session.securityAuthKeyLen = ku.size();
    varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_PRIVLOCALIZEDKEY,
                          "00112233445566778899aabbccddeeff");

    EXPECT_EQ(usm_create_user_from_session(&f.session), 0);
    EXPECT_TRUE(f.session.flags & SNMP_FLAGS_USER_CREATED);
    const usm_user *u = find(rfc_id, "sess");
    ASSERT_NE(u, nullptr);
    // Unlike a createUser user, this one has no clone source and is read-only, so it is not
    // written to the persistent file.
    EXPECT_EQ(describe(u), std::string("engine=0x") + rfc_engine +
                               " name=sess sec=sess clone=absent auth=.1.3.6.1.6.3.10.1.1.2 "
                               "authKey=0x" +
                               rfc_kul +
                               " priv=.1.3.6.1.6.3.10.1.2.2 "
                               "privKey=0x00112233445566778899aabbccddeeff public=absent "
                               "status=1 storage=5");

    // Once made, a session never makes or changes its user again.
    usm_user *made = const_cast<usm_user *>(u);
    EXPECT_EQ(usm_remove_user(made), nullptr); // the list is empty now
    usm_free_user(made);
    // The flag set by the first call is still there, so this call reports success and does
    // nothing. The list was emptied first so that a second user would show.
    EXPECT_EQ(usm_create_user_from_session(&f.session), 0);
    EXPECT_EQ(usm_get_userList(), nullptr);
}

TEST_F(UsmUsers, SessionsThatMakeNoUser) {
    struct Case {
        const char *what;
        // A plain function pointer is enough, since the lambdas capture nothing.
        void (*change)(varlune_session &);
        int result;
    } const cases[] = {
        {"flag already set", [](varlune_session &s) { s.flags |= SNMP_FLAGS_USER_CREATED; }, 0},
        {"SNMPv2c", [](varlune_session &s) { s.version = SNMP_VERSION_2c; }, 0},
        {"another model", [](varlune_session &s) { s.securityModel = 2; }, 0},
        {"no security name", [](varlune_session &s) { s.securityNameLen = 0; }, 0},
        {"no engine ID", [](varlune_session &s) { s.securityEngineIDLen = 0; }, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so that neither the change nor a flag from the case before
        // carries over.
        SessionFixture f;
        c.change(f.session);
        // Having no user to make counts as success; -1 is kept for real failures such as the bad
        // key below.
        EXPECT_EQ(usm_create_user_from_session(&f.session), c.result);
        EXPECT_EQ(usm_get_userList(), nullptr);
    }

    // A default localised key that is not hex fails and lists nothing.
    SessionFixture f;
    // The session brings no authentication key of its own, so this default is consulted. reset()
    // clears it again.
    varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_AUTHLOCALIZEDKEY, "xyz");
    EXPECT_EQ(usm_create_user_from_session(&f.session), -1);
    EXPECT_EQ(usm_get_userList(), nullptr);
}

TEST_F(UsmUsers, SessionCompletesAListedUser) {
    SessionFixture f;
    usm_user *listed = make_user(rfc_id, "sess");
    // Leaves the user with its authentication protocol but without a privacy protocol, so one test
    // covers both a field to keep and a field to fill in.
    VARLUNE_FREE(listed->privProtocol);
    listed->privProtocolLen = 0;
    usm_add_user(listed);
    const bytes kul = from_hex(rfc_kul);
    // Already localised, so it must arrive in the user unchanged. The session only borrows the
    // buffer, and kul has to live until the call returns.
    f.session.securityAuthLocalKey = const_cast<u_char *>(kul.data());
    f.session.securityAuthLocalKeyLen = kul.size();

    EXPECT_EQ(usm_create_user_from_session(&f.session), 0);
    // The same object must still be the only entry: it is completed in place, not replaced or
    // doubled.
    EXPECT_EQ(usm_get_userList(), listed);
    EXPECT_EQ(listed->next, nullptr);
    // The listed protocol stays; the missing one and the key come from the session.
    EXPECT_EQ(oid_text(listed->authProtocol, listed->authProtocolLen), ".1.3.6.1.6.3.10.1.1.1");
    EXPECT_EQ(oid_text(listed->privProtocol, listed->privProtocolLen), ".1.3.6.1.6.3.10.1.2.2");
    EXPECT_EQ(key_hex(listed->authKey, listed->authKeyLen), rfc_kul);
    // Stays as listed, although a user made entirely from a session would be read-only.
    EXPECT_EQ(listed->userStorageType, USM_STORAGE_NONVOLATILE);
}

} // namespace
