// Log handlers chosen by -L texts, the dispatch by priority, the fallback to
// standard error, time stamps, the event log (through its capture file) and
// the handler interface's edges.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <varlune/callback.h>
#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/read_config.h>
#include <varlune/system.h>
#include <varlune/tools.h>

#include "foundation/config_fixture.h"
#include "test_support.h"

namespace {

using vltest_config::help_of;

// Names the environment variable that points the event log at a plain file, whose records the
// tests then read back. Tests set it before they enable an event-log handler, since the log is
// opened when the handler is enabled.
constexpr const char *eventlog_env = "VARLUNE_EVENTLOG_FILE";

// Logging state is process-wide: every test starts with no handler, the
// standard-error fallback on and both standard streams at a line start.
class Logging : public ::testing::Test {
  protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    // Runs both before and after each test, so a test that stops at a failed ASSERT leaves no
    // handler or switch behind. The handlers go first: only then does the closing newline take the
    // fallback path to standard error, where the capture hides it from the test run's own output.
    static void reset() {
        shutdown_snmp_logging();
        varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_LOG_TIMESTAMP, 0);
        varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_APPEND_LOGFILES, 0);
        snmp_set_do_debugging(0);
        snmp_log_syslogname("varlune");
        vltest::CaptureFd err(2);
        snmp_log(LOG_ERR, "\n");
    }

    // Google Test builds a new fixture for each test and destroys it after TearDown, so the
    // handlers are shut down before this directory object goes away.
    vltest::TempDir dir;
};

// A command line for snmp_log_options: argv[0] is the program, the option
// index starts at the first argument given.
struct Args {
    // The pointers are collected only after the program name is in front, because the insertion
    // moves the strings and may reallocate the vector. The closing null pointer gives the usual
    // argv ending and is not counted by argc(). A copied Args would still point into the strings
    // of its source, so helpers take it by pointer.
    explicit Args(std::vector<std::string> args) : text(std::move(args)) {
        text.insert(text.begin(), "prog");
        for (auto &t : text)
            ptrs.push_back(t.data());
        ptrs.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(text.size()); }
    char *const *argv() { return ptrs.data(); }
    std::vector<std::string> text;
    std::vector<char *> ptrs;
};

// Passes a private copy, as snmp_log_options takes a writable char pointer. The option index is
// global and is moved by options that consume arguments, so it goes back to 1 on each call. With
// null args the library sees a count of 0 and no vector, which leaves the option text as the sole
// source of values.
int call_options(const std::string &opts, Args *args) {
    std::string copy = opts;
    varlune_optind = 1;
    return snmp_log_options(copy.data(), args ? args->argc() : 0, args ? args->argv() : nullptr);
}

// Takes a snapshot of the library's linked list in list order. The pointers are borrowed: removing
// a handler or calling reset() makes the matching entries unusable.
std::vector<varlune_log_handler *> handlers() {
    std::vector<varlune_log_handler *> all;
    for (varlune_log_handler *h = get_logh_head(); h; h = h->next)
        all.push_back(h);
    return all;
}

// Resumes the search behind the inserted text, so a replacement that itself contains the searched
// word is not expanded again. The searched text must not be empty, or the loop could go on finding
// matches without end.
std::string replace_all(std::string text, const std::string &from, const std::string &to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

struct Record {
    int level;
    std::string text;
};

// Logging callback whose client pointer must be a vector of Record that outlives the registration.
// It adds "+debug" when debugging is on during the call, so a test comparing the plain text also
// proves that debugging was switched off around the callback.
int record_message(int, int, void *server, void *client) {
    auto *message = static_cast<snmp_log_message *>(server);
    static_cast<std::vector<Record> *>(client)->push_back(
        {message->priority, message->msg + std::string(snmp_get_do_debugging() ? "+debug" : "")});
    return 0;
}

TEST_F(Logging, FallsBackToStandardErrorUntilAHandlerIsEnabled) {
    const std::string path = dir.file("log");
    // Both values come from separate arguments: "3" is the priority and the path is the file. The
    // handler therefore takes levels 0 to 3, so LOG_ERR (3) is written while LOG_INFO (6) is
    // dropped and does not fall back to standard error either.
    Args args({"3", path});
    std::string err_text;
    {
        vltest::CaptureFd err(2);
        snmp_log(LOG_DEBUG, "before any handler\n");
        ASSERT_EQ(call_options("F", &args), 0);
        snmp_log(LOG_ERR, "to the file\n");
        snmp_log(LOG_INFO, "below the handler's priority\n");
        // With the last handler disabled the fallback starts again, and the
        // next handler announces itself again.
        snmp_disable_log();
        snmp_log(LOG_INFO, "fallback again\n");
        // The second argument asks for appending. Without it the reopened file would start from
        // empty and the first message would be lost from the final comparison.
        snmp_enable_filelog(path.c_str(), 1);
        snmp_log(LOG_ERR, "appended\n");
        err_text = err.text();
    }
    EXPECT_EQ(err_text, "before any handler\n"
                        "Log handling defined - disabling stderr\n"
                        "fallback again\n"
                        "Log handling defined - disabling stderr\n");
    // The blank line between the two messages is the line end written when snmp_disable_log()
    // closed the file.
    EXPECT_EQ(vltest::read_file(path), "to the file\n\nappended\n");
}

// Each case names one destination, and the test compares every check with it in both directions. A
// message that also leaks to a second place fails, and Nowhere passes only if all five checks find
// nothing.
enum class Where { Stderr, Stdout, File, EventLog, Callback, Nowhere };

TEST_F(Logging, OptionTextsChooseTheDestination) {
    struct Case {
        const char *options; // FILE stands for a file in the test's directory
        Where where;
    } cases[] = {
        {"e", Where::Stderr},     {"E4", Where::Stderr},      {"o", Where::Stdout},
        {"O w", Where::Stdout},   {"n", Where::Nowhere},      {"N7", Where::Nowhere},
        {"f FILE", Where::File},  {"f=FILE", Where::File},    {"sd", Where::EventLog},
        {"s u", Where::EventLog}, {nullptr, Where::Callback},
    };
    // none
    const std::string events = dir.file("events");
    vltest::ScopedEnv env(eventlog_env, events.c_str());
    std::vector<Record> records;
    int n = 0;
    for (const Case &c : cases) {
        reset();
        // The event file has one path for all cases, so a record left by an earlier case would
        // look like a delivery in this one. Log files avoid this by getting a new number each
        // time.
        std::remove(events.c_str());
        const std::string file = dir.file("log" + std::to_string(n++));
        const std::string label = c.options ? c.options : "callback";
        SCOPED_TRACE(label);
        records.clear();
        std::string out_text, err_text;
        {
            vltest::CaptureFd out(1);
            vltest::CaptureFd err(2);
            // A null option text selects the callback case, which is set up by registering the
            // handler and its callback directly instead of going through snmp_log_options.
            if (c.options) {
                ASSERT_EQ(call_options(replace_all(c.options, "FILE", file), nullptr), 0);
            } else {
                ASSERT_NE(varlune_register_loghandler(VARLUNE_LOGHANDLER_CALLBACK, LOG_DEBUG),
                          nullptr);
                snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, record_message,
                                       &records);
            }
            // LOG_WARNING is 4, exactly the limit given by "E4", so that case also shows that the
            // limit itself is included.
            snmp_log(LOG_WARNING, "routed %d\n", 42);
            out_text = out.text();
            err_text = err.text();
        }
        // The registration holds the address of the local vector, so it has to be removed before
        // the vector goes out of scope. The same arguments as at registration identify it.
        if (!c.options)
            snmp_unregister_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, record_message,
                                     &records, 1);
        // Standard error is searched rather than compared whole, because it may also carry the
        // notice that the fallback was switched off.
        const bool in_err = err_text.find("routed 42\n") != std::string::npos;
        EXPECT_EQ(in_err, c.where == Where::Stderr) << err_text;
        EXPECT_EQ(out_text.find("routed 42\n") != std::string::npos, c.where == Where::Stdout);
        EXPECT_EQ(vltest::read_file(file) == "routed 42\n", c.where == Where::File);
        // The fields are source name, syslog priority, event type, category, event id and text. A
        // warning gives priority 4 and type 2.
        EXPECT_EQ(vltest::read_file(events) == "varlune|4|2|0|100|routed 42\n",
                  c.where == Where::EventLog);
        EXPECT_EQ(records.size() == 1 && records[0].level == LOG_WARNING &&
                      records[0].text == "routed 42\n",
                  c.where == Where::Callback);
    }
}

// Each text must give -1 and exactly the listed message. For "O3-q" the message names just the
// half that failed, "q", and for a bare "N" the name is empty. The last two cases fail without
// printing anything.
TEST_F(Logging, RefusesBadOptionTexts) {
    struct Case {
        const char *options;
        const char *message;
    } cases[] = {
        {"x", "Unknown logging option passed to -L: x.\n"},
        {"Ez", "invalid priority: z\n"},
        {"O3-q", "invalid priority: q\n"},
        {"N", "invalid priority: \n"},
        {"f", "Missing log file\n"},
        {"s", "Missing syslog facility\n"},
        {"sx", "invalid syslog facility: x\n"},
        // Without an argument vector the upper-case file and event-log
        // letters cannot find their second value.
        {"F4 file", ""},
        {"S5d", ""},
    };
    vltest::ScopedEnv env(eventlog_env, dir.file("events").c_str());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        reset();
        std::string err_text;
        int result;
        {
            vltest::CaptureFd err(2);
            result = call_options(c.options, nullptr);
            err_text = err.text();
        }
        EXPECT_EQ(result, -1);
        EXPECT_EQ(err_text, c.message);
    }
}

// The index shows how many arguments an option consumed. "F" with "4", "FILE" and "rest" starts at
// 1, takes two and ends at 3, while "S2-6d" carries everything in its own text and stays at 1.
// Consuming one too many would swallow "rest", which belongs to the caller.
TEST_F(Logging, UpperCaseLettersTakeTheirValuesFromTheCommandLine) {
    struct Case {
        const char *options;
        std::vector<std::string> args; // FILE stands for a file in the test's directory
        int next_index;                // the option index afterwards
        int kind;
        int priority;
        int severest;
        const char *token;
    } cases[] = {
        {"F", {"4", "FILE", "rest"}, 3, VARLUNE_LOGHANDLER_FILE, 4, 0, "FILE"},
        // The priority attached to the letter: the file name is the next
        // argument, not the one after it.
        {"F4", {"FILE", "rest"}, 2, VARLUNE_LOGHANDLER_FILE, 4, 0, "FILE"},
        {"F5-3", {"FILE"}, 2, VARLUNE_LOGHANDLER_FILE, 5, 3, "FILE"},
        {"f", {"FILE", "rest"}, 2, VARLUNE_LOGHANDLER_FILE, 7, 0, "FILE"},
        {"S", {"5", "d", "rest"}, 3, VARLUNE_LOGHANDLER_SYSLOG, 5, 0, "varlune"},
        {"S", {"5d", "rest"}, 2, VARLUNE_LOGHANDLER_SYSLOG, 5, 0, "varlune"},
        {"S5", {"u", "rest"}, 2, VARLUNE_LOGHANDLER_SYSLOG, 5, 0, "varlune"},
        {"S2-6d", {"rest"}, 1, VARLUNE_LOGHANDLER_SYSLOG, 6, 2, "varlune"},
        {"E", {"3", "rest"}, 2, VARLUNE_LOGHANDLER_STDERR, 3, 0, "stderr"},
        {"e", {"3"}, 1, VARLUNE_LOGHANDLER_STDERR, 7, 0, "stderr"},
        {"O", {"6-1"}, 2, VARLUNE_LOGHANDLER_STDERR, 6, 1, "stdout"},
    };
    vltest::ScopedEnv env(eventlog_env, dir.file("events").c_str());
    const std::string file = dir.file("log");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        reset();
        std::vector<std::string> args;
        // The real path is known only at run time, so the placeholder is exchanged here, and again
        // for the expected token below.
        for (const auto &a : c.args)
            args.push_back(a == "FILE" ? file : a);
        Args line(args);
        ASSERT_EQ(call_options(c.options, &line), 0);
        EXPECT_EQ(varlune_optind, c.next_index);
        auto all = handlers();
        ASSERT_EQ(all.size(), 1u);
        // Standard output handlers carry the standard-error kind too, so in this table the token
        // is what tells "O" from "E".
        EXPECT_EQ(all[0]->kind, c.kind);
        // For a range the larger number becomes the priority and the smaller one the severest
        // level: "F5-3" gives 5 and 3, and "S2-6d" gives 6 and 2. A single priority leaves the
        // severest level at 0.
        EXPECT_EQ(all[0]->priority, c.priority);
        EXPECT_EQ(all[0]->severest, c.severest);
        EXPECT_STREQ(all[0]->token, std::string(c.token) == "FILE" ? file.c_str() : c.token);
    }
}

// Uses "N" for the single letters because it needs no destination, so just the parsed priority
// matters. Upper and lower case count alike, and "!" is a second spelling of 0.
TEST_F(Logging, PrioritySpecsAndRanges) {
    const struct {
        char letter;
        int priority;
    } letters[] = {{'0', 0}, {'!', 0}, {'1', 1}, {'a', 1}, {'A', 1}, {'2', 2}, {'c', 2}, {'C', 2},
                   {'3', 3}, {'e', 3}, {'E', 3}, {'4', 4}, {'w', 4}, {'W', 4}, {'5', 5}, {'n', 5},
                   {'N', 5}, {'6', 6}, {'i', 6}, {'I', 6}, {'7', 7}, {'d', 7}, {'D', 7}};
    for (const auto &l : letters) {
        reset();
        ASSERT_EQ(call_options(std::string("N") + l.letter, nullptr), 0) << l.letter;
        EXPECT_EQ(get_logh_head()->priority, l.priority) << l.letter;
    }

    // A range takes exactly its levels, in whichever order it was written.
    for (const char *range : {"O3-5", "Oe-n", "O5-3"}) {
        SCOPED_TRACE(range);
        reset();
        std::string out_text;
        {
            // Standard error is captured as well, because the first handler announces there that
            // the fallback ends.
            vltest::CaptureFd err(2);
            vltest::CaptureFd out(1);
            ASSERT_EQ(call_options(range, nullptr), 0);
            for (int level = 0; level < VARLUNE_LOG_LEVELS; ++level)
                snmp_log(level, "level %d\n", level);
            out_text = out.text();
        }
        EXPECT_EQ(out_text, "level 3\nlevel 4\nlevel 5\n");
    }
}

// Repeats one full sweep of the levels after each change to the handler list, so a stale entry in
// the dispatch shows up as a missing or an extra digit.
TEST_F(Logging, DispatchStaysRightAsHandlersComeAndGo) {
    const std::string path = dir.file("log");
    // Length of the file after the previous sweep. It lets the file be checked by what it gained,
    // and it stays meaningful over a reopening only if the file is appended to.
    size_t file_seen = 0;
    // Logs every level once; returns what reached standard output and sets
    // *in_file to what the file gained.
    auto log_every_level = [&](std::string *in_file) {
        std::string out_text;
        {
            vltest::CaptureFd err(2);
            vltest::CaptureFd out(1);
            for (int level = 0; level < VARLUNE_LOG_LEVELS; ++level)
                snmp_log(level, "%d", level);
            out_text = out.text();
        }
        const std::string all = vltest::read_file(path);
        *in_file = all.size() >= file_seen ? all.substr(file_seen) : all;
        file_seen = all.size();
        return out_text;
    };

    ASSERT_EQ(call_options("O3", nullptr), 0);
    ASSERT_EQ(call_options("f=" + path, nullptr), 0);
    std::string in_file;
    // The two handlers overlap: "O3" takes 0 to 3 and the file takes 0 to 7, so the severe levels
    // must reach both.
    EXPECT_EQ(log_every_level(&in_file), "0123");
    EXPECT_EQ(in_file, "01234567");

    // none
    varlune_log_handler *file_handler = nullptr;
    for (auto *h : handlers())
        if (h->kind == VARLUNE_LOGHANDLER_FILE)
            file_handler = h;
    ASSERT_NE(file_handler, nullptr);
    // The file handler sits behind the standard output handler, because the list puts lower
    // priority numbers first. This removal thus covers an entry that is not the head. The return
    // value is 1 for a removed handler and 0 for a null pointer.
    EXPECT_EQ(varlune_remove_loghandler(file_handler), 1);
    EXPECT_EQ(log_every_level(&in_file), "0123");
    EXPECT_EQ(in_file, "");

    // Removing the head instead leaves the later handler all its levels.
    varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_APPEND_LOGFILES, 1);
    // The append flag is on by now, so the earlier digits stay in the file and file_seen still
    // marks where the new ones begin.
    ASSERT_EQ(call_options("f=" + path, nullptr), 0);
    EXPECT_EQ(varlune_remove_loghandler(get_logh_head()), 1);
    EXPECT_EQ(log_every_level(&in_file), "");
    EXPECT_EQ(in_file, "01234567");
    EXPECT_EQ(varlune_remove_loghandler(nullptr), 0);
}

TEST_F(Logging, HandlerListIsOrderedByPriorityNewestFirst) {
    auto *a = varlune_register_loghandler(VARLUNE_LOGHANDLER_NONE, 5);
    auto *b = varlune_register_loghandler(VARLUNE_LOGHANDLER_NONE, 2);
    auto *c = varlune_register_loghandler(VARLUNE_LOGHANDLER_NONE, 5);
    auto *d = varlune_register_loghandler(VARLUNE_LOGHANDLER_NONE, 7);
    // b comes first with priority 2. Of the two handlers at 5, the later c stands before a, and d
    // with 7 comes last.
    EXPECT_EQ(handlers(), (std::vector<varlune_log_handler *>{b, c, a, d}));
    EXPECT_EQ(c->prev, b);
    EXPECT_EQ(a->prev, c);
    EXPECT_EQ(d->prev, a);
    // The first argument is the kind, and 0 and 7 are both refused as kinds. The priority is valid
    // in both calls, so it cannot be the reason for the null result.
    EXPECT_EQ(varlune_register_loghandler(0, 7), nullptr);
    EXPECT_EQ(varlune_register_loghandler(7, 7), nullptr);
    // Four handlers are enabled here and the answer is still 1: the function reports whether
    // logging is on, not how many handlers there are.
    EXPECT_EQ(snmp_get_do_logging(), 1);
}

// Levels and priorities outside 0..7 must not reach past the dispatch
// table; they count as the nearest level.
TEST_F(Logging, OutOfRangeLevelsAndPrioritiesAreClamped) {
    const std::string path = dir.file("log");
    ASSERT_EQ(call_options("O0", nullptr), 0);
    ASSERT_EQ(call_options("f " + path, nullptr), 0);
    auto *high = varlune_register_loghandler(VARLUNE_LOGHANDLER_NONE, 99);
    auto *low = varlune_register_loghandler(VARLUNE_LOGHANDLER_NONE, -4);
    ASSERT_NE(high, nullptr);
    ASSERT_NE(low, nullptr);
    EXPECT_EQ(high->priority, 7);
    EXPECT_EQ(low->priority, 0);
    std::string out_text;
    {
        vltest::CaptureFd err(2);
        vltest::CaptureFd out(1);
        snmp_log(-3, "severe\n");
        snmp_log(42, "chatty\n");
        snmp_log(INT32_MIN, "min\n");
        snmp_log(INT32_MAX, "max\n");
        out_text = out.text();
    }
    EXPECT_EQ(out_text, "severe\nmin\n");
    EXPECT_EQ(vltest::read_file(path), "severe\nchatty\nmin\nmax\n");
    EXPECT_EQ(varlune_remove_loghandler(high), 1);
    EXPECT_EQ(varlune_remove_loghandler(low), 1);
}

// Whether text holds "YYYY-MM-DD hh:mm:ss " at pos.
bool stamp_at(const std::string &text, size_t pos) {
    const std::string shape = "dddd-dd-dd dd:dd:dd ";
    if (text.size() < pos + shape.size())
        return false;
    for (size_t i = 0; i < shape.size(); ++i) {
        const char c = text[pos + i];
        if (shape[i] == 'd' ? !(c >= '0' && c <= '9') : c != shape[i])
            return false;
    }
    return true;
}

// The text with the stamp taken off every line that has one, each removed
// stamp marked by "@".
std::string mark_stamps(const std::string &text) {
    std::string marked;
    size_t pos = 0;
    while (pos < text.size()) {
        if (stamp_at(text, pos)) {
            marked += '@';
            // 20 is the length of the shape in stamp_at, including the space at its end. The two
            // must change together.
            pos += 20;
        }
        size_t end = text.find('\n', pos);
        end = end == std::string::npos ? text.size() : end + 1;
        marked += text.substr(pos, end - pos);
        pos = end;
    }
    return marked;
}

TEST_F(Logging, TimeStampOncePerLine) {
    const std::string path = dir.file("log");
    for (const std::string &options : {std::string("o"), "f " + path}) {
        SCOPED_TRACE(options);
        reset();
        // This has to follow reset(), which turns the time stamp off again.
        varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_LOG_TIMESTAMP, 1);
        std::string out_text;
        {
            vltest::CaptureFd err(2);
            vltest::CaptureFd out(1);
            ASSERT_EQ(call_options(options, nullptr), 0);
            snmp_log(LOG_INFO, "first half, ");
            // Continues an open line, so no stamp may appear here. The next call starts a new line
            // and gets its own, which is why two "@" are expected for three messages.
            snmp_log(LOG_INFO, "second half\n");
            snmp_log(LOG_INFO, "next line\n");
            out_text = out.text();
        }
        if (options != "o")
            out_text = vltest::read_file(path);
        EXPECT_EQ(mark_stamps(out_text), "@first half, second half\n@next line\n");
    }
}

TEST_F(Logging, LongMessagesArriveWhole) {
    const std::string path = dir.file("log");
    ASSERT_EQ(call_options("f " + path, nullptr), 0);
    std::string text(5000, 'x');
    // Puts a changing letter at every hundredth place among the x's, so a piece that was lost,
    // repeated or moved changes the text and not just its length.
    for (size_t i = 0; i < text.size(); i += 100)
        text[i] = static_cast<char>('a' + (i / 100) % 26);
    EXPECT_EQ(snmp_log(LOG_ERR, "%s\n", text.c_str()), 0);
    // One short of the heap buffer, and exactly its size.
    const std::string edge1(VARLUNE_LOG_BUFFER_SIZE - 1, 'y');
    const std::string edge2(VARLUNE_LOG_BUFFER_SIZE, 'z');
    // The edge texts carry no line end, so they follow each other directly in the file, and a
    // single dropped or added character at the buffer's limit breaks the comparison.
    EXPECT_EQ(snmp_log(LOG_ERR, "%s", edge1.c_str()), 0);
    EXPECT_EQ(snmp_log(LOG_ERR, "%s", edge2.c_str()), 0);
    EXPECT_EQ(vltest::read_file(path), text + "\n" + edge1 + edge2);
}

// An empty result is a success that writes nothing, whereas a null format returns -1 and reports
// itself on standard error. The captured text therefore holds that one report and no trace of the
// first call.
TEST_F(Logging, EmptyAndUnformattableMessages) {
    std::string err_text;
    {
        vltest::CaptureFd err(2);
        EXPECT_EQ(snmp_log(LOG_ERR, "%s", ""), 0);
        EXPECT_EQ(snmp_log(LOG_ERR, nullptr), -1);
        err_text = err.text();
    }
    EXPECT_EQ(err_text, "Could not format log-string\n");
}

// A null argument asks for the current name without changing it. The last check uses this to show
// that the shortened name is what was stored, and not merely what the setting call returned.
TEST_F(Logging, SyslogNameIsCutAt63Characters) {
    EXPECT_STREQ(snmp_log_syslogname(nullptr), "varlune");
    const std::string name(100, 'q');
    EXPECT_EQ(std::string(snmp_log_syslogname(name.c_str())), name.substr(0, 63));
    EXPECT_EQ(std::string(snmp_log_syslogname(nullptr)), name.substr(0, 63));
}

TEST_F(Logging, EventLogReportsUnderTheSourceNameWithMappedTypes) {
    const std::string events = dir.file("events");
    vltest::ScopedEnv env(eventlog_env, events.c_str());
    // The name is set before the handler is created, and the handler's token is then expected to
    // hold it.
    snmp_log_syslogname("Varlune Agent");
    ASSERT_EQ(call_options("sd", nullptr), 0);
    auto all = handlers();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_STREQ(all[0]->token, "Varlune Agent");
    EXPECT_EQ(all[0]->state, 1);
    // Every event is id 100 of category 0; the level picks the type (and
    // with it the syslog priority). A level outside 0..7 is information,
    // however severe or chatty it looks.
    const struct {
        int level;
        const char *priority_and_type;
    } levels[] = {
        {0, "3|1"},  {1, "3|1"},  {2, "3|1"},         {3, "3|1"},         {4, "4|2"},
        {5, "6|4"},  {6, "6|4"},  {7, "6|4"},         {-1, "6|4"},        {8, "6|4"},
        {-3, "6|4"}, {42, "6|4"}, {INT32_MIN, "6|4"}, {INT32_MAX, "6|4"},
    };
    std::string expected;
    // The handler was created with "sd" and takes all levels, so each row gives one record. The
    // raw level decides the type: -1 is reported as "6|4", information, although clamping it to 0
    // would have given "3|1".
    for (const auto &l : levels) {
        snmp_log(l.level, "event %d\n", l.level);
        expected.append("Varlune Agent|").append(l.priority_and_type).append("|0|100|event ");
        expected.append(std::to_string(l.level)).append("\n");
    }
    EXPECT_EQ(vltest::read_file(events), expected);

    // A restart reopens it; a second handler shares the new opening, and
    // closing them all closes it once.
    varlune_logging_restart();
    // Finds the handler that is already there, so the list does not grow. The records further down
    // still carry "Varlune Agent" and not "Other".
    snmp_enable_syslog_ident("Other", 0);
    EXPECT_EQ(handlers().size(), 1u);
    ASSERT_EQ(call_options("s0", nullptr), 0);
    all = handlers();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0]->handle, all[1]->handle);
    // Remembers the length so far, so the next check sees just the new records. Each of the two
    // handlers reports the message, hence the same line twice.
    const size_t seen = vltest::read_file(events).size();
    snmp_log(LOG_WARNING, "twice\n");
    EXPECT_EQ(vltest::read_file(events).substr(seen),
              "Varlune Agent|4|2|0|100|twice\nVarlune Agent|4|2|0|100|twice\n");
    // Disabling keeps the handlers in the list, so the pointers in the snapshot can still be read.
    // Both must lose the handle, since a handle left in one of them would refer to a log that is
    // already closed.
    snmp_disable_syslog();
    EXPECT_EQ(all[0]->handle, nullptr);
    EXPECT_EQ(all[1]->handle, nullptr);
    EXPECT_EQ(snmp_get_do_logging(), 0);
}

// Covers the two points of failure: opening the source, here because the directory of its file
// does not exist, and writing a record to a source that did open.
TEST_F(Logging,
       EventLogFailures){// A source that cannot be opened leaves its handler disabled.
                         {vltest::ScopedEnv env(eventlog_env, dir.file("missing/events").c_str());
std::string err_text;
{
    vltest::CaptureFd err(2);
    snmp_enable_syslog();
    err_text = err.text();
}
// 0x2 is ENOENT, the error for a path that does not exist.
EXPECT_EQ(err_text, "Could not open event log for varlune. Last error: 0x2\n");
auto all = handlers();
// The handler stays in the list after the failed opening, but is neither enabled nor marked as
// open.
ASSERT_EQ(all.size(), 1u);
EXPECT_EQ(all[0]->kind, VARLUNE_LOGHANDLER_SYSLOG);
EXPECT_EQ(all[0]->enabled, 0);
EXPECT_EQ(all[0]->state, 0);
} // namespace
// A report that fails goes to standard error, not through the handlers.
#ifndef _WIN32 // /dev/full makes the failure; Windows has no such device
{
    // Clears away the disabled handler left by the first half, so the option below starts from an
    // empty list and the fallback notice is printed again.
    reset();
    vltest::ScopedEnv env(eventlog_env, "/dev/full");
    std::string err_text;
    {
        vltest::CaptureFd err(2);
        ASSERT_EQ(call_options("s d", nullptr), 0);
        snmp_log(LOG_ERR, "lost\n");
        err_text = err.text();
    }
    // Opening /dev/full works and each write to it fails with ENOSPC, which is 28 or 0x1c. That
    // lets the handler be enabled normally and fail only when it reports.
    EXPECT_EQ(err_text, "Log handling defined - disabling stderr\n"
                        "Could not report event.  Last error: 0x1c\n");
}
#endif
}

TEST_F(Logging, FileHandlersReopenAndRetry) {
#ifdef _WIN32
    GTEST_SKIP()
        << "moves the log file away while the handler holds it open, which Windows refuses";
#endif
    const std::string path = dir.file("log");
    ASSERT_EQ(call_options("f " + path, nullptr), 0);
    snmp_log(LOG_ERR, "one\n");
    // A restart after the file was moved away starts a new file there; the
    // old one got its closing line end.
    ASSERT_EQ(std::rename(path.c_str(), (path + ".old").c_str()), 0);
    varlune_logging_restart();
    snmp_log(LOG_ERR, "two\n");
    EXPECT_EQ(vltest::read_file(path + ".old"), "one\n\n");
    EXPECT_EQ(vltest::read_file(path), "two\n");

    // Re-enabling by name finds the same handler; without the append flag
    // the file starts from empty.
    snmp_disable_log();
    snmp_enable_filelog(path.c_str(), 0);
    EXPECT_EQ(handlers().size(), 1u);
    snmp_log(LOG_ERR, "three\n");
    EXPECT_EQ(vltest::read_file(path), "three\n");

    // A file that cannot be opened is tried again at every message.
    reset();
    // The directory "later" does not exist yet, so the file cannot be opened. The option is
    // accepted all the same, and the handler stays in place for later attempts.
    const std::string later = dir.file("later/log");
    {
        vltest::CaptureFd err(2);
        ASSERT_EQ(call_options("f " + later, nullptr), 0);
        snmp_log(LOG_ERR, "dropped\n");
    }
    // Writing a file below "later" brings the directory into being, so the next message can open
    // the log. The dropped message was not stored and does not turn up afterwards.
    dir.write("later/placeholder", "");
    snmp_log(LOG_ERR, "kept\n");
    EXPECT_EQ(vltest::read_file(later), "kept\n");
}

TEST_F(Logging, AppendFlagKeepsAnExistingFile) {
    const std::string path = dir.write("log", "old\n");
    // The flag must be set before the option is handled, as it decides how the file is opened.
    varlune_ds_set_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_APPEND_LOGFILES, 1);
    ASSERT_EQ(call_options("f " + path, nullptr), 0);
    snmp_log(LOG_ERR, "new\n");
    EXPECT_EQ(vltest::read_file(path), "old\nnew\n");
}

// The two earlier handlers must be gone, not just disabled. The remaining one discards its
// messages yet counts as enabled, so logging is reported as on and the fallback to standard error
// does not return.
TEST_F(Logging, NothingLetterReplacesEveryHandler) {
    ASSERT_EQ(call_options("o", nullptr), 0);
    ASSERT_EQ(call_options("e", nullptr), 0);
    ASSERT_EQ(call_options("N3-5", nullptr), 0);
    auto all = handlers();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->kind, VARLUNE_LOGHANDLER_NONE);
    EXPECT_EQ(all[0]->priority, 5);
    EXPECT_EQ(all[0]->severest, 3);
    EXPECT_EQ(snmp_get_do_logging(), 1);
}

TEST_F(Logging, StandardErrorSwitches) {
    EXPECT_EQ(snmp_stderrlog_status(), 0);
    snmp_enable_stderrlog();
    auto all = handlers();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->kind, VARLUNE_LOGHANDLER_STDERR);
    EXPECT_EQ(all[0]->priority, 7);
    EXPECT_STREQ(all[0]->token, "stderr");
    EXPECT_EQ(snmp_stderrlog_status(), 1);
    snmp_disable_stderrlog();
    EXPECT_EQ(snmp_stderrlog_status(), 0);
    EXPECT_EQ(snmp_get_do_logging(), 0);
    // Enabling again reuses the handler that was only switched off, so the list still has one
    // entry and not two.
    snmp_enable_stderrlog();
    EXPECT_EQ(handlers().size(), 1u);
    EXPECT_EQ(snmp_stderrlog_status(), 1);
}

// The recorded text has no "+debug", so debugging was off while the callback ran. The switch has
// to be read before the test itself clears it, because that reading proves it was restored.
TEST_F(Logging, CallbackHandlerRunsWithDebuggingOff) {
    std::vector<Record> records;
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, record_message, &records);
    ASSERT_NE(varlune_register_loghandler(VARLUNE_LOGHANDLER_CALLBACK, LOG_DEBUG), nullptr);
    snmp_set_do_debugging(1);
    snmp_log(LOG_NOTICE, "noted\n");
    EXPECT_EQ(snmp_get_do_debugging(), 1);
    snmp_set_do_debugging(0);
    snmp_unregister_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, record_message, &records,
                             1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, LOG_NOTICE);
    EXPECT_EQ(records[0].text, "noted\n");
}

// Counts its calls through the client pointer and logs from inside the dispatch. If the library
// let it run again for its own message, the recursion would have no end.
int log_from_callback(int, int, void *, void *client) {
    ++*static_cast<int *>(client);
    snmp_log(LOG_ERR, "from the callback\n");
    return 0;
}

// A LOGGING callback that logs must not run itself again: its slot is busy.
TEST_F(Logging, MessagesFromLoggingCallbacksReachTheOtherHandlersOnly) {
    int calls = 0;
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, log_from_callback, &calls);
    std::string out_text;
    {
        vltest::CaptureFd err(2);
        vltest::CaptureFd out(1);
        ASSERT_EQ(call_options("o", nullptr), 0);
        ASSERT_NE(varlune_register_loghandler(VARLUNE_LOGHANDLER_CALLBACK, LOG_DEBUG), nullptr);
        snmp_log(LOG_ERR, "outer\n");
        out_text = out.text();
    }
    snmp_unregister_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, log_from_callback,
                             &calls, 1);
    EXPECT_EQ(calls, 1);
    // The callback handler was registered last and comes before the standard output handler, so
    // the inner message is written while "outer" is still waiting for its turn.
    EXPECT_EQ(out_text, "from the callback\nouter\n");
}

TEST_F(Logging, PerrorTexts) {
    struct Case {
        int error;
        const char *prefix;
        const char *expected;
    } cases[] = {
        {ENOENT, "open", "open: No such file or directory\n"},
        {ENOENT, nullptr, "No such file or directory\n"},
        {9999, "open", "open: Error 9999 out-of-range\n"},
        {9999, nullptr, "Error 9999 out-of-range\n"},
    };
    for (const Case &c : cases) {
        std::string err_text;
        {
            vltest::CaptureFd err(2);
            // Set as late as possible, after the capture is in place, because almost any library
            // call may change errno.
            errno = c.error;
            snmp_log_perror(c.prefix);
            err_text = err.text();
        }
        EXPECT_EQ(err_text, c.expected);
    }
}

// The first disabling brings the count to 0. With enabled forced back to 1, the second would bring
// it to -1, so the assertion is reported and the count returns to 0. Enabling twice must then
// count once, or the single disabling after it would leave logging on.
TEST_F(Logging, EnabledCountNeverStaysBelowZero) {
    auto *h = varlune_register_loghandler(VARLUNE_LOGHANDLER_NONE, LOG_DEBUG);
    ASSERT_NE(h, nullptr);
    varlune_disable_this_loghandler(h);
    h->enabled = 1; // enabled behind the counter's back
    std::string err_text;
    {
        vltest::CaptureFd err(2);
        varlune_disable_this_loghandler(h);
        err_text = err.text();
    }
    // rfind with position 0 is a test for a prefix. The rest of the message names a source file
    // and line, which may change.
    EXPECT_EQ(err_text.rfind("varlune_assert logh_enabled >= 0 failed ", 0), 0u) << err_text;
    EXPECT_EQ(snmp_get_do_logging(), 0);
    varlune_enable_this_loghandler(h);
    varlune_enable_this_loghandler(h); // counted once
    EXPECT_EQ(snmp_get_do_logging(), 1);
    varlune_disable_this_loghandler(h);
    EXPECT_EQ(snmp_get_do_logging(), 0);
    varlune_enable_this_loghandler(nullptr);
    varlune_disable_this_loghandler(nullptr);
}

// The handler is removed while still enabled, so removal itself has to lower the count. Otherwise
// logging would seem to be on with an empty list, and the message would reach nobody.
TEST_F(Logging, RemovingAnEnabledHandlerReturnsToTheFallback) {
    auto *h = varlune_register_loghandler(VARLUNE_LOGHANDLER_NONE, LOG_DEBUG);
    ASSERT_EQ(varlune_remove_loghandler(h), 1);
    EXPECT_EQ(snmp_get_do_logging(), 0);
    std::string err_text;
    {
        vltest::CaptureFd err(2);
        snmp_log(LOG_ERR, "seen\n");
        err_text = err.text();
    }
    EXPECT_EQ(err_text, "seen\n");
}

TEST_F(Logging, AssertionMessage) {
    std::string err_text;
    {
        vltest::CaptureFd err(2);
        varlune_assert_failed("x > 1", "file.cpp", 12);
        err_text = err.text();
    }
    EXPECT_EQ(err_text, "varlune_assert x > 1 failed file.cpp:12\n");
}

// The counter goes up before the throw, so the failed call is counted and the second call returns
// normally.
int throw_on_first(int, int, void *, void *client) {
    int &calls = *static_cast<int *>(client);
    if (calls++ == 0)
        throw std::bad_alloc();
    return 0;
}

// A logging callback that throws is passed over: the callbacks after it
// still get the message, later messages reach them all, and the debugging
// switch comes back.
TEST_F(Logging, ThrowingCallbackIsPassedOver) {
    int thrown_calls = 0;
    std::vector<Record> records;
    ASSERT_NE(varlune_register_loghandler(VARLUNE_LOGHANDLER_CALLBACK, LOG_DEBUG), nullptr);
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, throw_on_first,
                           &thrown_calls);
    // Registered after the throwing callback, so its records show whether the dispatch went on
    // past the exception.
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, record_message, &records);
    snmp_set_do_debugging(1);
    EXPECT_EQ(snmp_log(LOG_ERR, "thrown at\n"), 0);
    EXPECT_EQ(snmp_get_do_debugging(), 1);
    EXPECT_EQ(snmp_log(LOG_ERR, "kept\n"), 0);
    snmp_set_do_debugging(0);
    snmp_unregister_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, throw_on_first,
                             &thrown_calls, 1);
    snmp_unregister_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, record_message, &records,
                             1);
    // Two calls show that the throwing callback stayed registered after its failure. The plain
    // texts below also show that debugging was still off for the callback that followed it.
    EXPECT_EQ(thrown_calls, 2);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].text, "thrown at\n");
    EXPECT_EQ(records[1].text, "kept\n");
}

// "logOption" takes the letters and their value from its own line, without
// an argument vector; "logTimestamp" sets VARLUNE_DS_LIB_LOG_TIMESTAMP.
TEST_F(Logging, DirectivesInThePreMibPass) {
    snmp_logging_register_config();
    EXPECT_EQ(help_of("snmp", "logOption"), "string");
    const std::string path = dir.file("log");
    // The last line asks for a file but gives no name. It must fail without adding a handler or
    // disturbing the one from the line before, so exactly one handler is expected.
    const std::string conf = dir.write("snmp.conf", "logTimestamp yes\n"
                                                    "logOption f " +
                                                        path +
                                                        "\n"
                                                        "logOption F4\n");
    std::string err_text;
    {
        vltest::CaptureFd err(2);
        config_read_file_of_type(conf.c_str(), "snmp", VARLUNE_CONFIG_PHASE_PREMIB);
        err_text = err.text();
    }
    // Directive registrations are process-wide and reset() does not remove them, so the test takes
    // them out itself.
    unregister_config_handler("snmp", "logOption");
    unregister_config_handler("snmp", "logTimestamp");
    EXPECT_EQ(varlune_ds_get_boolean(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_LOG_TIMESTAMP), 1)
        << err_text;
    auto all = handlers();
    ASSERT_EQ(all.size(), 1u) << err_text;
    EXPECT_EQ(all[0]->kind, VARLUNE_LOGHANDLER_FILE);
    EXPECT_STREQ(all[0]->token, path.c_str());
}

// The prefix is expected before each line of text but not on the empty line between the two
// groups.
TEST_F(Logging, UsageText) {
    const std::string usage =
        vltest::stream_written([](FILE *stream) { snmp_log_options_usage("> ", stream); });
    EXPECT_EQ(usage, "> e:           log to standard error\n"
                     "> o:           log to standard output\n"
                     "> n:           don't log at all\n"
                     "> f file:      log to the specified file\n"
                     "> s facility:  log to syslog (via the specified facility)\n"
                     "\n"
                     "> (variants)\n"
                     "> [EON] pri:   log to standard error, output or /dev/null for level 'pri' "
                     "and above\n"
                     "> [EON] p1-p2: log to standard error, output or /dev/null for levels 'p1' "
                     "to 'p2'\n"
                     "> [FS] pri token:    log to file/syslog for level 'pri' and above\n"
                     "> [FS] p1-p2 token:  log to file/syslog for levels 'p1' to 'p2'\n");
}

} // namespace
