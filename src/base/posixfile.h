#pragma once

#include "base/result.h"

#include <cstddef>
#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace murmelo::posixfile {

/// The system calls the recorder writes its files with, each reporting what
/// the system said. A caller that drops a result could call a file saved
/// that never reached the disk, so every result must be looked at.
/// Errors are in the "posix" domain with the errno as code.

/// The error of errno `err`.
std::unexpected<Error> failure(int err);

/// Opens `path` with `flags` (O_CLOEXEC and O_NOFOLLOW are added: a link
/// planted at the name is never followed), retrying on EINTR.
[[nodiscard]] Result<int> openNoFollow(const std::filesystem::path& path, int flags,
                                       mode_t mode = 0600);
/// Opens the folder `path` itself, failing with ELOOP on a link and ENOTDIR
/// on anything but a folder.
[[nodiscard]] Result<int> openFolder(const std::filesystem::path& path);
/// Closes `fd`; a failure may be the first report of a failed write.
[[nodiscard]] Result<void> closeFd(int fd);

/// Writes all of `n` bytes: a short write goes on with the rest, an
/// interrupted one is repeated. `written` says how far it got, failed or not.
[[nodiscard]] Result<void> writeAll(int fd, const void* data, std::size_t n, std::size_t& written);
[[nodiscard]] Result<void> writeAll(int fd, const void* data, std::size_t n);

/// Flushes the file's data (`fdatasync`) or all of it (`fsync`) to the
/// device. A delayed write error shows here and nowhere else.
[[nodiscard]] Result<void> syncData(int fd);
[[nodiscard]] Result<void> sync(int fd);
/// Flushes the file or folder at `path` (not following a link).
[[nodiscard]] Result<void> syncPath(const std::filesystem::path& path);

/// Renames `from` to `to` unless `to` exists (then EEXIST); falls back to a
/// hard link on file systems without RENAME_NOREPLACE.
[[nodiscard]] Result<void> renameNoReplace(const std::filesystem::path& from,
                                           const std::filesystem::path& to);

/// Replaces `path` with `bytes` atomically: a temporary file next to it
/// (`path` + ".tmp", never through a link), written, flushed, renamed over
/// `path`, then the folder flushed so the rename lasts too.
[[nodiscard]] Result<void> replaceAtomically(const std::filesystem::path& path,
                                             std::string_view bytes, mode_t mode = 0600);

} // namespace murmelo::posixfile
