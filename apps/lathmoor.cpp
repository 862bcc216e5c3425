// lathmoor: the KeyChange value that replaces an SNMPv3 user's key made from
// one pass phrase by the key made from another, for one engine ID, printed
// in hexadecimal for the SET tool. It opens no session.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include <varlune/varlune.h>

#include "console.h"
#include "request_tool.h"

namespace {

using vl_tool::wipe;

constexpr int kMinPhrase = 8;
constexpr size_t kKeyBuffer = 512;
constexpr size_t kLineMax = 4096;   // a line of up to 4095 characters
constexpr size_t kConsoleMax = 128; // at most 127 characters from a terminal
constexpr const char *kFileDir = ".snmp";
constexpr const char *kFileName = "passphrase.ek";

// Everything secret the run holds, zeroed on every way out.
struct secrets {
    std::string old_phrase, new_phrase;
    bool have_old = false, have_new = false;
    unsigned char old_ku[kKeyBuffer] = {}, new_ku[kKeyBuffer] = {};
    unsigned char old_kul[kKeyBuffer] = {}, new_kul[kKeyBuffer] = {};
    unsigned char change[2 * kKeyBuffer] = {};
    char *hex = nullptr;

    ~secrets() {
        wipe(old_phrase);
        wipe(new_phrase);
        wipe(old_ku, sizeof old_ku);
        wipe(new_ku, sizeof new_ku);
        wipe(old_kul, sizeof old_kul);
        wipe(new_kul, sizeof new_kul);
        wipe(change, sizeof change);
        if (hex != nullptr) {
            wipe(hex, std::strlen(hex));
            varlune_free(hex);
        }
    }
};

void usage(FILE *out, const char *program) {
    std::fprintf(out,
                 "Usage: %s [-fhPvV] -t (md5|sha1) [-O \"<old_passphrase>\"][-N "
                 "\"<new_passphrase>\"][-E [0x]<engineID>]\n\n"
                 "    -E [0x]<engineID>\t\tEngineID used for kul generation.\n"
                 "    -f\t\t\t\tForce passphrases to be read from stdin.\n"
                 "    -h\t\t\t\tHelp.\n"
                 "    -N \"<new_passphrase>\"\tPassphrase used to generate new Ku.\n"
                 "    -O \"<old_passphrase>\"\tPassphrase used to generate old Ku.\n"
                 "    -P\t\t\t\tTurn off prompt indicators.\n"
                 "    -t md5 | sha1\t\tHMAC hash transform type.\n"
                 "    -v\t\t\t\tVerbose.\n"
                 "    -V\t\t\t\tVisible.  Echo passphrases to terminal.\n"
                 "\t\t\n",
                 program);
}

void full_help(const char *program, const std::string &relative) {
    usage(stdout, program);
    const char *home = std::getenv("HOME");
    std::printf("\n%s\ta) Commandline options,\n\tb) The file \"%s/%s\",\n\tc) stdin  -or-  User "
                "input from the terminal.\n\n%s\t\t\n",
                "Only -t is mandatory.  The transform is used to convert P=>Ku, convert\n"
                "    Ku=>Kul, and to hash the old Kul with the random bits.\n\n"
                "    Passphrase will be taken from the first successful source as follows:\n",
                home != nullptr ? home : "$HOME", relative.c_str(),
                "-f will require reading from the stdin/terminal, ignoring a) and b).\n"
                "    -P will prevent prompts for passphrases to stdout from being printed.\n\n"
                "    <engineID> is interpreted as a hex string when preceeded by \"0x\",\n"
                "    otherwise it is created to contain \"text\".  If nothing is given,\n"
                "    <engineID> is constructed from the first IP address for the local host.\n");
}

// The pass phrases leave the argument words before anything else runs, so
// that no other user of the machine reads them from the process's command
// line; the copies live in the secrets record.
void take_secret_arguments(int argc, char **argv, secrets &s) {
    for (int i = 1; i < argc && argv[i][0] == '-'; ++i) {
        const char letter = argv[i][1];
        if (letter != 'O' && letter != 'N' && letter != 'E' && letter != 't')
            continue;
        if (i + 1 >= argc)
            break;
        ++i;
        if (letter == 'O' || letter == 'N') {
            std::string &target = letter == 'O' ? s.old_phrase : s.new_phrase;
            wipe(target);
            target = argv[i];
            (letter == 'O' ? s.have_old : s.have_new) = true;
            wipe(argv[i], std::strlen(argv[i]));
        }
    }
}

// One line of standard input without its line end; false at end of input.
bool read_stdin_line(std::string &out) {
    char line[kLineMax];
    if (std::fgets(line, sizeof line, stdin) == nullptr)
        return false;
    line[std::strcspn(line, "\r\n")] = '\0';
    wipe(out);
    out = line;
    wipe(line, sizeof line);
    return true;
}

struct switches {
    bool force = false, prompt = true, visible = false, verbose = false;
};

// Asks for a missing phrase: on the terminal without echo, otherwise from
// standard input. 0, or the status to end with.
int ask(const char *prompt_text, const switches &sw, std::string &out) {
    const char *prompt = sw.prompt ? prompt_text : "";
    if (vl_console_is_terminal()) {
        char line[kConsoleMax];
        const int got = vl_console_read_secret(prompt, line, sizeof line);
        if (got > 0) {
            wipe(out);
            out = line;
        }
        wipe(line, sizeof line);
        if (got > 0)
            return 0;
        if (got < 0)
            return -1;
        std::fprintf(stderr, "Aborted...\n");
        return 1;
    }
    std::fputs(prompt, stdout);
    std::fflush(stdout);
    if (!read_stdin_line(out)) {
        std::fprintf(stderr, "Aborted...\n");
        return 1;
    }
    if (!sw.visible) {
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    return 0;
}

// The phrases from HOME/.snmp/passphrase.ek where the command line gave
// none: 0 with what the file holds taken, or the status to end with.
int read_phrase_file(const std::string &relative, const switches &sw, secrets &s) {
    const char *home = std::getenv("HOME");
    const std::string dir = std::string(home != nullptr ? home : "") + "/" + kFileDir;
    const std::string path = std::string(home != nullptr ? home : "") + "/" + relative;
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "Cannot access directory \"%s\".\n", dir.c_str());
        return -1;
    }
    if (stat(path.c_str(), &st) != 0) {
        std::fprintf(stderr, "Cannot access file \"%s\".\n", path.c_str());
        return -1;
    }
    FILE *f = std::fopen(path.c_str(), "r");
    if (f == nullptr) {
        std::fprintf(stderr, "Cannot open \"%s\".", path.c_str());
        return -1;
    }
    char line[kLineMax];
    int lines = 0;
    for (; lines < 2 && std::fgets(line, sizeof line, f) != nullptr; ++lines) {
        line[std::strcspn(line, "\r\n")] = '\0';
        if (lines == 0 && !s.have_old) {
            s.old_phrase = line;
            s.have_old = true;
        } else if (lines == 1 && !s.have_new) {
            s.new_phrase = line;
            s.have_new = true;
        }
    }
    wipe(line, sizeof line);
    std::fclose(f);
    if (sw.verbose && lines == 0)
        std::fprintf(stderr, "Passphrase file \"%s\" is empty...\n", path.c_str());
    else if (sw.verbose && lines == 1)
        std::fprintf(stderr, "Only one line in file \"%s\"...\n", path.c_str());
    return 0;
}

int run(int argc, char **argv, secrets &s) {
    const char *program = argv[0];
    const std::string relative = std::string(kFileDir) + "/" + kFileName;
    switches sw;
    const char *transform_name = nullptr;
    const char *engine_text = nullptr;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const char letter = argv[i][1];
        const bool takes_value = letter == 'E' || letter == 'N' || letter == 'O' || letter == 't';
        if (takes_value && i + 1 >= argc) {
            usage(stdout, program);
            return 1;
        }
        switch (letter) {
        case 'D':
            snmp_set_do_debugging(1);
            break;
        case 'E':
            engine_text = argv[++i];
            break;
        case 'N':
        case 'O':
            ++i; // taken and wiped before the options were read
            break;
        case 'P':
            sw.prompt = false;
            break;
        case 'V':
            sw.visible = true;
            break;
        case 'f':
            sw.force = true;
            break;
        case 'h':
            full_help(program, relative);
            return 0;
        case 't':
            transform_name = argv[++i];
            break;
        case 'v':
            sw.verbose = true;
            break;
        default:
            full_help(program, relative);
            return 1;
        }
    }

    if (transform_name == nullptr) {
        std::fprintf(stderr, "The -t option is mandatory.\n");
        usage(stdout, program);
        return 1000;
    }
    const oid *transform;
    const char *transform_label;
    if (std::strcmp(transform_name, "md5") == 0) {
        transform = usmHMACMD5AuthProtocol;
        transform_label = "usmHMACMD5AuthProtocol";
    } else if (std::strcmp(transform_name, "sha1") == 0) {
        transform = usmHMACSHA1AuthProtocol;
        transform_label = "usmHMACSHA1AuthProtocol";
    } else {
        std::fprintf(stderr, "Unrecognized hash transform: \"%s\".\n", transform_name);
        usage(stderr, program);
        return -1;
    }
    if (sw.verbose)
        std::fprintf(stderr, "Hash:\t\t%s\n", transform_label);

    u_char *engine = nullptr;
    int engine_length;
    if (engine_text != nullptr && engine_text[0] != '\0' &&
        (engine_text[1] == 'x' || engine_text[1] == 'X')) {
        char *octets = nullptr;
        engine_length = hex_to_binary2(reinterpret_cast<const u_char *>(engine_text + 2),
                                       std::strlen(engine_text + 2), &octets);
        engine = reinterpret_cast<u_char *>(octets);
    } else {
        engine_length = setup_engineID(&engine, engine_text);
    }
    struct engine_owner {
        u_char *&p;
        ~engine_owner() { varlune_free(p); }
    } engine_guard{engine};
    if (engine_length <= 0 || engine == nullptr)
        return -1;
    VARLUNE_DEBUGMSGTL("lathmoor", "engineID (%d octets): ", engine_length);
    VARLUNE_DEBUGMSGHEX("lathmoor", engine, static_cast<size_t>(engine_length));
    VARLUNE_DEBUGMSG("lathmoor", "\n");

    if (sw.force) {
        wipe(s.old_phrase);
        wipe(s.new_phrase);
        s.have_old = s.have_new = false;
    } else if (!(s.have_old && s.have_new)) {
        const int status = read_phrase_file(relative, sw, s);
        if (status != 0)
            return status;
    }
    if (!s.have_old) {
        const int status = ask("Old passphrase: ", sw, s.old_phrase);
        if (status != 0)
            return status;
    }
    if (!s.have_new) {
        const int status = ask("New passphrase: ", sw, s.new_phrase);
        if (status != 0)
            return status;
    }
    if (s.old_phrase.size() < static_cast<size_t>(kMinPhrase)) {
        std::fprintf(stderr, "Old passphrase must be greater than %d characters in length.\n",
                     kMinPhrase);
        return -1;
    }
    if (s.new_phrase.size() < static_cast<size_t>(kMinPhrase)) {
        std::fprintf(stderr, "New passphrase must be greater than %d characters in length.\n",
                     kMinPhrase);
        return -1;
    }

    if (sc_init() != 0)
        return -1;
    size_t old_ku_len = sizeof s.old_ku, new_ku_len = sizeof s.new_ku;
    size_t old_kul_len = sizeof s.old_kul, new_kul_len = sizeof s.new_kul;
    size_t change_len = sizeof s.change;
    if (generate_Ku(transform, VARLUNE_USM_PROTO_OID_LEN,
                    reinterpret_cast<const u_char *>(s.old_phrase.data()), s.old_phrase.size(),
                    s.old_ku, &old_ku_len) != 0 ||
        generate_Ku(transform, VARLUNE_USM_PROTO_OID_LEN,
                    reinterpret_cast<const u_char *>(s.new_phrase.data()), s.new_phrase.size(),
                    s.new_ku, &new_ku_len) != 0)
        return -1;
    VARLUNE_DEBUGMSGTL("lathmoor", "Ku lengths %zu and %zu\n", old_ku_len, new_ku_len);
    if (generate_kul(transform, VARLUNE_USM_PROTO_OID_LEN, engine,
                     static_cast<size_t>(engine_length), s.old_ku, old_ku_len, s.old_kul,
                     &old_kul_len) != 0 ||
        generate_kul(transform, VARLUNE_USM_PROTO_OID_LEN, engine,
                     static_cast<size_t>(engine_length), s.new_ku, new_ku_len, s.new_kul,
                     &new_kul_len) != 0)
        return -1;
    VARLUNE_DEBUGMSGTL("lathmoor", "Kul lengths %zu and %zu\n", old_kul_len, new_kul_len);
    if (lathmoor(transform, VARLUNE_USM_PROTO_OID_LEN, s.old_kul, old_kul_len, s.new_kul,
                 new_kul_len, s.change, &change_len) != 0)
        return -1;
    VARLUNE_DEBUGMSGTL("lathmoor", "KeyChange length %zu\n", change_len);
    if (binary_to_hex(s.change, change_len, &s.hex) == 0 || s.hex == nullptr)
        return -1;
    std::printf("%s%s\n", sw.verbose ? "KeyChange string:\t" : "", s.hex);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    int status;
    {
        secrets s;
        take_secret_arguments(argc, argv, s);
        status = run(argc, argv, s);
        snmp_call_callbacks(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_SHUTDOWN, nullptr);
    }
    std::fflush(stdout);
    return status;
}
