#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace murmelo::pulse {

/// What keeping the speakers silent changed in the user's setup, written down
/// before each change so that whoever comes first can undo it: the recorder at
/// stop, its guardian when the recorder dies, or the next start of Murmelo.
struct RouteRecord {
    /// The default sink to give back (empty: none known yet).
    std::string previousDefault;
    /// The module of the silent sink when Murmelo made it (a sink made by hand
    /// has none and is never removed).
    std::optional<std::uint32_t> createdModule;
    /// The playback streams moved onto the silent sink, with the sink each was on.
    std::map<std::uint32_t, std::string> moved;

    friend bool operator==(const RouteRecord&, const RouteRecord&) = default;
};

/// The record and its holders in the state folder
/// ($XDG_STATE_HOME/Murmelo/route). Every recorder that keeps the speakers
/// silent holds a holder file locked with flock(2); the lock lives as long as
/// any process has the file open (the recorder, and its guardian, which
/// inherits the descriptor), so a holder nobody locks belongs to processes
/// that are gone. The last live holder restores the record.
///
/// Every call touches only the local disk and never blocks for long, except
/// `lock()`, which waits for another process's restore to finish. No thread
/// safety of its own: callers serialise.
class RouteState {
public:
    /// The default folder: $XDG_STATE_HOME/Murmelo/route, else
    /// ~/.local/state/Murmelo/route.
    static std::filesystem::path defaultDirectory();

    explicit RouteState(std::filesystem::path directory = defaultDirectory());

    /// The folder-wide lock that every change of the record or of the silent
    /// sink is made under, across processes.
    class Lock {
    public:
        explicit Lock(int fd)
            : fd_(fd) {}
        Lock(Lock&& other) noexcept
            : fd_(std::exchange(other.fd_, -1)) {}
        Lock& operator=(Lock&&) = delete;
        ~Lock();

    private:
        int fd_ = -1;
    };
    /// Blocks until this process holds the lock (also when the folder cannot
    /// be made: then nothing is shared and the lock is a no-op).
    Lock lock();

    std::optional<RouteRecord> read() const;
    /// Replaces the record atomically (written, synced, renamed); the
    /// system's text when it cannot be.
    [[nodiscard]] std::optional<std::string> write(const RouteRecord& record);
    void erase();

    /// A holder file, locked; `fd` stays open (and locked) until `release`.
    struct Holder {
        int fd = -1;
        std::filesystem::path path;
    };
    std::optional<Holder> addHolder();
    /// Removes the holder's file and closes it.
    void release(Holder& holder);
    /// Removes the holder files no process holds; whether a live one remains.
    bool pruneHolders();

    const std::filesystem::path& directory() const { return directory_; }

private:
    std::filesystem::path directory_;
};

std::string formatRecord(const RouteRecord& record);
std::optional<RouteRecord> parseRecord(const std::string& text);

} // namespace murmelo::pulse
