// Descriptor sets of any size, their storage in the platform's layout
// (fdset.h), and select over them.
#include <cerrno>
#include <cstring>
#include <initializer_list>

#include <varlune/fd_event.h>
#include <varlune/logging.h>
#include <varlune/tools.h>

#include "fdset.h"
#include "net.h"

namespace {

bool invalid(int fd) {
    if (fd >= 0)
        return false;
    // A negative descriptor is no member; reported like the invalid socket value.
    varlune_assert_failed("fd != (SOCKET)(~0)", __FILE__, __LINE__);
    return true;
}

} // namespace

extern "C" {

int varlune_large_fd_set_init(varlune_large_fd_set *fdset, int setsize) noexcept {
    if (!fdset)
        return 0;
    FD_ZERO(&fdset->inline_set);
    fdset->set = &fdset->inline_set;
    fdset->capacity = 0;
    return vl_fdset_resize(fdset, setsize < 0 ? 0u : static_cast<uint32_t>(setsize)) ? 1 : 0;
}

void varlune_large_fd_setfd(int fd, varlune_large_fd_set *fdset) noexcept {
    if (invalid(fd) || !fdset)
        return;
    vl_fdset_add(fdset, fd);
}

void varlune_large_fd_clr(int fd, varlune_large_fd_set *fdset) noexcept {
    if (invalid(fd) || !fdset || !fdset->set)
        return;
    vl_fdset_remove(fdset, fd);
}

int varlune_large_fd_is_set(int fd, varlune_large_fd_set *fdset) noexcept {
    if (invalid(fd) || !fdset || !fdset->set)
        return 0;
    return vl_fdset_has(fdset, fd) ? 1 : 0;
}

int varlune_large_fd_set_select(int numfds, varlune_large_fd_set *readfds,
                                varlune_large_fd_set *writefds, varlune_large_fd_set *exceptfds,
                                struct timeval *timeout) noexcept {
    if (numfds < 0) {
        errno = EINVAL;
        return -1;
    }
    const auto n = static_cast<uint32_t>(numfds);
    for (varlune_large_fd_set *s : {readfds, writefds, exceptfds}) {
        if (s && !vl_fdset_cover(s, n)) {
            errno = ENOMEM;
            return -1;
        }
    }
    return vl_net_select(numfds, readfds ? readfds->set : nullptr,
                         writefds ? writefds->set : nullptr, exceptfds ? exceptfds->set : nullptr,
                         timeout);
}

void varlune_large_fd_set_cleanup(varlune_large_fd_set *fdset) noexcept {
    if (!fdset)
        return;
    vl_fdset_resize(fdset, 0);
    FD_ZERO(&fdset->inline_set);
    fdset->capacity = 0;
    fdset->set = nullptr;
}

void varlune_large_fd_set_from_fd_set(varlune_large_fd_set *dst, const fd_set *src) noexcept {
    if (!dst)
        return;
    vl_fdset_resize(dst, vl_fdset_inline_capacity);
    if (src)
        memcpy(dst->set, src, sizeof(fd_set));
    else
        FD_ZERO(dst->set);
}

int varlune_large_fd_set_to_fd_set(fd_set *dst, const varlune_large_fd_set *src) noexcept {
    if (!dst)
        return -1;
    FD_ZERO(dst);
    if (!src || src->capacity > vl_fdset_inline_capacity)
        return -1;
    if (src->set)
        memcpy(dst, src->set, sizeof(fd_set));
    return 0;
}
}
