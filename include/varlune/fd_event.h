/*
 * Descriptor sets of any size for the select loop, and the hooks through
 * which external descriptor events meet that loop.
 *
 * A large set covers the descriptor numbers 0 to capacity - 1. Up to
 * FD_SETSIZE it lives in the inline platform set; beyond that, in a heap
 * bitmap of the same layout, so that select can be handed either.
 */
#ifndef VARLUNE_FD_EVENT_H
#define VARLUNE_FD_EVENT_H

#include <varlune/platform_types.h>
#include <varlune/types.h>

VARLUNE_BEGIN_DECLS

VARLUNE_EXPORT int varlune_large_fd_set_init(varlune_large_fd_set *fdset,
                                             int setsize) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void varlune_large_fd_setfd(int fd, varlune_large_fd_set *fdset) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void varlune_large_fd_clr(int fd, varlune_large_fd_set *fdset) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int varlune_large_fd_is_set(int fd, varlune_large_fd_set *fdset) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int varlune_large_fd_set_select(int numfds, varlune_large_fd_set *readfds,
                                               varlune_large_fd_set *writefds,
                                               varlune_large_fd_set *exceptfds,
                                               struct timeval *timeout) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void varlune_large_fd_set_cleanup(varlune_large_fd_set *fdset) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void varlune_large_fd_set_from_fd_set(varlune_large_fd_set *dst,
                                                     const fd_set *src) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT int varlune_large_fd_set_to_fd_set(fd_set *dst,
                                                  const varlune_large_fd_set *src) VARLUNE_NOEXCEPT;

VARLUNE_EXPORT void varlune_external_event_info(int *numfds, fd_set *readfds, fd_set *writefds,
                                                fd_set *exceptfds) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void varlune_external_event_info2(int *numfds, varlune_large_fd_set *readfds,
                                                 varlune_large_fd_set *writefds,
                                                 varlune_large_fd_set *exceptfds) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void varlune_dispatch_external_events(int *count, fd_set *readfds, fd_set *writefds,
                                                     fd_set *exceptfds) VARLUNE_NOEXCEPT;
VARLUNE_EXPORT void
varlune_dispatch_external_events2(int *count, varlune_large_fd_set *readfds,
                                  varlune_large_fd_set *writefds,
                                  varlune_large_fd_set *exceptfds) VARLUNE_NOEXCEPT;

VARLUNE_END_DECLS

#endif
