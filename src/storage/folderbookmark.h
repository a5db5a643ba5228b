#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace murmelo {

/// A persistent reference to a folder the user chose: its absolute path and
/// its identity (device and inode) at the time the bookmark was made, as
/// bytes that can be stored and read back in a later run.
///
/// Resolving fails when nothing is at the path any more or it is no
/// directory; a directory at the path with another identity (the folder was
/// deleted and made again, or another volume is mounted there) resolves, but
/// as stale, so the caller renews the bookmark. "Starting access" checks that
/// the folder can be written into; there is nothing to stop.
///
/// Type-level functions, safe on any thread; each makes one or two file
/// system calls (stat, access), which may block briefly on slow mounts.
class FolderBookmark {
public:
    struct Resolved {
        QString path;
        bool isStale = false;
    };

    /// The bookmark of the directory at `path`; none when it does not exist
    /// or is no directory.
    static std::optional<QByteArray> create(const QString& path);

    /// The folder `data` refers to; none when the data is not a bookmark, or
    /// the folder is gone or no directory.
    static std::optional<Resolved> resolve(const QByteArray& data);

    /// Whether the folder at `path` is a directory this process may create
    /// files in.
    static bool startAccess(const QString& path);
};

} // namespace murmelo
