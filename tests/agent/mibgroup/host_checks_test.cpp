// The host checks: process counts over a process table laid out as a
// fixture, file sizes of real files, load averages from a source of the
// test's own, the version group and the error group on a test clock.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <varlune/agent/agent.h>
#include <varlune/callback.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/read_config.h>
#include <varlune/snmp_api.h>
#include <varlune/system.h>

#include "../helpers/agent_harness.h"
#include "agent_daemon.h"
#include "mibgroup/mib_module_inits.h"
#include "mibgroup/qel-snmp/qel_snmp_internal.h"

namespace {

using namespace vlagent;
namespace host = varlune::agent::host_checks;

// The first three stop at the table entry, and cell adds a column and a row. The last two are
// groups of scalars, whose names end in the column and 0.
const Oid kPr = {1, 3, 6, 1, 4, 1, 2021, 2, 1};
const Oid kLa = {1, 3, 6, 1, 4, 1, 2021, 10, 1};
const Oid kFile = {1, 3, 6, 1, 4, 1, 2021, 15, 1};
const Oid kVersion = {1, 3, 6, 1, 4, 1, 2021, 100};
const Oid kErrors = {1, 3, 6, 1, 4, 1, 2021, 101};

Oid cell(const Oid &entry, oid column, oid row) {
    return with(entry, {column, row});
}

// Keeps each logged message with its priority, so a test can count exact pairs as well as search
// for a piece of text. The callback holds this object's address, so it has to stay in place while
// registered.
struct LogLines {
    std::vector<std::pair<int, std::string>> lines;
    varlune_log_handler *handler;
    LogLines() {
        handler = varlune_register_loghandler(VARLUNE_LOGHANDLER_CALLBACK, LOG_DEBUG);
        snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, record, this);
    }
    ~LogLines() {
        snmp_unregister_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, record, this, 1);
        varlune_remove_loghandler(handler);
    }
    static int record(int, int, void *server, void *client) {
        const auto *m = static_cast<const snmp_log_message *>(server);
        static_cast<LogLines *>(client)->lines.emplace_back(m->priority, m->msg);
        return 0;
    }
    // The text must lie within a single message; it is not found when it is split over two.
    bool has(const std::string &part) const {
        for (const auto &l : lines)
            if (l.second.find(part) != std::string::npos)
                return true;
        return false;
    }
    std::string all() const {
        std::string s;
        for (const auto &l : lines)
            s += l.second;
        return s;
    }
};

// The time the code under test sees through host::now. Tests move it forward by hand, so ageing
// takes no real waiting.
time_t test_now = 1000000;
time_t test_clock() {
    return test_now;
}

// Base of the host check tests. It replaces the agent's clock for each test, and derived classes
// or single tests replace further sources, such as the process table, file sizes or loads.
class HostChecks : public AgentTest {
  protected:
    std::string persistent_ = persist_dir_ + "/" + kApp + ".conf";

    void SetUp() override {
        AgentTest::SetUp();
        // The clock variable is shared by the tests of this file, so it goes back to its start
        // value; a test that moved it would otherwise shift the next one.
        test_now = 1000000;
        host::now = test_clock;
    }
    void TearDown() override {
        // The sources are globals that outlive the fixture, so a replacement must not stay in
        // force for the next test.
        host::use_host_sources();
        AgentTest::TearDown();
    }
    // Writes both files each time. Leaving out the second argument empties the persistent file, so
    // no stored line from an earlier step comes back. The new text counts from the next
    // read_configs or agent_update_config on.
    void configure(const std::string &conf, const std::string &persistent = "") {
        dir_.write("conf/" + std::string(kApp) + ".conf", conf);
        dir_.write("persist/" + std::string(kApp) + ".conf", persistent);
    }
    // Asks for one name. An answer that does not hold exactly one varbind gives an empty Value, so
    // the caller's comparison fails instead of reading past the end.
    Value one(const Oid &name) {
        const Answer a = get({name});
        if (a.vbs.size() != 1)
            return {};
        return a.vbs[0].value;
    }
    int set_status(const Oid &name, const Value &v) { return set({{name, v}}).errstat; }
};

// ---- processes ----

// A process table laid out as /proc is: one directory per process id with
// its short name and its argument list.
struct ProcessTable {
    vltest::TempDir dir;
    // Counts up with each process added, so copies of one program get directories of their own and
    // are counted separately.
    int next = 100;
    void add(const std::string &comm, const std::string &argv0, int copies = 1) {
        for (int i = 0; i < copies; ++i) {
            const std::string pid = std::to_string(next++);
            dir.write(pid + "/comm", comm + "\n");
            // Arguments end in a zero byte, as in /proc. It is appended through a string of length
            // 1 because a plain "\0" literal would count as empty and add nothing.
            dir.write(pid + "/cmdline", argv0 + std::string(1, '\0') + "60" + std::string(1, '\0'));
        }
    }
};

class ProcChecks : public HostChecks {
  protected:
    ProcessTable table_;
    // The table root and the files are in place first, then the modules are initialised, and the
    // configuration is read last, when their directives are known. Processes may be added before
    // the call, and the root can be exchanged after it.
    void start(const std::string &conf) {
        host::process_table_root = table_.dir.path().c_str();
        configure(conf);
        init_proc();
        init_errormib();
        read_configs();
    }
};

// The words after the name are the maximum and then the minimum, so "range 5 2" asks for 2 to 5
// processes. A name alone asks for at least one without an upper limit, and a lone 0 means that
// none may run. A count equal to a limit raises no flag: 5 of 5 and 2 of at least 2 both pass.
TEST_F(ProcChecks, LimitsGiveTheFlagAndMessage) {
    struct Case {
        const char *line;
        int running;
        int min, max, flag;
        std::string message;
    } cases[] = {
        {"alone", 0, 1, 0, 1, "No alone process running"},
        {"alone", 2, 1, 0, 0, ""},
        {"never 0", 1, 0, 0, 1, "never process should not be running."},
        {"never 0", 0, 0, 0, 0, ""},
        {"never 0 0", 3, 0, 0, 1, "never process should not be running."},
        {"most 5", 6, 0, 5, 1, "Too many most running (# = 6)"},
        {"most 5", 5, 0, 5, 0, ""},
        {"range 5 2", 1, 2, 5, 1, "Too few range running (# = 1)"},
        {"range 5 2", 0, 2, 5, 1, "No range process running"},
        {"range 5 2", 2, 2, 5, 0, ""},
    };
    std::string conf;
    int row = 0;
    for (const Case &c : cases) {
        // The name ends at the first space, or at the end of the line when it has no limits.
        const std::string name = std::string(c.line).substr(0, std::strcspn(c.line, " "));
        // The row number makes each name unique, so a row counts just the processes added for it:
        // "most 5" in the sixth case becomes "most6 5" with six processes called most6.
        const std::string unique = name + std::to_string(++row);
        conf += "proc " + unique + std::string(c.line).substr(name.size()) + "\n";
        table_.add(unique, "/usr/sbin/" + unique, c.running);
    }
    start(conf);
    row = 0;
    for (const Case &c : cases) {
        ++row;
        SCOPED_TRACE(c.line + (" with " + std::to_string(c.running)));
        std::string message = c.message;
        const std::string name = std::string(c.line).substr(0, std::strcspn(c.line, " "));
        // The expected text carries the plain name, which is exchanged for the numbered one: "No
        // alone process running" becomes "No alone1 process running". An empty message has no
        // match and stays empty.
        if (const size_t at = message.find(name); at != std::string::npos)
            message.replace(at, name.size(), name + std::to_string(row));
        const Answer a =
            get({cell(kPr, 1, row), cell(kPr, 2, row), cell(kPr, 3, row), cell(kPr, 4, row),
                 cell(kPr, 5, row), cell(kPr, 100, row), cell(kPr, 101, row), cell(kPr, 103, row)});
        ASSERT_EQ(a.vbs.size(), 8u);
        EXPECT_EQ(as_int(a.vbs[0].value), row);
        EXPECT_EQ(as_text(a.vbs[1].value), name + std::to_string(row));
        EXPECT_EQ(as_int(a.vbs[2].value), c.min);
        EXPECT_EQ(as_int(a.vbs[3].value), c.max);
        EXPECT_EQ(as_int(a.vbs[4].value), c.running);
        EXPECT_EQ(as_int(a.vbs[5].value), c.flag);
        EXPECT_EQ(as_text(a.vbs[6].value), message);
        EXPECT_EQ(as_text(a.vbs[7].value), "");
    }
    // One past the last configured row must not exist.
    EXPECT_EQ(one(cell(kPr, 1, row + 1)).type, SNMP_NOSUCHINSTANCE);
    // Nothing went wrong in the counting: the error group is quiet.
    EXPECT_EQ(as_int(one(with(kErrors, {100, 0}))), 0);
}

TEST_F(ProcChecks, LongNamesAreKeptWholeAndTheirMessagesCut) {
    // The directive gives 1223 characters, of which the first 1023 are kept as the name. The
    // message is "No " and the start of that name, 299 characters in all, so 296 of the name's
    // letters show.
    const std::string name(1023, 'p');
    // An unrelated process, so the table is not empty while the long name still counts 0.
    table_.add("init", "/sbin/init");
    start("proc " + name + std::string(200, 'q') + "\n");
    EXPECT_EQ(as_text(one(cell(kPr, 2, 1))), name);
    const std::string message = as_text(one(cell(kPr, 101, 1)));
    EXPECT_EQ(message, ("No " + name).substr(0, 299));
}

TEST_F(ProcChecks, AnUnreadableTableGivesMinusOneAndRecordsTheError) {
    start("proc sshd\n");
    // Exchanged after the start, so the configuration is read as usual and it is the counting that
    // fails.
    host::process_table_root = "/nonexistent/proc";
    const Answer a = get({cell(kPr, 5, 1), cell(kPr, 100, 1), cell(kPr, 101, 1)});
    ASSERT_EQ(a.vbs.size(), 3u);
    // -1 stands for a count that could not be taken. It lies below the minimum of 1 and still must
    // not raise the flag or give a message; the failure shows in the error group instead.
    EXPECT_EQ(as_int(a.vbs[0].value), -1);
    EXPECT_EQ(as_int(a.vbs[1].value), 0);
    EXPECT_EQ(as_text(a.vbs[2].value), "");
    EXPECT_EQ(as_int(one(with(kErrors, {100, 0}))), 1);
    EXPECT_EQ(as_text(one(with(kErrors, {101, 0}))), "process list unreasonable short (mem?)");
}

// A procfix needs a proc line of the same name before it, so "early" is refused. The repeated
// "proc good" is refused too and leaves the first line's limits, 3 and 1, as they were. The last
// line shows that reading goes on after the errors.
TEST_F(ProcChecks, BadLinesAreRefusedAndTheOthersStillWork) {
    LogLines log;
    table_.add("good", "good");
    start("procfix early /bin/true\n"
          "proc good 3 1\n"
          "proc good\n"
          "procfix good " +
          std::string(1100, 'x') +
          "\n"
          "procfix good /bin/echo first\n"
          "procfix good /bin/echo second\n"
          "proc other\n");
    EXPECT_TRUE(log.has("No proc entry registered for this proc name yet.")) << log.all();
    EXPECT_TRUE(log.has("Already have an entry for this process.")) << log.all();
    EXPECT_TRUE(log.has("fix command too long.")) << log.all();
    // Two rows and no more: the refused lines took no row number, so "other" is row 2.
    EXPECT_EQ(walk(with(kPr, {2})), (std::vector<Oid>{cell(kPr, 2, 1), cell(kPr, 2, 2)}));
    const Answer a = get(
        {cell(kPr, 3, 1), cell(kPr, 4, 1), cell(kPr, 5, 1), cell(kPr, 103, 1), cell(kPr, 103, 2)});
    ASSERT_EQ(a.vbs.size(), 5u);
    EXPECT_EQ(as_int(a.vbs[0].value), 1);
    EXPECT_EQ(as_int(a.vbs[1].value), 3);
    EXPECT_EQ(as_int(a.vbs[2].value), 1);
    // The later procfix line wins.
    EXPECT_EQ(as_text(a.vbs[3].value), "/bin/echo second");
    EXPECT_EQ(as_text(a.vbs[4].value), "");
}

// The fix command creates a file, and the file's presence shows whether it ran. A value other than
// 1, or a row without a command, is accepted without effect; a wrong type or a row that does not
// exist is refused.
TEST_F(ProcChecks, WritingOneRunsTheConfiguredFixCommandOnly) {
    // It does not exist at first. The case that creates it has to be the last one, since the file
    // then stays and later cases would seem to have run the command.
    const std::string mark = dir_.file("fixed");
    start("proc svc\nprocfix svc /bin/touch " + mark + "\nproc plain\n");
    struct Case {
        const char *what;
        oid row;
        Value value;
        int status;
        bool runs;
    } cases[] = {
        {"a text", 1, text("1"), SNMP_ERR_WRONGTYPE, false},
        {"2", 1, integer(2), SNMP_ERR_NOERROR, false},
        {"1 on a row without a command", 2, integer(1), SNMP_ERR_NOERROR, false},
        {"1 on no row", 3, integer(1), SNMP_ERR_NOTWRITABLE, false},
        {"1", 1, integer(1), SNMP_ERR_NOERROR, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(set_status(cell(kPr, 102, c.row), c.value), c.status);
        // Checked right after the set, so the command must have done its work by the time the
        // request is answered.
        EXPECT_EQ(access(mark.c_str(), F_OK) == 0, c.runs);
    }
    // The fix column reads the shared fix entry's result on every row.
    EXPECT_EQ(as_int(one(cell(kPr, 102, 1))), as_int(one(cell(kPr, 102, 2))));
    // The other columns are read-only.
    EXPECT_EQ(set_status(cell(kPr, 2, 1), text("x")), SNMP_ERR_NOTWRITABLE);
    EXPECT_EQ(as_text(one(cell(kPr, 2, 1))), "svc");
    // The fix command made this file in the test's directory, and it is no longer needed.
    unlink(mark.c_str());
}

// ---- files ----

class FileChecks : public HostChecks {
  protected:
    // The files a test wants to measure can be made while the argument is built, since sized
    // writes each one and returns its path.
    void start(const std::string &conf) {
        configure(conf);
        init_file();
        read_configs();
    }
    std::string sized(const std::string &name, size_t bytes) {
        return dir_.write("files/" + name, std::string(bytes, 'x'));
    }
};

// Sizes are whole kilobytes rounded down: 1023 bytes give 0, 5000 give 4, and 2047 + 1024 = 3071
// give 2. The flag needs a size above the maximum, so 2 of 2 is quiet and 3 of 2 is not. Without a
// maximum the column shows -1 and no flag is raised; 4294967295 also ends up as -1 and behaves the
// same.
TEST_F(FileChecks, SizesAgainstTheirMaximum) {
    struct Case {
        const char *name;
        size_t bytes;
        const char *max; // the directive's word, or null for none
        int size_kb, max_kb, flag;
    } cases[] = {
        {"none", 5000, nullptr, 4, -1, 0}, {"below", 1023, "0", 0, 0, 0},
        {"just-over", 1024, "0", 1, 0, 1}, {"at", 2047 + 1024, "2", 2, 2, 0},
        {"above", 3 * 1024, "2", 3, 2, 1}, {"huge-max", 10, "4294967295", 0, -1, 0},
    };
    std::string conf;
    for (const Case &c : cases)
        conf += "file " + sized(c.name, c.bytes) + (c.max ? std::string(" ") + c.max : "") + "\n";
    start(conf);
    oid row = 0;
    for (const Case &c : cases) {
        ++row;
        SCOPED_TRACE(c.name);
        const std::string path = dir_.file(std::string("files/") + c.name);
        // The real file is measured as well, so an error in the table's own numbers is not taken
        // for one in the check.
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        const Answer a = get({cell(kFile, 1, row), cell(kFile, 2, row), cell(kFile, 3, row),
                              cell(kFile, 4, row), cell(kFile, 100, row), cell(kFile, 101, row)});
        ASSERT_EQ(a.vbs.size(), 6u);
        EXPECT_EQ(as_int(a.vbs[0].value), static_cast<int32_t>(row));
        EXPECT_EQ(as_text(a.vbs[1].value), path);
        EXPECT_EQ(as_int(a.vbs[2].value), static_cast<int32_t>(st.st_size >> 10));
        EXPECT_EQ(as_int(a.vbs[2].value), c.size_kb);
        EXPECT_EQ(as_int(a.vbs[3].value), c.max_kb);
        EXPECT_EQ(as_int(a.vbs[4].value), c.flag);
        // The message belongs to the flag: a row within its maximum must answer an empty text.
        EXPECT_EQ(as_text(a.vbs[5].value), c.flag ? path + ": size exceeds " +
                                                        std::to_string(c.max_kb) +
                                                        "kb (= " + std::to_string(c.size_kb) + "kb)"
                                                  : "");
    }
}

// A file that disappears keeps its size and its flag, so 8 kb over a maximum of 4 stays reported.
// A file that never existed counts as 0, which is not above its maximum of 0.
TEST_F(FileChecks, ARemovedFileKeepsItsLastSize) {
    const std::string path = sized("going", 8 * 1024);
    const std::string never = dir_.file("files/never-there");
    start("file " + path + " 4\nfile " + never + " 0\n");
    // This read takes place while the file exists, so there is a size to keep once it is gone.
    EXPECT_EQ(as_int(one(cell(kFile, 3, 1))), 8);
    ASSERT_EQ(unlink(path.c_str()), 0);
    const Answer a =
        get({cell(kFile, 3, 1), cell(kFile, 100, 1), cell(kFile, 3, 2), cell(kFile, 100, 2)});
    ASSERT_EQ(a.vbs.size(), 4u);
    EXPECT_EQ(as_int(a.vbs[0].value), 8);
    EXPECT_EQ(as_int(a.vbs[1].value), 1);
    EXPECT_EQ(as_int(a.vbs[2].value), 0);
    EXPECT_EQ(as_int(a.vbs[3].value), 0);
}

uint64_t test_file_bytes = 0;
// Answers the same size for any path and reports success with 0, so sizes of many terabytes can be
// tried without such a file.
int test_file_size(const char *, uint64_t *bytes) {
    *bytes = test_file_bytes;
    return 0;
}

// Sizes that do not fit the signed 32-bit column are held at INT32_MAX, which keeps them above the
// maximum. 2^41 bytes are 2^31 kb, one more than fits; 2^44 bytes are 2^34 kb. The last case is
// exactly 1000 kb and must stay quiet.
TEST_F(FileChecks, SizesBeyondThirtyTwoBitsOfKilobytesStayOverTheMaximum) {
    host::file_size = test_file_size;
    start("file /big 1000\n");
    struct Case {
        uint64_t bytes;
        int32_t size, flag;
    } cases[] = {
        {uint64_t{1} << 41, INT32_MAX, 1}, // 2 TiB: one kilobyte past the 32-bit range
        {uint64_t{1} << 44, INT32_MAX, 1}, // 16 TiB would wrap to 0
        {uint64_t{1000} << 10, 1000, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        test_file_bytes = c.bytes;
        const Answer a = get({cell(kFile, 3, 1), cell(kFile, 100, 1)});
        ASSERT_EQ(a.vbs.size(), 2u);
        EXPECT_EQ(as_int(a.vbs[0].value), c.size);
        EXPECT_EQ(as_int(a.vbs[1].value), c.flag);
    }
}

TEST_F(FileChecks, TheMessageIsCutToItsBuffer) {
    // The longest path kept, in a directory that exists, over its maximum.
    const std::string dir = dir_.file("d");
    // The file name is filled up so that the directory, the slash and the name make 258 characters
    // together. This needs a test directory shorter than that.
    const std::string path = dir + "/" + std::string(258 - dir.size() - 1, 'l');
    dir_.write("d/" + path.substr(dir.size() + 1), std::string(2048, 'x'));
    start("file " + path + " 1\n");
    // The path alone is longer than the 255 characters kept, so the message ends inside the path
    // and its words about the size are lost.
    EXPECT_EQ(as_text(one(cell(kFile, 101, 1))),
              (path + ": size exceeds 1kb (= 2kb)").substr(0, 255));
}

// The refused first line takes no row. The line of 258 characters is row 1 and f2 to f20 fill rows
// 2 to 20, so each row number matches its file's name; f21 would be the 21st and is left out.
TEST_F(FileChecks, TwentyFilesAtMostAndNoOverlongNames) {
    LogLines log;
    std::string conf = "file /" + std::string(258, 'n') + " 1\n"; // 259 characters: refused
    conf += "file /" + std::string(257, 'k') + "\n";              // 258: kept
    for (int i = 2; i <= 21; ++i)
        conf += "file " + sized("f" + std::to_string(i), 10) + "\n";
    start(conf);
    EXPECT_TRUE(log.has("file name too long")) << log.all();
    const std::vector<Oid> names = walk(with(kFile, {2}));
    ASSERT_EQ(names.size(), 20u);
    EXPECT_EQ(as_text(one(cell(kFile, 2, 1))), "/" + std::string(257, 'k'));
    EXPECT_EQ(as_text(one(cell(kFile, 2, 20))), dir_.file("files/f20"));
}

// ---- load averages ----

double test_loads[3] = {0.5, 1.25, 2.0};
// What the load source returns: 0 for success, and -1 in the test that plays a host without load
// averages.
int test_load_result = 0;
int test_load_source(double loads[3]) {
    // The loads are copied whatever the result is, so after a failure the agent must go by the
    // result and not by the numbers.
    std::memcpy(loads, test_loads, sizeof test_loads);
    return test_load_result;
}

// Runs the load rows on numbers the test sets. Rows 1, 2 and 3 belong to the averages of 1, 5 and
// 15 minutes.
class LoadChecks : public HostChecks {
  protected:
    void SetUp() override {
        HostChecks::SetUp();
        // These are globals that some tests change, so each test puts the usual values back before
        // the source is installed.
        test_loads[0] = 0.5;
        test_loads[1] = 1.25;
        test_loads[2] = 2.0;
        test_load_result = 0;
        host::load_average_source = test_load_source;
    }
    // Takes the text of both files, because limits may come from the configuration or from the
    // persistent file, and several tests are about which of them counts.
    void start(const std::string &conf, const std::string &persistent = "") {
        configure(conf, persistent);
        init_loadave();
        read_configs();
    }
    // The limits of the three rows as the agent answers them, with two decimals, so one comparison
    // covers all the rows and shows a change in the wrong one.
    std::vector<std::string> configs() {
        std::vector<std::string> out;
        for (oid row = 1; row <= 3; ++row)
            out.push_back(as_text(one(cell(kLa, 4, row))));
        return out;
    }
    // Makes the agent write its persistent file now and returns the text. This replaces the file's
    // contents, so it is more than a look.
    std::string stored() {
        snmp_store(kApp);
        return vltest::read_file(persistent_);
    }
};

// The line gives two limits, and the third row repeats the last of them, 1.25. The flag goes up as
// soon as the load reaches the limit: 1.25 against 1.25 raises it, 0.50 against 1.00 does not.
// Column 5 holds the load in hundredths, so 1.25 becomes 125.
TEST_F(LoadChecks, RowsReadTheLoadsAgainstTheLimits) {
    start("load 1 1.25\n");
    struct Row {
        std::string name, load, config;
        int hundredths;
        float value;
        int flag;
        std::string message;
    } rows[] = {
        {"Load-1", "0.50", "1.00", 50, 0.5f, 0, ""},
        {"Load-5", "1.25", "1.25", 125, 1.25f, 1, "5 min Load Average too high (= 1.25)"},
        {"Load-15", "2.00", "1.25", 200, 2.0f, 1, "15 min Load Average too high (= 2.00)"},
    };
    oid row = 0;
    for (const Row &r : rows) {
        ++row;
        SCOPED_TRACE(r.name);
        const Answer a =
            get({cell(kLa, 1, row), cell(kLa, 2, row), cell(kLa, 3, row), cell(kLa, 4, row),
                 cell(kLa, 5, row), cell(kLa, 6, row), cell(kLa, 100, row), cell(kLa, 101, row)});
        ASSERT_EQ(a.vbs.size(), 8u);
        EXPECT_EQ(as_int(a.vbs[0].value), static_cast<int32_t>(row));
        EXPECT_EQ(as_text(a.vbs[1].value), r.name);
        EXPECT_EQ(as_text(a.vbs[2].value), r.load);
        EXPECT_EQ(as_text(a.vbs[3].value), r.config);
        EXPECT_EQ(as_int(a.vbs[4].value), r.hundredths);
        EXPECT_EQ(a.vbs[5].value.type, ASN_OPAQUE_FLOAT);
        float f = 0;
        // The size is checked before the copy, which would otherwise read past a shorter answer.
        ASSERT_EQ(a.vbs[5].value.bytes.size(), sizeof f);
        std::memcpy(&f, a.vbs[5].value.bytes.data(), sizeof f);
        // 0.5, 1.25 and 2.0 have exact binary forms, so they can be compared without a tolerance.
        EXPECT_EQ(f, r.value);
        EXPECT_EQ(as_int(a.vbs[6].value), r.flag);
        EXPECT_EQ(as_text(a.vbs[7].value), r.message);
    }
    // Without a load the load columns answer nothing; the names still do.
    test_load_result = -1;
    // The source is asked again for these answers, so the change to -1 shows at once, without a
    // re-read.
    const Answer a = get({cell(kLa, 2, 1), cell(kLa, 3, 1), cell(kLa, 100, 1)});
    ASSERT_EQ(a.vbs.size(), 3u);
    EXPECT_EQ(as_text(a.vbs[0].value), "Load-1");
    EXPECT_EQ(a.vbs[1].value.type, SNMP_NOSUCHINSTANCE);
    EXPECT_EQ(a.vbs[2].value.type, SNMP_NOSUCHINSTANCE);
}

TEST_F(LoadChecks, ALimitOfZeroNeverRaisesTheFlag) {
    // Load and limit are both 0 here. Since a load equal to its limit raises the flag, 0 has to be
    // treated as no limit at all.
    test_loads[0] = test_loads[1] = test_loads[2] = 0;
    start("");
    for (oid row = 1; row <= 3; ++row)
        EXPECT_EQ(as_int(one(cell(kLa, 100, row))), 0);
}

// A limit must be a number from 0 to 65536, written in full: 65536 is taken and 65536.5 is not,
// and trailing letters, nan and inf are refused. The length is judged separately, so an empty text
// and one of nine characters give a different error from a bad number.
TEST_F(LoadChecks, WritesAreCheckedAndStoredAsAPersistentLine) {
    start("");
    struct Case {
        Value value;
        int status;
    } cases[] = {
        {text("65536.5"), SNMP_ERR_WRONGVALUE},
        {text("-1"), SNMP_ERR_WRONGVALUE},
        {text("7x"), SNMP_ERR_WRONGVALUE},
        {text("nan"), SNMP_ERR_WRONGVALUE},
        {text("inf"), SNMP_ERR_WRONGVALUE},
        {text(std::string("1\0", 2)), SNMP_ERR_WRONGVALUE},
        {text("123456789"), SNMP_ERR_WRONGLENGTH},
        {text(""), SNMP_ERR_WRONGLENGTH},
        {integer(9), SNMP_ERR_WRONGTYPE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(as_text(c.value));
        EXPECT_EQ(set_status(cell(kLa, 4, 3), c.value), c.status);
        // A refused write must leave all three rows alone, not just the one it named.
        EXPECT_EQ(configs(), (std::vector<std::string>{"0.00", "0.00", "0.00"}));
    }
    // The refused writes and the untouched zeros give no line in the persistent file; the first
    // accepted write does.
    EXPECT_EQ(stored().find("pload"), std::string::npos);
    ASSERT_EQ(set_status(cell(kLa, 4, 3), text("9")), SNMP_ERR_NOERROR);
    EXPECT_EQ(configs(), (std::vector<std::string>{"0.00", "0.00", "9.00"}));
    // The newlines on both sides make this match a whole line. It carries all three limits,
    // although only the third was written.
    EXPECT_NE(stored().find("\npload 0.00 0.00 9.00\n"), std::string::npos) << stored();
    ASSERT_EQ(set_status(cell(kLa, 4, 1), text("65536")), SNMP_ERR_NOERROR);
    EXPECT_EQ(configs(), (std::vector<std::string>{"65536.00", "0.00", "9.00"}));
}

// Two rows are written in one request. If the rows shared the place where a new value waits, one
// of the two would end up with the other's number.
TEST_F(LoadChecks, OneSetOfSeveralRowsGivesEachItsOwnValue) {
    start("");
    const Answer a = set({{cell(kLa, 4, 1), text("1.5")}, {cell(kLa, 4, 2), text("2.5")}});
    ASSERT_EQ(a.errstat, SNMP_ERR_NOERROR);
    EXPECT_EQ(configs(), (std::vector<std::string>{"1.50", "2.50", "0.00"}));
}

// With a load line in the configuration the persistent limits are ignored, a write is refused and
// nothing is stored. The warning must come once for the whole line, not once for each of its three
// values.
TEST_F(LoadChecks, ConfiguredLimitsWinOverPersistentOnesAndCannotBeWritten) {
    LogLines log;
    start("load 8\n", "pload 2.00 2.00 2.00\n");
    EXPECT_EQ(configs(), (std::vector<std::string>{"8.00", "8.00", "8.00"}));
    size_t warnings = 0;
    // Counts exact matches of priority and text, so other messages logged during the start do not
    // matter.
    for (const auto &l : log.lines)
        warnings +=
            l == std::make_pair(int{LOG_WARNING},
                                std::string("ignoring attempted override of read-only load\n"));
    EXPECT_EQ(warnings, 1u);
    EXPECT_EQ(set_status(cell(kLa, 4, 1), text("3")), SNMP_ERR_NOTWRITABLE);
    EXPECT_EQ(configs(), (std::vector<std::string>{"8.00", "8.00", "8.00"}));
    EXPECT_EQ(stored().find("pload"), std::string::npos);
}

// Limits left out repeat the last one given, so "4 6" becomes 4, 6, 6, and a fourth number is
// ignored. Either word is accepted in either file, and in the last case load wins over pload
// although it stands in the persistent file.
TEST_F(LoadChecks, PersistentLinesAndTheRepeatOfMissingLimits) {
    struct Case {
        const char *conf, *persistent;
        std::vector<std::string> limits;
    } cases[] = {
        {"load 4\n", "", {"4.00", "4.00", "4.00"}},
        {"load 4 6\n", "", {"4.00", "6.00", "6.00"}},
        {"load 1 2 3 4\n", "", {"1.00", "2.00", "3.00"}},
        {"", "pload 1.50 2.50 3.50\n", {"1.50", "2.50", "3.50"}},
        {"pload 1\n", "load 5\n", {"5.00", "5.00", "5.00"}},
    };
    // The modules are initialised once, and each case then goes through a re-read. A limit left
    // over from the case before would therefore show in the comparison.
    start("");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.conf) + c.persistent);
        configure(c.conf, c.persistent);
        agent_update_config();
        EXPECT_EQ(configs(), c.limits);
    }
}

// The read-only state comes from the load line and must go away with it. After the re-read the
// limits are 0 again and the same write that was refused before is accepted.
TEST_F(LoadChecks, AReReadWithoutLoadGivesNoLimitsAndAWritableConfig) {
    start("load 4\n");
    EXPECT_EQ(configs(), (std::vector<std::string>{"4.00", "4.00", "4.00"}));
    EXPECT_EQ(set_status(cell(kLa, 4, 1), text("3")), SNMP_ERR_NOTWRITABLE);
    // Empties the persistent file as well, so no stored limits can take the place of the removed
    // line.
    configure("");
    agent_update_config();
    EXPECT_EQ(configs(), (std::vector<std::string>{"0.00", "0.00", "0.00"}));
    EXPECT_EQ(set_status(cell(kLa, 4, 1), text("3")), SNMP_ERR_NOERROR);
    EXPECT_EQ(configs(), (std::vector<std::string>{"3.00", "0.00", "0.00"}));
}

// The bare word is reported and skipped, so the limits of the line before it stay at 2.
TEST_F(LoadChecks, ALineWithoutANumberChangesNothing) {
    LogLines log;
    start("load 2\nload\n");
    EXPECT_TRUE(log.has("Blank line following load token.")) << log.all();
    EXPECT_EQ(configs(), (std::vector<std::string>{"2.00", "2.00", "2.00"}));
}

// ---- the version group ----

class VersionGroup : public HostChecks {
  protected:
    void SetUp() override {
        HostChecks::SetUp();
        configure("");
        init_versioninfo();
        // The load module is there for the save test, which needs a limit that can be changed and
        // then found in the persistent file.
        init_loadave();
        read_configs();
        // The debug switch belongs to the whole process, so its state is noted here and TearDown
        // puts it back.
        debug_was_ = snmp_get_do_debugging();
    }
    void TearDown() override {
        snmp_set_do_debugging(debug_was_);
        HostChecks::TearDown();
    }
    // Scalars have a single instance, so their names end in 0.
    Oid scalar(oid column) { return with(kVersion, {column, 0}); }
    int debug_was_ = 0;
};

// Columns 7 and 14 do not exist and must say so. Column 6 does exist with an empty text, so its
// type is checked as well: an empty text alone would not tell the two apart.
TEST_F(VersionGroup, TextsAndTheCurrentTime) {
    const Answer a =
        get({scalar(1), scalar(2), scalar(3), scalar(5), scalar(6), scalar(7), scalar(14)});
    ASSERT_EQ(a.vbs.size(), 7u);
    EXPECT_EQ(as_int(a.vbs[0].value), 1);
    EXPECT_EQ(as_text(a.vbs[1].value), varlune_get_version());
    EXPECT_EQ(as_text(a.vbs[2].value), "$Date$");
    EXPECT_EQ(as_text(a.vbs[3].value), "$Id$");
    EXPECT_EQ(a.vbs[4].value.type, ASN_OCTET_STR);
    EXPECT_EQ(as_text(a.vbs[4].value), "");
    EXPECT_EQ(a.vbs[5].value.type, SNMP_NOSUCHOBJECT);
    EXPECT_EQ(a.vbs[6].value.type, SNMP_NOSUCHOBJECT);

    const std::string first = as_text(one(scalar(4)));
    // The text shows seconds, so any step short of a full repeat changes it; 61 also moves the
    // minute.
    test_now += 61;
    const std::string later = as_text(one(scalar(4)));
    EXPECT_NE(first, later);
    std::string expected = std::ctime(&test_now);
    // ctime ends its text with a newline, which the agent's answer must not contain.
    expected.pop_back();
    EXPECT_EQ(later, expected);
    EXPECT_EQ(later.find('\n'), std::string::npos);
}

// Any value other than 0 turns debugging on and reads back as 1, so 5 gives 1. A text is refused
// and leaves the switch as it was, off after the last round.
TEST_F(VersionGroup, TheDebugSwitchReadsBack) {
    for (int32_t v : {5, 0, 1, 0}) {
        SCOPED_TRACE(v);
        ASSERT_EQ(set_status(scalar(20), integer(v)), SNMP_ERR_NOERROR);
        EXPECT_EQ(as_int(one(scalar(20))), v != 0 ? 1 : 0);
    }
    EXPECT_EQ(set_status(scalar(20), text("1")), SNMP_ERR_WRONGTYPE);
    EXPECT_EQ(as_int(one(scalar(20))), 0);
}

// A changed limit stays in memory until the file is saved. Writing an integer to column 13 saves
// it, and even 0 does; a text is refused and the file stays as it was.
TEST_F(VersionGroup, ASaveRewritesThePersistentFileWhateverTheValue) {
    // Sets up something worth saving. The read of the file that follows shows that this write
    // alone did not store it.
    ASSERT_EQ(set_status(cell(kLa, 4, 2), text("7.5")), SNMP_ERR_NOERROR);
    EXPECT_EQ(vltest::read_file(persistent_).find("pload"), std::string::npos);
    EXPECT_EQ(set_status(scalar(13), text("0")), SNMP_ERR_WRONGTYPE);
    EXPECT_EQ(vltest::read_file(persistent_).find("pload"), std::string::npos);
    ASSERT_EQ(set_status(scalar(13), integer(0)), SNMP_ERR_NOERROR);
    EXPECT_NE(vltest::read_file(persistent_).find("\npload 0.00 7.50 0.00\n"), std::string::npos)
        << vltest::read_file(persistent_);
}

// Writing 1 to column 11 asks for a re-read, which the request itself does not carry out. The
// other integers tried here are accepted and do nothing, texts are refused, and all three columns
// read 0 whatever was written.
TEST_F(VersionGroup, ReReadAndRestartAreLeftToTheMainLoop) {
    struct Case {
        oid column;
        Value value;
        int status;
    } refused[] = {
        {11, text("1"), SNMP_ERR_WRONGTYPE}, {12, text("1"), SNMP_ERR_WRONGTYPE},
        {10, text("1"), SNMP_ERR_WRONGTYPE}, {11, integer(0), SNMP_ERR_NOERROR},
        {11, integer(2), SNMP_ERR_NOERROR},  {12, integer(0), SNMP_ERR_NOERROR},
        {10, integer(1), SNMP_ERR_NOERROR},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.column);
        EXPECT_EQ(set_status(scalar(c.column), c.value), c.status);
        EXPECT_EQ(as_int(one(scalar(c.column))), 0);
    }
    // A re-read in the middle of a request would free what its other
    // varbinds are handled by; the main loop does it when it is answered.
    EXPECT_FALSE(varlune::agent::reconfigure_requested());
    // The one write of this test that sets the request flag; the check before it shows that the
    // earlier ones had left it clear.
    EXPECT_EQ(set_status(scalar(11), integer(1)), SNMP_ERR_NOERROR);
    EXPECT_TRUE(varlune::agent::reconfigure_requested());
}

// ---- the error group ----

class ErrorGroup : public HostChecks {
  protected:
    // Only the error module is started and no configuration is read, so what is shown comes from
    // the test's own calls.
    void SetUp() override {
        HostChecks::SetUp();
        init_errormib();
    }
    Oid scalar(oid column) { return with(kErrors, {column, 0}); }
    // The flag and the message from one request, so both describe the same moment. An answer of
    // another size gives -1, which no test expects.
    std::pair<int, std::string> shown() {
        const Answer a = get({scalar(100), scalar(101)});
        if (a.vbs.size() != 2)
            return {-1, ""};
        return {as_int(a.vbs[0].value), as_text(a.vbs[1].value)};
    }
};

TEST_F(ErrorGroup, QuietUntilAnErrorAndForgottenAfterSixHundredSeconds) {
    const Answer a = get({scalar(1), scalar(2)});
    ASSERT_EQ(a.vbs.size(), 2u);
    EXPECT_EQ(as_int(a.vbs[0].value), 0);
    EXPECT_EQ(as_text(a.vbs[1].value), "snmp");
    EXPECT_EQ(shown(), std::make_pair(0, std::string()));
    errormib_set_error("disk on fire", 3);
    EXPECT_EQ(shown(), std::make_pair(1, std::string("disk on fire")));
    // Exactly 600 seconds later the error is still shown. One second more and both the flag and
    // the text are gone.
    test_now += 600;
    EXPECT_EQ(shown(), std::make_pair(1, std::string("disk on fire")));
    test_now += 1;
    EXPECT_EQ(shown(), std::make_pair(0, std::string()));
    // The message is cut to the answer's 299 characters.
    errormib_set_error(std::string(2000, 'm').c_str(), 1);
    EXPECT_EQ(shown(), std::make_pair(1, std::string(299, 'm')));
}

// A larger number is a higher priority. An error gives way to one of equal or higher priority at
// once, and to a lower one when it is more than 600 seconds old: 5 then 2 keeps the first after
// 600 seconds and takes the second after 601.
TEST_F(ErrorGroup, AHigherPriorityStaysWhileRecent) {
    struct Case {
        int first, second;
        time_t gap;
        bool replaced;
    } cases[] = {
        {2, 5, 10, true}, {5, 2, 10, false}, {5, 2, 601, true}, {4, 4, 0, true}, {5, 2, 600, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
        init_errormib();
        errormib_set_error("first", c.first);
        test_now += c.gap;
        errormib_set_error("second", c.second);
        EXPECT_EQ(shown().second, c.replaced ? "second" : "first");
        // Makes the last error of this case too old to hold back the first one of the next.
        test_now += 10000;
    }
}

// Every object answers with its MIB's base type.
TEST_F(HostChecks, WalkedObjectsHaveTheirMibsBaseTypes) {
    // One process, one file and the three loads, so each table has rows to walk: one, one and
    // three.
    ProcessTable table;
    table.add("one", "one");
    host::process_table_root = table.dir.path().c_str();
    host::load_average_source = test_load_source;
    configure("proc one\nfile /etc/hostname 1\n");
    init_proc();
    init_loadave();
    init_file();
    init_versioninfo();
    init_errormib();
    read_configs();
    struct Column {
        Oid prefix;
        std::vector<oid> integers, texts, floats;
    } columns[] = {
        {kPr, {1, 3, 4, 5, 100, 102}, {2, 101, 103}, {}},
        {kLa, {1, 5, 100}, {2, 3, 4, 101}, {6}},
        {kFile, {1, 3, 4, 100}, {2, 101}, {}},
        {{1, 3, 6, 1, 4, 1, 2021, 100}, {1, 10, 11, 12, 13, 20}, {2, 3, 4, 5, 6}, {}},
        {{1, 3, 6, 1, 4, 1, 2021, 101}, {1, 100}, {2, 101}, {}},
    };
    size_t seen = 0;
    for (const Column &c : columns) {
        for (const Oid &name : walk(c.prefix)) {
            SCOPED_TRACE(testing::PrintToString(name));
            // In a walked name the column is the sub-identifier right behind the prefix, for
            // tables and for scalars.
            const oid column = name[c.prefix.size()];
            const u_char type = one(name).type;
            auto in = [&](const std::vector<oid> &v) {
                return std::find(v.begin(), v.end(), column) != v.end();
            };
            // A column has to stand in the list that fits its type, so one that is missing from
            // all three lists fails too.
            EXPECT_TRUE((in(c.integers) && type == ASN_INTEGER) ||
                        (in(c.texts) && type == ASN_OCTET_STR) ||
                        (in(c.floats) && type == ASN_OPAQUE_FLOAT))
                << int(type);
            ++seen;
        }
    }
    // Counts the objects, since a walk that found nothing would pass the loop without a single
    // check. The process row has 9 columns, the three load rows have 8 each, the file row has 6,
    // and the two groups have 11 and 4: 54 in all.
    EXPECT_EQ(seen, 9u + 3 * 8 + 6 + 11 + 4);
}

} // namespace
