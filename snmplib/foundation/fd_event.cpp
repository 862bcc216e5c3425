// The hooks through which external descriptor events meet the daemons'
// select loops. The library itself keeps no external descriptors, so the
// hooks leave the counts and sets as they are; the plain-set forms go through
// the large-set forms so that both paths stay one.

#include <varlune/fd_event.h>

namespace {

using large_hook = void (*)(int *, varlune_large_fd_set *, varlune_large_fd_set *,
                            varlune_large_fd_set *);

void through_large_sets(large_hook hook, int *count, fd_set *readfds, fd_set *writefds,
                        fd_set *exceptfds) {
    fd_set *plain[3] = {readfds, writefds, exceptfds};
    varlune_large_fd_set large[3];
    for (int i = 0; i < 3; ++i) {
        varlune_large_fd_set_init(&large[i], FD_SETSIZE);
        if (plain[i])
            varlune_large_fd_set_from_fd_set(&large[i], plain[i]);
    }
    hook(count, plain[0] ? &large[0] : nullptr, plain[1] ? &large[1] : nullptr,
         plain[2] ? &large[2] : nullptr);
    for (int i = 0; i < 3; ++i) {
        if (plain[i])
            varlune_large_fd_set_to_fd_set(plain[i], &large[i]);
        varlune_large_fd_set_cleanup(&large[i]);
    }
}

} // namespace

extern "C" {

void varlune_external_event_info2(int *, varlune_large_fd_set *, varlune_large_fd_set *,
                                  varlune_large_fd_set *) noexcept {}

void varlune_dispatch_external_events2(int *, varlune_large_fd_set *, varlune_large_fd_set *,
                                       varlune_large_fd_set *) noexcept {}

void varlune_external_event_info(int *numfds, fd_set *readfds, fd_set *writefds,
                                 fd_set *exceptfds) noexcept {
    through_large_sets(varlune_external_event_info2, numfds, readfds, writefds, exceptfds);
}

void varlune_dispatch_external_events(int *count, fd_set *readfds, fd_set *writefds,
                                      fd_set *exceptfds) noexcept {
    through_large_sets(varlune_dispatch_external_events2, count, readfds, writefds, exceptfds);
}
}
