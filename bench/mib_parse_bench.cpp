// The MIB module parser from cold: the whole module set of Debian's
// erlang-snmp package (fetched into the build tree by scripts/fetch-mibs)
// scanned, parsed and linked, against libsmi's smilint -l 0 over the same
// files in the same run; and generated modules of 1,000 and 100,000
// objects, whose time per object shows whether the cost grows linearly.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <varlune/varlune.h>

// Times the MIB parser in three benchmarks that share one measuring step: read_cold resets the
// library, adds the given directories and reads all modules, and its seconds become the
// iteration's manual time. The first benchmark reads a fetched module set and runs smilint over it
// in each round. The other two write a module into a temporary directory, read it round after
// round and then delete it. The parsed tree is global to the process, so these benchmarks must not
// run in parallel threads. main sets up logging and the persistent directory before the first of
// them starts.
extern char **environ;

namespace fs = std::filesystem;

namespace {

fs::path module_set_dir() {
    // The variable wins over the default, even when it is set to a directory that does not exist;
    // BM_ErlangSetAgainstSmilint checks the result.
    if (const char *dir = std::getenv("VARLUNE_MIB_SET"))
        return dir;
    // Two steps up from the running binary: for build/bench/mib_parse_bench this gives build/mibs.
    // It relies on Linux's /proc.
    return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "mibs";
}

// Looks at the top level of each directory only and skips hidden files, in whatever order the file
// system lists them.
std::vector<std::string> module_files(const std::vector<fs::path> &dirs) {
    std::vector<std::string> files;
    for (const fs::path &d : dirs)
        for (const auto &e : fs::directory_iterator(d))
            if (e.is_regular_file() && e.path().filename().string()[0] != '.')
                files.push_back(e.path().string());
    return files;
}

double read_cold(const std::vector<fs::path> &dirs) {
    const auto start = std::chrono::steady_clock::now();
    // Dropping the old state first is what makes the read cold. The clock already runs, so this
    // reset counts in the result.
    shutdown_mib();
    for (const fs::path &d : dirs)
        add_mibdir(d.c_str());
    read_all_mibs();
    benchmark::DoNotOptimize(tree_head);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs smilint over the files; the seconds it took, or -1.
double run_smilint(const std::vector<fs::path> &dirs, const std::vector<std::string> &files) {
    std::string smipath;
    for (const fs::path &d : dirs)
        smipath += (smipath.empty() ? "" : ":") + d.string();
    // The strings own the text and envp only points into them. All strings must be in place before
    // the first data() is taken, because a growing vector moves them and would leave the pointers
    // dangling. The same holds for args_text and argv.
    std::vector<std::string> env_text = {"SMIPATH=" + smipath};
    // An inherited SMIPATH is left out, so the child sees exactly one, naming the directories
    // read_cold uses.
    for (char **e = environ; *e; ++e)
        if (std::string(*e).rfind("SMIPATH=", 0) != 0)
            env_text.push_back(*e);
    std::vector<char *> envp;
    for (std::string &s : env_text)
        envp.push_back(s.data());
    // posix_spawnp finds the end of both arrays by a null pointer.
    envp.push_back(nullptr);
    std::vector<std::string> args_text = {"smilint", "-l", "0"};
    args_text.insert(args_text.end(), files.begin(), files.end());
    std::vector<char *> argv;
    for (std::string &s : args_text)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Both output streams are discarded, so the time does not depend on how fast a terminal or
    // pipe takes the reports.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid;
    const int failed = posix_spawnp(&pid, "smilint", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed)
        return -1;
    int status = 0;
    // Exit status 127 is how a spawn that fails only in the child shows itself. Other non-zero
    // statuses still count as a run.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 127)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ErlangSetAgainstSmilint(benchmark::State &state) {
    const fs::path root = module_set_dir();
    // The marker file decides, not the directory, so a directory without it is skipped with an
    // error.
    if (!fs::exists(root / ".complete")) {
        state.SkipWithError(
            ("no module set in " + root.string() + " (scripts/fetch-mibs, or set VARLUNE_MIB_SET)")
                .c_str());
        return;
    }
    const std::vector<fs::path> dirs = {root / "ietf", root / "otp"};
    const std::vector<std::string> files = module_files(dirs);
    double ours = 0, theirs = 0;
    int64_t rounds = 0;
    for (auto _ : state) {
        const double t = read_cold(dirs);
        const double s = run_smilint(dirs, files);
        if (s < 0) {
            state.SkipWithError("smilint (package smitools) did not run");
            return;
        }
        // Only the library's own time is reported as the iteration's; smilint's goes to the
        // counters alone.
        state.SetIterationTime(t);
        ours += t;
        theirs += s;
        ++rounds;
    }
    state.counters["modules"] = double(files.size());
    state.counters["smilint_ms"] = 1e3 * theirs / double(rounds);
    state.counters["ours_ms"] = 1e3 * ours / double(rounds);
    // Above 1 the library is the faster one: 0.5 s for smilint against 0.2 s here gives 2.5.
    state.counters["smilint_per_ours"] = theirs / ours;
}
BENCHMARK(BM_ErlangSetAgainstSmilint)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// A module of n objects: a table of eight columns per 10 objects and
// scalars, all of textual-convention types, with groups listing them.
fs::path generated_module(int64_t n) {
    // The process id keeps concurrent runs apart. BM_GeneratedModule deletes the parent of the
    // returned path, so the per-process level above the one for n has to stay.
    const fs::path dir = fs::temp_directory_path() /
                         ("varlune-mib-bench-" + std::to_string(getpid())) / std::to_string(n);
    fs::create_directories(dir);
    std::ofstream out(dir / "VL-GENERATED");
    out << "VL-GENERATED DEFINITIONS ::= BEGIN\n"
           "vlGen OBJECT IDENTIFIER ::= { iso org(3) dod(6) internet(1) private(4) 98 }\n"
           "VlName ::= TEXTUAL-CONVENTION\n DISPLAY-HINT \"255a\"\n STATUS current\n"
           " DESCRIPTION \"A name.\"\n SYNTAX OCTET STRING (SIZE (0..255))\n"
           "VlState ::= TEXTUAL-CONVENTION\n STATUS current\n DESCRIPTION \"A state.\"\n"
           " SYNTAX INTEGER { up(1), down(2), testing(3) }\n";
    // Each pass writes ten objects: a table, its entry and eight columns. For n = 1000 that is 100
    // tables; an n that is not a multiple of ten rounds up, so 15 would give 20 objects.
    for (int64_t t = 0; t * 10 < n; ++t) {
        const std::string tn = std::to_string(t);
        out << "vlT" << tn << "Table OBJECT-TYPE\n SYNTAX SEQUENCE OF VlT" << tn
            << "Entry\n MAX-ACCESS not-accessible\n STATUS current\n DESCRIPTION \"A table.\"\n"
            << " ::= { vlGen " << t + 1 << " }\n";
        out << "vlT" << tn << "Entry OBJECT-TYPE\n SYNTAX VlT" << tn
            << "Entry\n MAX-ACCESS not-accessible\n STATUS current\n DESCRIPTION \"A row.\"\n"
            << " INDEX { vlT" << tn << "C1 }\n ::= { vlT" << tn << "Table 1 }\n";
        // Odd columns are VlState and even ones VlName, so the index column C1 is an enumerated
        // integer.
        for (int c = 1; c <= 8; ++c)
            out << "vlT" << tn << "C" << c << " OBJECT-TYPE\n SYNTAX "
                << (c % 2 ? "VlState" : "VlName") << "\n MAX-ACCESS read-create\n"
                << " STATUS current\n DESCRIPTION \"A column of a generated table.\"\n ::= { vlT"
                << tn << "Entry " << c << " }\n";
    }
    out << "END\n";
    return dir;
}

void BM_GeneratedModule(benchmark::State &state) {
    const int64_t n = state.range(0);
    const fs::path dir = generated_module(n);
    double total = 0;
    for (auto _ : state) {
        const double t = read_cold({dir});
        state.SetIterationTime(t);
        total += t;
    }
    state.SetItemsProcessed(state.iterations() * n);
    state.counters["objects"] = double(n);
    // Seconds over all rounds divided by all objects read: 0.5 s for one round of 100,000 objects
    // is 5 microseconds each.
    state.counters["us_per_object"] = 1e6 * total / double(state.iterations() * n);
    shutdown_mib();
    fs::remove_all(dir.parent_path());
}
BENCHMARK(BM_GeneratedModule)
    ->Arg(1000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The layouts of definitions that once made linking quadratic: many
// children of one node, many labels at one OID, one label at many OIDs,
// stand-ins named afterwards. Each at 5,000 and 80,000 definitions: the
// time per definition should stay about the same.
std::string layout_line(int64_t layout, int64_t i) {
    const std::string n = std::to_string(i);
    switch (layout) {
    case 0:
        return "w" + n + " OBJECT IDENTIFIER ::= { iso 80 " + n + " }\n";
    case 1:
        return "s" + n + " OBJECT IDENTIFIER ::= { iso 81 }\n";
    case 2:
        return "same OBJECT IDENTIFIER ::= { iso 82 " + n + " }\n";
    default: {
        // Lines come in pairs that share the even number m. For i = 4 the line defines d4 at { iso
        // 83 4 1 }, below a node that has no name yet; i = 5 then names that node n4.
        const std::string m = std::to_string(i % 2 ? i - 1 : i);
        return i % 2 ? "n" + m + " OBJECT IDENTIFIER ::= { iso 83 " + m + " }\n"
                     : "d" + m + " OBJECT IDENTIFIER ::= { iso 83 " + m + " 1 }\n";
    }
    }
}

void BM_LinkingLayouts(benchmark::State &state) {
    // Indexed by layout, so the order must match the cases of layout_line and the first list of
    // ArgsProduct.
    static const char *const names[] = {"wide", "one OID, many labels", "one label, many OIDs",
                                        "stand-ins then names"};
    const int64_t layout = state.range(0), n = state.range(1);
    const fs::path dir = fs::temp_directory_path() /
                         ("varlune-mib-layout-" + std::to_string(getpid())) /
                         (std::to_string(layout) + "-" + std::to_string(n));
    fs::create_directories(dir);
    {
        // The enclosing block closes the stream, so the whole module is on disk before the first
        // read.
        std::ofstream out(dir / "VL-LINEAR");
        out << "VL-LINEAR DEFINITIONS ::= BEGIN\n";
        for (int64_t i = 0; i < n; ++i)
            out << layout_line(layout, i);
        out << "END\n";
    }
    double total = 0;
    for (auto _ : state) {
        const double t = read_cold({dir});
        state.SetIterationTime(t);
        total += t;
    }
    state.SetLabel(names[layout]);
    state.counters["us_per_definition"] = 1e6 * total / double(state.iterations() * n);
    shutdown_mib();
    fs::remove_all(dir.parent_path());
}
BENCHMARK(BM_LinkingLayouts)
    ->ArgsProduct({{0, 1, 2, 3}, {5000, 80000}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    // One file of the set has a fault of its own; its report is not timed.
    varlune_register_loghandler(VARLUNE_LOGHANDLER_NONE, LOG_EMERG);
    // The scan's index files go to a directory of the run's own.
    const fs::path persist =
        fs::temp_directory_path() / ("varlune-mib-bench-persist-" + std::to_string(getpid()));
    fs::create_directories(persist);
    // Has to precede RunSpecifiedBenchmarks, since the benchmarks scan directories as soon as they
    // run.
    varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_PERSISTENT_DIR, persist.c_str());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // BM_ErlangSetAgainstSmilint leaves its last tree loaded; this drops it when no later
    // benchmark has done so.
    shutdown_mib();
    fs::remove_all(persist);
    return 0;
}
