// Local (Unix-domain) stream sockets, named by a path in the file system.
//
// A listening socket is made only where no one else can replace or read
// it: its directory belongs to this user (or to root) and is not writable
// by others unless it has the sticky bit; the socket is 0600 from its bind
// on. What is found at the path decides: nothing is bound; a socket that a
// live process serves, or anything that is no socket, fails the open; a
// dead socket of this user is replaced.
#pragma once

#include <cstddef>
#include <cstdint>

// What identifies the socket file made by a listen, to remove that file
// and nothing else at the end.
struct vl_local_identity {
    uint64_t device;
    uint64_t inode;
};

// The longest path a local socket takes (without the terminator).
size_t vl_local_max_path() noexcept;

// A listening, non-blocking, close-on-exec socket at path; a missing
// directory is made with mode 0700. -1 with errno: ENAMETOOLONG, EPERM (the
// directory is another user's or writable by others), EEXIST (not a socket
// at the path), EADDRINUSE (a live socket), or what the system said.
int vl_local_listen(const char *path, int backlog, vl_local_identity *made) noexcept;
// A connected socket to path, or -1 with errno.
int vl_local_connect(const char *path) noexcept;
// Whether a socket at path is one no other local user can have put there
// or stand in for: a socket (not a link) of this user or of root, in a
// directory of this user or of root that neither its group nor others may
// write, unless it has the sticky bit, where the socket's owner decides.
bool vl_local_trusted(const char *path) noexcept;
// One accepted connection, non-blocking, or -1 with errno.
int vl_local_accept(int sock) noexcept;
// Removes the socket at path when it is still the one made: 0, or -1.
int vl_local_remove(const char *path, const vl_local_identity &made) noexcept;
// Sets the socket's and its directory's modes and owner; a mode of 0 and
// an id of -1 leave that one as it is. 0, or -1 with errno.
int vl_local_set_access(const char *path, unsigned socket_mode, unsigned dir_mode, long uid,
                        long gid) noexcept;
