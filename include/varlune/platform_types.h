/*
 * The platform's own types that the public interface uses: struct timeval,
 * fd_set, the IPv4 socket addresses (struct sockaddr_in, struct in_addr),
 * socklen_t, ssize_t and mode_t. Public headers reach them through this
 * header alone. With them, the storage of the library's large descriptor
 * sets (fd_event.h), which platform/ lays out for the platform's select.
 */
#ifndef VARLUNE_PLATFORM_TYPES_H
#define VARLUNE_PLATFORM_TYPES_H

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <sys/types.h>
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/types.h>
#endif

#include <stdint.h>

typedef struct varlune_large_fd_set_s {
    uint32_t capacity; /* descriptor numbers the current storage covers */
    fd_set *set;       /* &inline_set, a heap bitmap, or null after cleanup */
    fd_set inline_set;
} varlune_large_fd_set;

#endif
