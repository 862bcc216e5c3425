// Short-option parsing by the BSD rules. Unlike glibc's parser it never
// permutes the argument vector: parsing ends at the first argument that is
// not an option, which the tools rely on to take OIDs and values that begin
// with "-" after their options.
#include <cstdio>
#include <cstring>

#include <varlune/system.h>

namespace {

char empty_text[] = "";
// Position inside the argument being scanned; the empty text between
// arguments.
char *place = empty_text;

constexpr const char *progname = "getopt";

} // namespace

extern "C" {

int varlune_optind = 1;
int varlune_opterr = 1;
int varlune_optopt = 0;
int varlune_optreset = 0;
char *varlune_optarg = nullptr;

int varlune_getopt(int argc, char *const *argv, const char *options) noexcept {
    if (!options)
        options = "";
    if (varlune_optreset || !*place) {
        varlune_optreset = 0;
        if (varlune_optind >= argc || !argv[varlune_optind] ||
            *(place = argv[varlune_optind]) != '-') {
            place = empty_text;
            return -1;
        }
        if (place[1] && *++place == '-') {
            // "--" and anything that begins with it end the options.
            ++varlune_optind;
            place = empty_text;
            return -1;
        }
    }
    varlune_optopt = static_cast<unsigned char>(*place++);
    const char *letter = varlune_optopt == ':' ? nullptr : std::strchr(options, varlune_optopt);
    if (!letter) {
        if (varlune_optopt == '-')
            return -1;
        if (!*place)
            ++varlune_optind;
        if (varlune_opterr && *options != ':')
            std::fprintf(stderr, "%s: illegal option -- %c\n", progname, varlune_optopt);
        return '?';
    }
    if (letter[1] != ':') {
        varlune_optarg = nullptr;
        if (!*place)
            ++varlune_optind;
        return varlune_optopt;
    }
    if (*place) {
        varlune_optarg = place;
    } else if (argc <= ++varlune_optind) {
        place = empty_text;
        if (*options == ':')
            return ':';
        if (varlune_opterr)
            std::fprintf(stderr, "%s: option requires an argument -- %c\n", progname,
                         varlune_optopt);
        return '?';
    } else {
        varlune_optarg = argv[varlune_optind];
    }
    place = empty_text;
    ++varlune_optind;
    return varlune_optopt;
}

} // extern "C"
