// The callback registry: priority order, changes to a slot while it is being
// called, the re-entry wait, unregistering and the freeing of client
// arguments at clear time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <varlune/callback.h>
#include <varlune/tools.h>

#include "test_support.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// One recorded invocation. The defaulted comparison covers every field, and both record and the
// tests fill it by position, so the order of the members matters.
struct Call {
    int major, minor, tag;
    // Kept for comparing addresses; it is not dereferenced.
    void *server;
    bool operator==(const Call &) const = default;
};

// Filled by record in the order of invocation. SetUp empties it, and a test that makes a second
// walk clears it in between.
std::vector<Call> calls;

// Client arguments are heap blocks holding a tag, since clear_callback frees
// the ones still registered.
struct Tag {
    int id;
};

// Allocated with varlune_malloc because the block ends in clear_callback or varlune_free. Once
// registered it belongs to the registry; a test that unregisters it must free it or register it
// again.
Tag *new_tag(int id) {
    auto *tag = static_cast<Tag *>(varlune_malloc(sizeof(Tag)));
    tag->id = id;
    return tag;
}

// A null argument becomes -1. The tags used in these tests are positive, so -1 in a result means
// the callback ran without a client argument.
int tag_of(void *client) {
    return client ? static_cast<Tag *>(client)->id : -1;
}

// Stores the tag's number rather than the pointer, so the entries in calls stay readable after the
// argument is freed.
int record(int major, int minor, void *server, void *client) {
    calls.push_back({major, minor, tag_of(client), server});
    return 0;
}

std::vector<int> tags() {
    std::vector<int> out;
    for (const Call &c : calls)
        out.push_back(c.tag);
    return out;
}

// Registers record with one client argument in each (major, minor) slot.
void register_in(std::initializer_list<std::pair<int, int>> slots, void *arg) {
    // A failing ASSERT returns from this helper, not from the test that called it, which then
    // carries on with the failure recorded.
    for (auto [major, minor] : slots)
        ASSERT_EQ(snmp_register_callback(major, minor, record, arg), 0);
}

// The registry outlives a single test, so each test sets it up and clears it again. The clear in
// TearDown also frees the tags still registered, which is why most tests free nothing themselves.
class CallbackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        init_callbacks();
        calls.clear();
    }
    void TearDown() override { clear_callback(); }
};

TEST_F(CallbackTest, CallsInAscendingPriorityThenRegistrationOrder) {
    ASSERT_EQ(varlune_register_callback(SNMP_CALLBACK_APPLICATION, 3, record, new_tag(1), 5), 0);
    ASSERT_EQ(varlune_register_callback(SNMP_CALLBACK_APPLICATION, 3, record, new_tag(2), 0), 0);
    ASSERT_EQ(varlune_register_callback(SNMP_CALLBACK_APPLICATION, 3, record, new_tag(3), 5), 0);
    ASSERT_EQ(snmp_register_callback(SNMP_CALLBACK_APPLICATION, 3, record, new_tag(4)), 0);
    ASSERT_EQ(varlune_register_callback(SNMP_CALLBACK_APPLICATION, 3, record, new_tag(5), -1), 0);

    int server = 0;
    EXPECT_EQ(snmp_call_callbacks(SNMP_CALLBACK_APPLICATION, 3, &server), 0);
    // Priority -1 runs first (5), then priority 0 (2), then the entry registered without a
    // priority (4), then the two at priority 5 in the order they were registered (1, 3).
    EXPECT_THAT(tags(), ElementsAre(5, 2, 4, 1, 3));
    EXPECT_EQ(calls.front(), (Call{SNMP_CALLBACK_APPLICATION, 3, 5, &server}));
    EXPECT_EQ(snmp_count_callbacks(SNMP_CALLBACK_APPLICATION, 3), 5);
    EXPECT_EQ(snmp_callback_available(SNMP_CALLBACK_APPLICATION, 3), 0);

    calls.clear();
    // An empty slot with valid ids is no error for the call, which answers 0, or for the count,
    // also 0. snmp_callback_available answers -1 here, the same as for bad ids.
    EXPECT_EQ(snmp_call_callbacks(SNMP_CALLBACK_APPLICATION, 4, nullptr), 0);
    EXPECT_TRUE(calls.empty()) << "other slots are not called";
    EXPECT_EQ(snmp_callback_available(SNMP_CALLBACK_APPLICATION, 4), -1);
    EXPECT_EQ(snmp_count_callbacks(SNMP_CALLBACK_APPLICATION, 4), 0);
}

TEST_F(CallbackTest, BadIdsAreRefusedByEveryOperation) {
    // The last pair tries the upper minor bound under a second major id: minor 15 is accepted in
    // ClearFreesASharedArgumentOnce, so 16 is one past the end.
    const std::pair<int, int> bad[] = {
        {-1, 0}, {MAX_CALLBACK_IDS, 0}, {0, -1}, {0, MAX_CALLBACK_SUBIDS}, {1, 16}};
    for (auto [major, minor] : bad) {
        SCOPED_TRACE(std::to_string(major) + "," + std::to_string(minor));
        // A stack variable will do because each registration is refused. Were one accepted,
        // clear_callback would try to free this address.
        int arg = 0;
        EXPECT_EQ(varlune_register_callback(major, minor, record, &arg, 0), -1);
        EXPECT_EQ(snmp_register_callback(major, minor, record, &arg), -1);
        EXPECT_EQ(snmp_call_callbacks(major, minor, nullptr), -1);
        EXPECT_EQ(snmp_callback_available(major, minor), -1);
        EXPECT_EQ(snmp_count_callbacks(major, minor), -1);
        EXPECT_EQ(snmp_unregister_callback(major, minor, record, &arg, 0), -1);
        EXPECT_EQ(varlune_callback_unset_client_arg(&arg, major, minor), -1);
    }
    EXPECT_TRUE(calls.empty());
}

Tag self_tag{42}; // owned by the test: the registry must neither call with it again nor free it

// Records first, then removes itself. The final 1 asks for the client argument to match as well as
// the function.
int unregister_self(int major, int minor, void *server, void *client) {
    record(major, minor, server, client);
    snmp_unregister_callback(major, minor, unregister_self, client, 1);
    return 0;
}

TEST_F(CallbackTest, SelfUnregisteringDuringACallIsBlankedAndFreedByClear) {
    const int lib = SNMP_CALLBACK_LIBRARY, store = SNMP_CALLBACK_STORE_DATA;
    // Priorities 0, 1 and 2 put the self-removing entry in the middle, so the walk has to get past
    // it to reach tag 3.
    ASSERT_EQ(varlune_register_callback(lib, store, record, new_tag(1), 0), 0);
    ASSERT_EQ(varlune_register_callback(lib, store, unregister_self, &self_tag, 1), 0);
    ASSERT_EQ(varlune_register_callback(lib, store, record, new_tag(3), 2), 0);

    {
        vltest::CaptureFd err(2); // the unregister meets the busy slot and waits it out
        EXPECT_EQ(snmp_call_callbacks(lib, store, nullptr), 0);
    }
    EXPECT_THAT(tags(), ElementsAre(1, 42, 3)) << "the walk goes on past the blanked entry";
    EXPECT_EQ(snmp_count_callbacks(lib, store), 3) << "blanked, not removed";

    calls.clear();
    EXPECT_EQ(snmp_call_callbacks(lib, store, nullptr), 0);
    EXPECT_THAT(tags(), ElementsAre(1, 3));
    EXPECT_EQ(snmp_unregister_callback(lib, store, unregister_self, &self_tag, 1), 0)
        << "a blanked entry is never matched";

    clear_callback(); // frees the blanked entry (leak-checked) but not the test's argument
    EXPECT_EQ(snmp_count_callbacks(lib, store), 0);
    EXPECT_EQ(self_tag.id, 42);
}

// Limits register_more to one registration; without it, each further call would add another entry.
// The test resets it because it is global.
bool registered_more = false;

int register_more(int major, int minor, void *server, void *client) {
    record(major, minor, server, client);
    if (!registered_more) {
        registered_more = true;
        // Runs while the slot is being walked, which causes the wait the test looks for. Priority
        // 10 sorts the new entry behind the running one at 0.
        varlune_register_callback(major, minor, record, new_tag(20), 10);
    }
    return 0;
}

TEST_F(CallbackTest, RegisteringIntoTheCalledSlotWaitsWarnsAndCallsLaterEntries) {
    registered_more = false;
    ASSERT_EQ(
        varlune_register_callback(SNMP_CALLBACK_APPLICATION, 2, register_more, new_tag(10), 0), 0);
    std::string log;
    {
        vltest::CaptureFd err(2);
        EXPECT_EQ(snmp_call_callbacks(SNMP_CALLBACK_APPLICATION, 2, nullptr), 0);
        // Read while the capture object still exists; log is declared outside the block so that
        // the checks below can use it.
        log = err.text();
    }
    EXPECT_THAT(log, HasSubstr("lock in _callback_lock sleeps more than 100 milliseconds in "
                               "varlune_register_callback\n"));
    EXPECT_THAT(log, HasSubstr("varlune_assert lock_holded < 100 failed"));
    // The new entry comes after the running one, so this walk reaches it.
    EXPECT_THAT(tags(), ElementsAre(10, 20));
    EXPECT_EQ(snmp_count_callbacks(SNMP_CALLBACK_APPLICATION, 2), 2);
}

// Leaves no trace in calls, so an entry with this function shows up in the slot's count but not in
// tags().
int other(int, int, void *, void *) {
    return 0;
}

TEST_F(CallbackTest, UnregisterMatchesTheFunctionAndOptionallyTheArgument) {
    const int app = SNMP_CALLBACK_APPLICATION;
    Tag *a1 = new_tag(1), *a2 = new_tag(2);
    ASSERT_EQ(snmp_register_callback(app, 6, record, a1), 0);
    ASSERT_EQ(snmp_register_callback(app, 6, record, a2), 0);
    ASSERT_EQ(snmp_register_callback(app, 6, other, new_tag(3)), 0);

    // With 0 as the last argument the client argument is ignored, so the null matches both record
    // entries. The one using other stays.
    EXPECT_EQ(snmp_unregister_callback(app, 6, record, nullptr, 0), 2);
    EXPECT_EQ(snmp_count_callbacks(app, 6), 1) << "removed at once outside a call";
    // Unregistering never frees the client argument.
    EXPECT_EQ(a1->id + a2->id, 3);

    // Registering the tags again hands them back to the registry. a1 leaves it for good two lines
    // on and is freed at the end of the test, while a2 is left to TearDown.
    ASSERT_EQ(snmp_register_callback(app, 6, record, a1), 0);
    ASSERT_EQ(snmp_register_callback(app, 6, record, a2), 0);
    EXPECT_EQ(snmp_unregister_callback(app, 6, record, a1, 1), 1);
    EXPECT_EQ(snmp_unregister_callback(app, 6, record, a1, 1), 0);
    // Three entries less a1's leaves other and a2. The call below reaches both, but just a2 is
    // recorded.
    EXPECT_EQ(snmp_count_callbacks(app, 6), 2);
    EXPECT_EQ(snmp_call_callbacks(app, 6, nullptr), 0);
    EXPECT_THAT(tags(), ElementsAre(2));
    varlune_free(a1);
}

TEST_F(CallbackTest, ClearFreesASharedArgumentOnce) {
    // Entries in several slots share one argument; under the address
    // sanitizer a second free aborts the test.
    Tag *shared = new_tag(7);
    register_in({{SNMP_CALLBACK_LIBRARY, 3},
                 {SNMP_CALLBACK_APPLICATION, 0},
                 {SNMP_CALLBACK_APPLICATION, 15}},
                shared);
    ASSERT_EQ(snmp_register_callback(SNMP_CALLBACK_APPLICATION, 0, other, shared), 0);
    // An entry without an argument, so that the clear also meets a null among the pointers it
    // frees.
    ASSERT_EQ(snmp_register_callback(SNMP_CALLBACK_APPLICATION, 15, record, nullptr), 0);

    clear_callback();
    for (int major = 0; major < MAX_CALLBACK_IDS; ++major)
        for (int minor = 0; minor < MAX_CALLBACK_SUBIDS; ++minor)
            EXPECT_EQ(snmp_callback_available(major, minor), -1);
}

TEST_F(CallbackTest, UnsetClientArgForgetsItFromTheStartSlotOn) {
    Tag *arg = new_tag(5);
    register_in({{SNMP_CALLBACK_LIBRARY, 2},
                 {SNMP_CALLBACK_APPLICATION, 1},
                 {SNMP_CALLBACK_APPLICATION, 3},
                 {SNMP_CALLBACK_APPLICATION, 9}},
                arg);

    // The scan starts at the given slot and runs on to later ones, so it finds minors 3 and 9 and
    // answers 2. Application minor 1 and the library slot come earlier and keep their argument. A
    // repeat finds nothing left and answers 0.
    EXPECT_EQ(varlune_callback_unset_client_arg(arg, SNMP_CALLBACK_APPLICATION, 3), 2);
    EXPECT_EQ(varlune_callback_unset_client_arg(arg, SNMP_CALLBACK_APPLICATION, 3), 0);

    // The entries themselves stay registered: the first two calls still reach record, now with a
    // null argument (-1), and the last two still pass tag 5.
    snmp_call_callbacks(SNMP_CALLBACK_APPLICATION, 3, nullptr);
    snmp_call_callbacks(SNMP_CALLBACK_APPLICATION, 9, nullptr);
    snmp_call_callbacks(SNMP_CALLBACK_APPLICATION, 1, nullptr);
    snmp_call_callbacks(SNMP_CALLBACK_LIBRARY, 2, nullptr);
    EXPECT_THAT(tags(), ElementsAre(-1, -1, 5, 5));
    // clear_callback frees arg once, through the two entries that still hold it.
}

} // namespace
