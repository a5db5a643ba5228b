#include "base/posixfile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace murmelo::posixfile {

std::unexpected<Error> failure(int err) {
    return fail(err, std::strerror(err), "posix");
}

Result<int> openNoFollow(const std::filesystem::path& path, int flags, mode_t mode) {
    for (;;) {
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0)
            return fd;
        if (errno != EINTR)
            return failure(errno);
    }
}

Result<int> openFolder(const std::filesystem::path& path) {
    auto fd = openNoFollow(path, O_RDONLY | O_DIRECTORY);
    // O_DIRECTORY reports a link as "not a folder": say what it is.
    struct stat st {};
    if (!fd && fd.error().code == ENOTDIR && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return failure(ELOOP);
    return fd;
}

Result<void> closeFd(int fd) {
    // Linux releases the descriptor even when close fails, EINTR included:
    // retrying could close someone else's.
    if (::close(fd) != 0 && errno != EINTR)
        return failure(errno);
    return {};
}

Result<void> writeAll(int fd, const void* data, std::size_t n, std::size_t& written) {
    const auto* p = static_cast<const std::byte*>(data);
    written = 0;
    while (written < n) {
        const ssize_t w = ::write(fd, p + written, n - written);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return failure(errno);
        }
        // Nothing taken and no error: the device will not take more.
        if (w == 0)
            return failure(EIO);
        written += std::size_t(w);
    }
    return {};
}

Result<void> writeAll(int fd, const void* data, std::size_t n) {
    std::size_t written = 0;
    return writeAll(fd, data, n, written);
}

Result<void> syncData(int fd) {
    if (::fdatasync(fd) != 0)
        return failure(errno);
    return {};
}

Result<void> sync(int fd) {
    if (::fsync(fd) != 0)
        return failure(errno);
    return {};
}

Result<void> syncPath(const std::filesystem::path& path) {
    auto fd = openNoFollow(path, O_RDONLY);
    if (!fd)
        return std::unexpected(fd.error());
    auto synced = sync(*fd);
    auto closed = closeFd(*fd);
    if (!synced)
        return synced;
    return closed;
}

Result<void> renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL && errno != ENOSYS)
        return failure(errno);
    // A file system without the flag: a hard link fails the same way on a taken name.
    if (::link(from.c_str(), to.c_str()) != 0)
        return failure(errno);
    if (::unlink(from.c_str()) != 0)
        return failure(errno);
    return {};
}

Result<void> replaceAtomically(const std::filesystem::path& path, std::string_view bytes,
                               mode_t mode) {
    std::filesystem::path tmp = path;
    tmp += ".tmp";
    // A temporary left by a crash (or planted as a link) goes first: the
    // open below creates a fresh file and never follows a link.
    if (::unlink(tmp.c_str()) != 0 && errno != ENOENT)
        return failure(errno);
    auto fd = openNoFollow(tmp, O_WRONLY | O_CREAT | O_EXCL, mode);
    if (!fd)
        return std::unexpected(fd.error());
    Result<void> done = writeAll(*fd, bytes.data(), bytes.size());
    if (done)
        done = syncData(*fd);
    if (auto closed = closeFd(*fd); done && !closed)
        done = closed;
    if (done && ::rename(tmp.c_str(), path.c_str()) != 0)
        done = failure(errno);
    if (!done) {
        ::unlink(tmp.c_str());
        return done;
    }
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    return syncPath(folder);
}

} // namespace murmelo::posixfile
