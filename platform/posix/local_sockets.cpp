// Local sockets on AF_UNIX.
#include "local_sockets.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

bool make_address(const char *path, sockaddr_un *address) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (path == nullptr || path[0] == '\0' || std::strlen(path) >= sizeof address->sun_path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::strcpy(address->sun_path, path);
    return true;
}

std::string directory_of(const char *path) {
    const std::string p(path);
    const size_t slash = p.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return p.substr(0, slash);
}

// Makes the missing directories of dir, each 0700.
bool make_directories(const std::string &dir) {
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode) ? true : (errno = ENOTDIR, false);
    if (errno != ENOENT)
        return false;
    const std::string parent = directory_of(dir.c_str());
    if (parent != dir && !make_directories(parent))
        return false;
    return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

bool directory_is_safe(const std::string &dir) {
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    const bool owner_ok = st.st_uid == geteuid() || st.st_uid == 0;
    const bool others_write = (st.st_mode & S_IWOTH) != 0 && (st.st_mode & S_ISVTX) == 0;
    if (!owner_ok || others_write) {
        errno = EPERM;
        return false;
    }
    return true;
}

int set_nonblocking(int sock) {
    const int flags = fcntl(sock, F_GETFL, 0);
    return flags < 0 ? -1 : fcntl(sock, F_SETFL, flags | O_NONBLOCK);
}

// Whether a process answers at the socket.
bool answers(const sockaddr_un &address) {
    const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return true; // cannot tell: keep what is there
    const int rc = connect(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    const int error = errno;
    close(probe);
    return rc == 0 || (error != ECONNREFUSED && error != ENOENT);
}

} // namespace

size_t vl_local_max_path() noexcept {
    return sizeof(sockaddr_un{}.sun_path) - 1;
}

int vl_local_listen(const char *path, int backlog, vl_local_identity *made) noexcept {
    sockaddr_un address{};
    if (!make_address(path, &address))
        return -1;
    try {
        const std::string dir = directory_of(path);
        if (!make_directories(dir) || !directory_is_safe(dir))
            return -1;
    } catch (...) {
        errno = ENOMEM;
        return -1;
    }
    struct stat st {};
    if (lstat(path, &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            errno = EEXIST;
            return -1;
        }
        if (answers(address)) {
            errno = EADDRINUSE;
            return -1;
        }
        // A dead socket of ours is replaced; another user's is left.
        if (st.st_uid != geteuid()) {
            errno = EPERM;
            return -1;
        }
        if (unlink(path) != 0)
            return -1;
    } else if (errno != ENOENT) {
        return -1;
    }
    const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return -1;
    // 0600 from the bind on: nobody else gets a moment to connect.
    const mode_t old = umask(0177);
    const int rc = bind(sock, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    const int error = errno;
    umask(old);
    if (rc != 0) {
        close(sock);
        errno = error;
        return -1;
    }
    if (set_nonblocking(sock) != 0 || listen(sock, backlog) != 0 || lstat(path, &st) != 0) {
        const int e = errno;
        unlink(path);
        close(sock);
        errno = e;
        return -1;
    }
    if (made != nullptr) {
        made->device = uint64_t(st.st_dev);
        made->inode = uint64_t(st.st_ino);
    }
    return sock;
}

int vl_local_connect(const char *path) noexcept {
    sockaddr_un address{};
    if (!make_address(path, &address))
        return -1;
    const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0)
        return -1;
    int rc = -1;
    do {
        rc = connect(sock, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int error = errno;
        close(sock);
        errno = error;
        return -1;
    }
    return sock;
}

bool vl_local_trusted(const char *path) noexcept {
    if (path == nullptr || path[0] == '\0')
        return false;
    try {
        struct stat sock_st {};
        struct stat dir_st {};
        if (lstat(path, &sock_st) != 0 || !S_ISSOCK(sock_st.st_mode))
            return false;
        if (sock_st.st_uid != geteuid() && sock_st.st_uid != 0)
            return false;
        if (stat(directory_of(path).c_str(), &dir_st) != 0 || !S_ISDIR(dir_st.st_mode))
            return false;
        if ((dir_st.st_mode & S_ISVTX) != 0)
            return true;
        const bool owner_ok = dir_st.st_uid == geteuid() || dir_st.st_uid == 0;
        return owner_ok && (dir_st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    } catch (...) {
        return false;
    }
}

int vl_local_accept(int sock) noexcept {
    const int s = accept4(sock, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    return s;
}

int vl_local_remove(const char *path, const vl_local_identity &made) noexcept {
    struct stat st {};
    if (path == nullptr || lstat(path, &st) != 0 || !S_ISSOCK(st.st_mode) ||
        uint64_t(st.st_dev) != made.device || uint64_t(st.st_ino) != made.inode)
        return -1;
    return unlink(path);
}

int vl_local_set_access(const char *path, unsigned socket_mode, unsigned dir_mode, long uid,
                        long gid) noexcept {
    if (path == nullptr)
        return -1;
    int rc = 0;
    if (socket_mode != 0 && chmod(path, mode_t(socket_mode & 07777)) != 0)
        rc = -1;
    try {
        const std::string dir = directory_of(path);
        if (dir_mode != 0 && chmod(dir.c_str(), mode_t(dir_mode & 07777)) != 0)
            rc = -1;
    } catch (...) {
        rc = -1;
    }
    if ((uid >= 0 || gid >= 0) &&
        chown(path, uid >= 0 ? uid_t(uid) : uid_t(-1), gid >= 0 ? gid_t(gid) : gid_t(-1)) != 0)
        rc = -1;
    return rc;
}
