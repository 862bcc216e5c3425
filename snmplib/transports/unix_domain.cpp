// The unix transport domain (RFC 3419's transportDomainLocal): messages
// back to back on stream connections over a local socket named by a path.
// A server transport listens there; every accepted connection becomes a
// transport of its own. The listening socket's file goes when it closes.
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/tools.h>
#include <varlune/transport.h>

#include "engine/engine_owners.h"
#include "engine/transport_spi.h"
#include "local_sockets.h"
#include "net.h"
#include "transports/stream_internal.h"

extern "C" {
const oid varlune_UnixDomain[VARLUNE_UNIX_DOMAIN_LEN] = {1, 3, 6, 1, 2, 1, 100, 1, 13};
}

namespace varlune::unix_domain {

namespace {

constexpr int kListenBacklog = 5;

// Static storage, since registration hands out this record's address.
varlune_tdomain unix_domain_record;

// The path of a transport's own address (listening) or its peer's.
const char *path_of(const varlune_transport *t) {
    // A local path wins over a remote one. open_path sets just one of them, so listeners show
    // their own path and clients the path they connected to.
    if (t->local != nullptr && t->local_length > 0)
        return reinterpret_cast<const char *>(t->local);
    if (t->remote != nullptr && t->remote_length > 0)
        return reinterpret_cast<const char *>(t->remote);
    return nullptr;
}

// Returns the result of closing the descriptor; whether the file could be removed is not reported.
// A second call finds sock at -1 and returns -1 without touching the file again.
int unix_close(varlune_transport *t) noexcept {
    if (t == nullptr || t->sock < 0)
        return -1;
    const int rc = vl_net_close(t->sock);
    t->sock = -1;
    // Only the listening transport made the file; connections leave it.
    if ((t->flags & TRANSPORT_FLAG_LISTEN) != 0 && t->data != nullptr &&
        t->data_length == int32_t(sizeof(vl_local_identity)) && t->local != nullptr)
        vl_local_remove(reinterpret_cast<const char *>(t->local),
                        *static_cast<const vl_local_identity *>(t->data));
    return rc;
}

// Hands back the bare descriptor, or a negative value on failure; no transport is built here.
int unix_accept(varlune_transport *t) noexcept {
    if (t == nullptr || t->sock < 0)
        return -1;
    const int sock = vl_local_accept(t->sock);
    if (sock < 0)
        VARLUNE_DEBUGMSGTL("varlune_unix", "accept failed errno %d\n", errno);
    return sock;
}

// The opaque data is ignored because the path is held by the transport itself. With no path the
// text is just "Local IPC: ". The caller frees the returned copy.
char *unix_format_address(varlune_transport *t, const void *, int32_t) noexcept {
    const char *path = t != nullptr ? path_of(t) : nullptr;
    const std::string text = std::string("Local IPC: ") + (path != nullptr ? path : "");
    return varlune_strdup(text.c_str());
}

// The copy keeps its terminating NUL so it can be read as a C string, but the length leaves it
// out: "/tmp/a" takes 7 bytes and reports 6. On a failed allocation the length stays untouched.
u_char *path_copy(const char *path, int32_t *length) {
    const size_t n = std::strlen(path);
    auto *copy = static_cast<u_char *>(varlune_malloc(n + 1));
    if (copy != nullptr) {
        std::memcpy(copy, path, n + 1);
        *length = int32_t(n);
    }
    return copy;
}

// Cleans up a half-built transport on every early return of open_path. It does not remove a socket
// file, and need not: once vl_local_listen succeeds, no later step there can fail.
struct closer {
    void operator()(varlune_transport *t) const noexcept {
        if (t->sock >= 0)
            vl_net_close(t->sock);
        t->sock = -1;
        varlune_transport_free(t);
    }
};

varlune_transport *open_path(const char *path, int local) noexcept {
    if (path == nullptr || path[0] == '\0' || std::strlen(path) > vl_local_max_path()) {
        snmp_log(LOG_ERR, "Path too long for a local socket: %s\n", path != nullptr ? path : "");
        return nullptr;
    }
    std::unique_ptr<varlune_transport, closer> t(
        static_cast<varlune_transport *>(varlune_calloc(1, sizeof(varlune_transport))));
    if (t == nullptr)
        return nullptr;
    // Zeroed memory would leave sock at 0, a valid descriptor, which closer would then close on an
    // early return.
    t->sock = -1;
    t->domain = varlune_UnixDomain;
    t->domain_length = VARLUNE_UNIX_DOMAIN_LEN;
    t->flags = TRANSPORT_FLAG_STREAM;
    if (local != 0) {
        auto *made = static_cast<vl_local_identity *>(varlune_calloc(1, sizeof(vl_local_identity)));
        if (made == nullptr)
            return nullptr;
        // The transport holds the identity from here on; vl_local_listen still receives it through
        // made, and unix_close later passes it to vl_local_remove.
        t->data = made;
        t->data_length = int32_t(sizeof(vl_local_identity));
        t->local = path_copy(path, &t->local_length);
        if (t->local == nullptr)
            return nullptr;
        t->sock = vl_local_listen(path, kListenBacklog, made);
        if (t->sock < 0) {
            // Logging may change errno, so it is saved around the call.
            const int error = errno;
            snmp_log(LOG_ERR, "Cannot listen on the local socket %s: %s\n", path,
                     std::strerror(error));
            errno = error;
            return nullptr;
        }
        // Set only once listening works, as unix_close takes this flag as leave to remove the
        // file.
        t->flags |= TRANSPORT_FLAG_LISTEN;
    } else {
        t->remote = path_copy(path, &t->remote_length);
        if (t->remote == nullptr)
            return nullptr;
        t->sock = vl_local_connect(path);
        if (t->sock < 0) {
            VARLUNE_DEBUGMSGTL("varlune_unix", "connect to %s failed: %d\n", path, errno);
            return nullptr;
        }
    }
    t->msg_max_size = VARLUNE_TCP_MAX_MSG_SIZE;
    t->f_receive = varlune::tcp::tcp_base_recv;
    t->f_send = varlune::tcp::tcp_base_send;
    t->f_close = unix_close;
    t->f_accept = unix_accept;
    t->f_format_address = unix_format_address;
    return t.release();
}

varlune_transport *from_text(const char *text, int local, const char *default_target) noexcept {
    // Null or empty text falls back to the default target; if that is null or empty too, open_path
    // refuses it.
    const char *path = text != nullptr && text[0] != '\0' ? text : default_target;
    return open_path(path, local);
}

varlune_transport *from_octets(const u_char *octets, size_t length, int local) noexcept {
    if (octets == nullptr || length == 0 || length > vl_local_max_path())
        return nullptr;
    char path[256] = "";
    std::memcpy(path, octets, length);
    path[length] = '\0';
    // Refuses octets with a NUL inside, which would silently shorten the path: 'a', NUL, 'b' has
    // length 3 but reads as a string of 1.
    if (std::strlen(path) != length)
        return nullptr;
    return open_path(path, local);
}

} // namespace

void domain_register() noexcept {
    register_domain(&unix_domain_record, varlune_UnixDomain, VARLUNE_UNIX_DOMAIN_LEN, "unix",
                    from_octets, from_text);
}

} // namespace varlune::unix_domain
