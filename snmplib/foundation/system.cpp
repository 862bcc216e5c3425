// System helpers: case-insensitive and bounded string functions, socket
// start-up and host look-ups, clocks, directory creation, temporary files,
// user and group numbers, the resource locks and the version text.
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/system.h>

#include "clock.h"
#include "sockets.h"
#include "foundation/system_internal.h"
#include "foundation/time_diff.h"

#ifndef VARLUNE_VERSION_TEXT
#define VARLUNE_VERSION_TEXT "unknown"
#endif

namespace {

// The temporary-file pattern when library string 15 holds none.
constexpr const char *default_temp_pattern = "/tmp/orvandXXXXXX";

// atoi without its undefined overflow: the leading decimal number, clamped.
int leading_int(const char *text) {
    long v = std::strtol(text, nullptr, 10);
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

// mkdirhier's work; the caller turns an allocation failure into -1.
int make_dir_hierarchy(const char *path, mode_t mode, int skip_last) {
    std::string copy(path);
    for (char &c : copy)
        if (c == '\\')
            c = '/';
    std::vector<std::string> parts;
    for (size_t at = 0; at < copy.size();) {
        size_t end = copy.find('/', at);
        if (end == std::string::npos)
            end = copy.size();
        if (end > at)
            parts.push_back(copy.substr(at, end - at));
        at = end + 1;
    }
    // A rooted path is built rooted and a relative one relative; a drive
    // ("c:") can only begin a relative path and is taken as it stands.
    bool rooted = !copy.empty() && copy[0] == '/';
    std::string built;
    size_t first = 0;
    if (!rooted && !parts.empty() && parts[0].size() == 2 && parts[0][1] == ':') {
        built = parts[0];
        first = 1;
    }
    for (size_t i = first; i < parts.size(); ++i) {
        if (built.empty() && !rooted)
            built = parts[i];
        else
            built += "/" + parts[i];
        if (skip_last && i + 1 == parts.size())
            break;
        struct stat st {};
        if (stat(built.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return -1;
            continue;
        }
        if (mkdir(built.c_str(), mode) != 0) {
            // Someone else may have made it in the meantime.
            if (errno != EEXIST || stat(built.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                return -1;
            continue;
        }
        snmp_log(LOG_INFO, "Created directory: %s\n", built.c_str());
    }
    return 0;
}

} // namespace

extern "C" {

int varlune_strncasecmp(const char *a, const char *b, size_t limit) {
    if (!a)
        return b ? -1 : 0;
    if (!b)
        return 1;
    if (limit == 0)
        return 0;
    for (; *a && *b; ++a, ++b) {
        int ca = vl_ascii_tolower(static_cast<unsigned char>(*a));
        int cb = vl_ascii_tolower(static_cast<unsigned char>(*b));
        if (ca != cb)
            return ca - cb;
        if (--limit == 0)
            return 0;
    }
    if (!*a && !*b)
        return 0;
    return !*a ? -1 : 1;
}

// Without a limit: texts that agree on their first million characters and
// differ later must not compare equal.
int varlune_strcasecmp(const char *a, const char *b) {
    return varlune_strncasecmp(a, b, SIZE_MAX);
}

size_t varlune_strlcpy(char *dest, const char *src, size_t size) {
    size_t len = src ? std::strlen(src) : 0;
    if (dest && size) {
        size_t n = len < size - 1 ? len : size - 1;
        if (n)
            std::memcpy(dest, src, n);
        dest[n] = '\0';
    }
    return len;
}

size_t varlune_strlcat(char *dest, const char *src, size_t size) {
    size_t slen = src ? std::strlen(src) : 0;
    size_t dlen = dest ? strnlen(dest, size) : size;
    if (dlen == size)
        return size + slen;
    size_t room = size - dlen - 1;
    size_t n = slen < room ? slen : room;
    if (n)
        std::memcpy(dest + dlen, src, n);
    dest[dlen + n] = '\0';
    return dlen + slen;
}

char *varlune_strtok_r(char *text, const char *delimiters, char **saved) {
    if (!saved || !delimiters)
        return nullptr;
    if (!text)
        text = *saved;
    if (!text)
        return nullptr;
    text += std::strspn(text, delimiters);
    if (!*text) {
        *saved = nullptr;
        return nullptr;
    }
    char *token = text;
    text += std::strcspn(text, delimiters);
    if (*text) {
        *text = '\0';
        *saved = text + 1;
    } else {
        *saved = nullptr;
    }
    return token;
}

char *winsock_startup(void) {
    static char message[64];
    int err = vl_sockets_startup(2, 2);
    if (err == 0)
        return nullptr;
    if (err == vl_sockets_version_not_supported)
        std::snprintf(message, sizeof message, "%s",
                      "Unable to init. socket lib, does not support 1.1");
    else
        std::snprintf(message, sizeof message, "Socket Startup error %d", err);
    return message;
}

int winsock_cleanup(void) {
    return vl_sockets_cleanup();
}

struct hostent *varlune_gethostbyname(const char *name) {
    if (!name)
        return nullptr;
    VARLUNE_DEBUGMSGTL("dns:gethostbyname", "looking up %s\n", name);
    struct hostent *hp = vl_sockets_host_by_name(name);
    if (!hp)
        VARLUNE_DEBUGMSGTL("dns:gethostbyname", "couldn't resolve %s\n", name);
    else if (hp->h_addrtype != AF_INET)
        VARLUNE_DEBUGMSGTL("dns:gethostbyname", "warning: response for %s not AF_INET!\n", name);
    else
        VARLUNE_DEBUGMSGTL("dns:gethostbyname", "%s resolved okay\n", name);
    return hp;
}

int varlune_gethostbyname_v4(const char *name, uint32_t *address) {
    struct hostent *hp = varlune_gethostbyname(name);
    if (!hp) {
        VARLUNE_DEBUGMSGTL("get_thisaddr", "hostname (couldn't resolve)\n");
        return -1;
    }
    if (hp->h_addrtype != AF_INET) {
        VARLUNE_DEBUGMSGTL("get_thisaddr", "hostname (not AF_INET!)\n");
        return -1;
    }
    VARLUNE_DEBUGMSGTL("get_thisaddr", "hostname (resolved okay)\n");
    if (address)
        std::memcpy(address, hp->h_addr_list[0], 4);
    return 0;
}

struct hostent *varlune_gethostbyaddr(const void *address, size_t length, int type) {
    if (!address)
        return nullptr;
    char text[INET6_ADDRSTRLEN] = "?";
    if (type == AF_INET && length == 4)
        varlune_inet_ntop(type, address, text, sizeof text);
    else if (type == AF_INET6 && length == 16)
        inet_ntop(type, address, text, sizeof text);
    VARLUNE_DEBUGMSGTL("dns:gethostbyaddr", "resolving %s\n", text);
    struct hostent *hp = vl_sockets_host_by_addr(address, length, type);
    if (!hp)
        VARLUNE_DEBUGMSGTL("dns:gethostbyaddr", "couldn't resolve addr\n");
    else if (hp->h_addrtype != AF_INET)
        VARLUNE_DEBUGMSGTL("dns:gethostbyaddr", "warning: response for addr not AF_INET!\n");
    else
        VARLUNE_DEBUGMSGTL("dns:gethostbyaddr", "addr resolved okay\n");
    return hp;
}

int varlune_getaddrinfo(const char *, const char *, const struct addrinfo *,
                        struct addrinfo **result) {
    static bool logged = false;
    if (!logged) {
        logged = true;
        snmp_log(LOG_ERR, "getaddrinfo not available");
    }
    if (result)
        *result = nullptr;
    return VARLUNE_NO_RECOVERY;
}

uint32_t get_myaddr(void) {
    char name[130];
    if (vl_sockets_host_name(name, sizeof name) == 0) {
        struct hostent *hp = vl_sockets_host_by_name(name);
        if (hp && hp->h_addrtype == AF_INET && hp->h_addr_list[0]) {
            uint32_t address;
            std::memcpy(&address, hp->h_addr_list[0], 4);
            return address;
        }
    }
    // The address the host would send from; the echo port is never contacted,
    // a UDP connect only picks the route.
    return vl_sockets_local_address_towards(htonl(INADDR_ANY), htons(7));
}

int varlune_gettimeofday(struct timeval *tv, void *) {
    if (tv)
        vl_clock_wall(tv);
    return 0;
}

int32_t get_uptime(void) {
    return static_cast<int32_t>(static_cast<uint32_t>(vl_clock_uptime_centiseconds()));
}

int32_t calculate_time_diff(const struct timeval *now, const struct timeval *then) {
    if (!now || !then)
        return 0;
    return vl_diff_centis(vl_timeval_diff(*now, *then));
}

int32_t calculate_sectime_diff(const struct timeval *now, const struct timeval *then) {
    if (!now || !then)
        return 0;
    vl_time_diff d = vl_timeval_diff(*now, *then);
    return vl_wrap32(d.sec, 1u, d.usec >= 500000 ? 1 : 0);
}

int mkdirhier(const char *path, mode_t mode, int skip_last) {
    if (!path)
        return -1;
    try {
        return make_dir_hierarchy(path, mode, skip_last);
    } catch (const std::bad_alloc &) {
        return -1;
    }
}

const char *varlune_mktemp(void) {
    static char name[256];
    const char *pattern =
        varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_TEMP_FILE_PATTERN);
    if (!pattern || !*pattern)
        pattern = default_temp_pattern;
    varlune_strlcpy(name, pattern, sizeof name);
    // mkostemp creates the file exclusively, mode 0600.
    int fd = mkostemp(name, O_CLOEXEC);
    if (fd < 0) {
        snmp_log(LOG_ERR, "varlune_mktemp: error creating file %s\n", name);
        return nullptr;
    }
    close(fd);
    VARLUNE_DEBUGMSGTL("varlune_mktemp", "temp file created: %s\n", name);
    return name;
}

int varlune_daemonize(int, int) {
    VARLUNE_DEBUGMSGTL("daemonize", "deamonizing...\n");
    return 0;
}

int varlune_str_to_uid(const char *text) {
    int uid = text ? leading_int(text) : 0;
    if (uid == 0)
        snmp_log(LOG_WARNING, "Can't identify user (%s).\n", text ? text : "");
    return uid;
}

int varlune_str_to_gid(const char *text) {
    int gid = text ? leading_int(text) : 0;
    if (gid == 0)
        snmp_log(LOG_WARNING, "Can't identify group (%s).\n", text ? text : "");
    return gid;
}

// The library runs on its caller's one thread: the locks exist so that
// callers keep their pairs, and lock nothing.
int snmp_res_init(void) {
    return 0;
}
int snmp_res_lock(int, int) {
    return 0;
}
int snmp_res_unlock(int, int) {
    return 0;
}
int snmp_res_destroy_mutex(int, int) {
    return 0;
}

const char *varlune_get_version(void) {
    return VARLUNE_VERSION_TEXT;
}

} // extern "C"
