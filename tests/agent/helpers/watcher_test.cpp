// The watcher helpers: size and type rules of a SET, its undo, the typed
// watched scalars, the timestamp and the spinlock.
#include <sys/time.h>

#include <climits>
#include <cstring>

#include <varlune/agent/agent.h>
#include <varlune/snmp_api.h>

#include "../fixture_module.h"
#include "agent_harness.h"

namespace {

using namespace vlagent;

// Runs one varbind through the watcher's SET phases as the agent does:
// RESERVE1, RESERVE2, ACTION, then COMMIT or, when asked, UNDO; a failing
// phase ends the SET there (with FREE). The result is the request's status.
int run_set(varlune_watcher_info *info, const Value &v, bool undo = false) {
    varlune_mib_handler *h = varlune_watcher_handler_create(info);
    varlune_agent_request_info reqinfo{};
    varlune_varbind vb{};
    const oid name[] = {1, 3, 6, 1, 4, 1, 99990, 3, 0};
    snmp_set_var_objid(&vb, name, sizeof name / sizeof name[0]);
    // Set by hand: the value may be of a size the setters would refuse.
    std::vector<u_char> bytes = v.bytes;
    vb.type = v.type;
    vb.val.string = bytes.data();
    vb.val_len = bytes.size();
    varlune_request_info request{};
    request.requestvb = &vb;
    request.agent_req_info = &reqinfo;
    int status = 0;
    for (int mode : {MODE_SET_RESERVE1, MODE_SET_RESERVE2, MODE_SET_ACTION}) {
        reqinfo.mode = mode;
        varlune_watcher_helper_handler(h, nullptr, &reqinfo, &request);
        if ((status = request.status) != 0)
            break;
    }
    reqinfo.mode = status != 0 ? MODE_SET_FREE : undo ? MODE_SET_UNDO : MODE_SET_COMMIT;
    varlune_watcher_helper_handler(h, nullptr, &reqinfo, &request);
    varlune_free_request_data_sets(&request);
    vb.val.string = nullptr;
    snmp_free_var_internals(&vb);
    h->myvoid = nullptr;
    varlune_handler_free(h);
    return status;
}

Value octets(size_t n, u_char fill = 'a') {
    return Value{ASN_OCTET_STR, std::vector<u_char>(n, fill)};
}

// The watched buffers, each followed by a guard that a SET must never reach.
struct Buffers {
    char string255[256];
    u_char guard1[512];
    int32_t integer;
    u_char guard2[512];
    u_char sized8[8];
    u_char guard3[512];
    char string8[9];
    u_char guard4[512];
    oid objid10[10];
    u_char guard5[512];
};

bool guards_intact(const Buffers &b) {
    for (const auto *g : {b.guard1, b.guard2, b.guard3, b.guard4, b.guard5})
        for (size_t i = 0; i < 512; ++i)
            if (g[i] != 0xEE)
                return false;
    return true;
}

TEST(Watcher, SetRulesByFlags) {
    Buffers b;
    std::memset(&b, 0xEE, sizeof b);
    std::strcpy(b.string255, "old");
    b.integer = 3;
    std::strcpy(b.string8, "old");
    size_t sized8_len = 0;
    size_t objid_len = 2;

    varlune_watcher_info string255{}, fixed_int{}, sized8{}, string8{}, objid10{};
    varlune_watcher_info_init_full(&string255, b.string255, 3, ASN_OCTET_STR,
                                   WATCHER_FLAG_MAX | WATCHER_FLAG_STRING, 255, nullptr);
    varlune_watcher_info_init(&fixed_int, &b.integer, sizeof b.integer, ASN_INTEGER, 0);
    varlune_watcher_info_init_full(&sized8, b.sized8, 0, ASN_OCTET_STR, WATCHER_FLAG_SIZE_POINTER,
                                   sizeof b.sized8, &sized8_len);
    // A string without FIXED or MAX: its buffer holds size + 1 bytes.
    varlune_watcher_info_init_full(&string8, b.string8, 8, ASN_OCTET_STR, WATCHER_FLAG_STRING, 0,
                                   nullptr);
    varlune_watcher_info_init_full(
        &objid10, b.objid10, 0, ASN_OBJECT_ID,
        WATCHER_FLAG_OID_UNITS | WATCHER_FLAG_SIZE_POINTER | WATCHER_FLAG_MAX, 10, &objid_len);

    Value inner_nul = octets(5);
    inner_nul.bytes[2] = 0;
    Value three_byte_integer = integer(1);
    three_byte_integer.bytes.resize(3);

    struct Case {
        const char *what;
        varlune_watcher_info *info;
        Value value;
        int status;
    };
    const Case cases[] = {
        {"string of 255", &string255, octets(255), 0},
        {"string of 256", &string255, octets(256), SNMP_ERR_WRONGLENGTH},
        {"string with an inner NUL", &string255, inner_nul, SNMP_ERR_WRONGVALUE},
        {"INTEGER as OCTET STRING", &fixed_int, octets(4), SNMP_ERR_WRONGTYPE},
        {"INTEGER of 3 bytes", &fixed_int, three_byte_integer, SNMP_ERR_WRONGLENGTH},
        {"INTEGER", &fixed_int, integer(77), 0},
        {"sized buffer of 8 takes 8", &sized8, octets(8, 'b'), 0},
        {"sized buffer of 8 refuses 9", &sized8, octets(9), SNMP_ERR_WRONGLENGTH},
        {"sized buffer of 8 refuses 300", &sized8, octets(300), SNMP_ERR_WRONGLENGTH},
        {"plain string of 8 takes 8", &string8, octets(8, 'c'), 0},
        {"plain string of 8 refuses 9", &string8, octets(9), SNMP_ERR_WRONGLENGTH},
        {"OID of 11 sub-identifiers", &objid10, objid(Oid(11, 1)), SNMP_ERR_WRONGLENGTH},
        {"OID of 5 sub-identifiers", &objid10, objid({1, 3, 6, 1, 4}), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run_set(c.info, c.value), c.status);
        EXPECT_TRUE(guards_intact(b));
    }
    EXPECT_EQ(std::strlen(b.string255), 255u);
    EXPECT_EQ(b.integer, 77);
    EXPECT_EQ(sized8_len, 8u);
    EXPECT_EQ(std::memcmp(b.sized8, "bbbbbbbb", 8), 0);
    EXPECT_STREQ(b.string8, "cccccccc");
    EXPECT_EQ(objid_len, 5u);
    EXPECT_EQ(b.objid10[4], 4u);
}

TEST(Watcher, UndoRestoresValueAndSize) {
    u_char buffer[16] = "abc";
    size_t length = 3;
    varlune_watcher_info sized{};
    varlune_watcher_info_init_full(&sized, buffer, 0, ASN_OCTET_STR,
                                   WATCHER_FLAG_SIZE_POINTER | WATCHER_FLAG_MAX, sizeof buffer,
                                   &length);
    EXPECT_EQ(run_set(&sized, octets(10, 'z'), true), 0);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(std::memcmp(buffer, "abc", 3), 0);

    // Without a size pointer the size field itself is put back.
    varlune_watcher_info plain{};
    varlune_watcher_info_init_full(&plain, buffer, 3, ASN_OCTET_STR, WATCHER_FLAG_MAX,
                                   sizeof buffer, nullptr);
    EXPECT_EQ(run_set(&plain, octets(7, 'y'), true), 0);
    EXPECT_EQ(plain.size, 3u);
    EXPECT_EQ(std::memcmp(buffer, "abc", 3), 0);
}

TEST(Watcher, GetnextHandedToTheWatcherIsGenErr) {
    int32_t v = 0;
    varlune_watcher_info info{};
    varlune_watcher_info_init(&info, &v, sizeof v, ASN_INTEGER, 0);
    varlune_mib_handler *h = varlune_watcher_handler_create(&info);
    varlune_agent_request_info reqinfo{};
    reqinfo.mode = MODE_GETNEXT;
    varlune_varbind vb{};
    varlune_request_info request{};
    request.requestvb = &vb;
    request.agent_req_info = &reqinfo;
    EXPECT_EQ(varlune_watcher_helper_handler(h, nullptr, &reqinfo, &request), SNMP_ERR_GENERR);
    h->myvoid = nullptr;
    varlune_handler_free(h);
}

// The spinlock compares every request of the list it is handed; the error
// lands on the one that differs, so the error index names it.
TEST(Spinlock, MismatchMarksTheRequestThatDiffers) {
    int32_t lock = 7;
    varlune_mib_handler *h = varlune_watcher_spinlock_handler_create(&lock);
    varlune_agent_request_info reqinfo{};
    reqinfo.mode = MODE_SET_RESERVE1;
    varlune_varbind vbs[2]{};
    varlune_request_info requests[2]{};
    const int32_t values[2] = {7, 6};
    for (int i = 0; i < 2; ++i) {
        snmp_set_var_typed_value(&vbs[i], ASN_INTEGER, &values[i], sizeof(int32_t));
        requests[i].requestvb = &vbs[i];
        requests[i].agent_req_info = &reqinfo;
        requests[i].index = i + 1;
    }
    requests[0].next = &requests[1];
    requests[1].prev = &requests[0];
    EXPECT_EQ(varlune_watcher_spinlock_handler(h, nullptr, &reqinfo, requests),
              SNMP_ERR_INCONSISTENTVALUE);
    EXPECT_EQ(requests[0].status, 0);
    EXPECT_EQ(requests[1].status, SNMP_ERR_INCONSISTENTVALUE);
    EXPECT_EQ(lock, 7);
    h->myvoid = nullptr;
    varlune_handler_free(h);
}

const Oid kBase = {1, 3, 6, 1, 4, 1, 99990, 4};

class Registered : public AgentTest {};

TEST_F(Registered, SpinlockTestsAndIncrements) {
    int32_t lock = 7;
    const Oid at = with(kBase, {1});
    ASSERT_EQ(
        varlune_watcher_register_spinlock(
            varlune_registration_create("lock", nullptr, at.data(), at.size(), REG_READ_WRITE),
            &lock),
        0);
    const Oid inst = with(at, {0});
    const Answer stale = set({{vlfixture::under({2, 1, 0}), integer(1)}, {inst, integer(6)}});
    EXPECT_EQ(stale.errstat, SNMP_ERR_INCONSISTENTVALUE);
    EXPECT_EQ(stale.errindex, 2);
    EXPECT_EQ(lock, 7);

    EXPECT_EQ(set({{inst, integer(7)}}).errstat, 0);
    EXPECT_EQ(as_int(get({inst}).vbs.at(0).value), 8);

    lock = INT32_MAX;
    EXPECT_EQ(set({{inst, integer(INT32_MAX)}}).errstat, 0);
    EXPECT_EQ(lock, 0);
}

TEST_F(Registered, WatchedStringThroughTheAgent) {
    char buffer[256] = "start";
    const Oid at = with(kBase, {2});
    varlune_watcher_info *info = varlune_watcher_info_create_full(
        buffer, 5, ASN_OCTET_STR, WATCHER_FLAG_MAX | WATCHER_FLAG_STRING, 255, nullptr);
    ASSERT_EQ(varlune_watcher_register_scalar_owned(
                  varlune_registration_create("str", nullptr, at.data(), at.size(), REG_READ_WRITE),
                  info),
              0);
    const Oid inst = with(at, {0});
    EXPECT_EQ(as_text(get({inst}).vbs.at(0).value), "start");
    EXPECT_EQ(set({{inst, text(std::string(256, 'x'))}}).errstat, SNMP_ERR_WRONGLENGTH);
    EXPECT_EQ(set({{inst, text("new value")}}).errstat, 0);
    EXPECT_STREQ(buffer, "new value");
    // A SET that fails in another varbind's ACTION is undone.
    const Answer a = set({{inst, text("never")}, {vlfixture::under({2, 1, 0}), integer(15)}});
    EXPECT_EQ(a.errstat, SNMP_ERR_COMMITFAILED);
    EXPECT_STREQ(buffer, "new value");
    EXPECT_EQ(getnext({at}).vbs.at(0).name, inst);
}

TEST_F(Registered, TimestampAnswersTicksSinceTheStart) {
    struct timeval when = *agent_start_time();
    when.tv_sec += 2;
    const Oid at = with(kBase, {3});
    ASSERT_EQ(varlune_watcher_register_timestamp(
                  varlune_registration_create("ts", nullptr, at.data(), at.size(), REG_READ_WRITE),
                  &when),
              0);
    const Answer a = get({with(at, {0})});
    ASSERT_EQ(a.vbs.size(), 1u);
    EXPECT_EQ(a.vbs[0].value.type, ASN_TIMETICKS);
    EXPECT_EQ(as_int(a.vbs[0].value), 200);
    EXPECT_EQ(set({{with(at, {0}), integer(1)}}).errstat, SNMP_ERR_NOTWRITABLE);
}

// Each typed watched scalar answers its type over exactly 32 bits; only the
// read-write forms take a SET.
TEST_F(Registered, TypedScalarsWatchThirtyTwoBits) {
    const std::vector<TypedForm> forms = {
        {"ulong", unsigned_form<varlune_watch_ulong_scalar>, ASN_UNSIGNED, true},
        {"ulong_ro", unsigned_form<varlune_watch_ulong_scalar_ro>, ASN_UNSIGNED, false},
        {"long", signed_form<varlune_watch_long_scalar>, ASN_INTEGER, true},
        {"long_ro", signed_form<varlune_watch_long_scalar_ro>, ASN_INTEGER, false},
        {"int", signed_form<varlune_watch_int_scalar>, ASN_INTEGER, true},
        {"int_ro", signed_form<varlune_watch_int_scalar_ro>, ASN_INTEGER, false},
        {"counter_ro", unsigned_form<varlune_watch_counter_scalar_ro>, ASN_COUNTER, false},
    };
    // A scalar is registered at its object, and answers at instance .0.
    check_typed_forms(
        forms,
        [](size_t i) {
            return with(kBase, {10, oid(i)});
        },
        [](size_t i) {
            return with(kBase, {10, oid(i), 0});
        },
        200, 0x5A5A5A5Au, -3);
}

} // namespace
