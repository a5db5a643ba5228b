#pragma once

#include <QString>
#include <optional>

namespace murmelo {

/// The output folder the user chose, kept across launches: its path under
/// `outputFolder` and its bookmark (FolderBookmark) under
/// `outputFolderBookmark`. A launch restores the folder from the bookmark and
/// holds it for as long as it stays selected; when no folder was chosen or it
/// cannot be restored, recordings go to defaultFolder().
///
/// The application uses the one `shared()` instance; a separately
/// constructed instance starts as a fresh launch would (tests use that).
/// Main thread only; no lock. Choosing or renewing a folder writes the
/// settings file, and calls stat the folder, which may block briefly. Nothing
/// here creates folders.
class FolderAccess {
public:
    FolderAccess() = default;
    FolderAccess(const FolderAccess&) = delete;
    FolderAccess& operator=(const FolderAccess&) = delete;

    /// The one instance, created on first use and never destroyed.
    static FolderAccess& shared();

    /// Makes `folder` (just chosen by the user) the output folder: stores its
    /// absolute path and, when the folder exists, a new bookmark (otherwise
    /// the previous bookmark stays stored), and holds it. An empty path is
    /// ignored.
    void remember(const QString& folder);

    /// The held folder, else the folder restored from the stored bookmark
    /// (held from then on; a stale bookmark is renewed and the path updated),
    /// else none. Once a folder is held this does not read the settings.
    std::optional<QString> resolve();

    /// Where recordings go now: resolve(), or defaultFolder(). Never fails.
    QString target();

    /// The Music folder (XDG music directory) plus "Murmelo"; when the system
    /// names no Music folder, the home folder plus "Music/Murmelo".
    static QString defaultFolder();

    /// A non-empty folder path is stored but resolve() gives none. Resolves
    /// (and holds) the folder as a side effect when it succeeds.
    bool lostAccess();

    /// Whether the held folder passed the access check (it is writable). A
    /// folder is held even when it did not; writes then fail on ordinary
    /// permissions and the save reports it.
    bool isAccessing() const { return accessing_; }

private:
    void hold(const QString& folder);
    void release();

    std::optional<QString> scopedURL_;
    bool accessing_ = false;
};

} // namespace murmelo
