#pragma once

#include "base/result.h"
#include "journal/journalinfo.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace murmelo {

/// Marks a journal as in use: an exclusive `flock` on its "lock" file, held
/// while this object lives. A process that dies releases it, so a journal
/// whose lock can be taken belongs to no running recording.
class JournalLock {
public:
    /// Takes the lock of the journal in `dir` without waiting; none when
    /// another holder has it or the lock file cannot be opened.
    static std::shared_ptr<JournalLock> tryAcquire(const std::filesystem::path& dir);
    ~JournalLock();
    JournalLock(const JournalLock&) = delete;
    JournalLock& operator=(const JournalLock&) = delete;

private:
    explicit JournalLock(int fd)
        : fd_(fd) {}
    int fd_ = -1;
};

/// Writes a recording to disk while it is made: one raw PCM file per stream
/// and the description, in a folder of its own (mode 0700, files 0600).
///
/// Threads. `append` and `update` may be called on any thread, the capture
/// threads included: they copy the bytes into a pending buffer under a lock
/// that is only ever held for a copy or a swap, never for the disk. A thread
/// of the writer's own writes what is pending at least every
/// `kWriteInterval` and flushes it to the device (`fdatasync`) at least every
/// `kSyncInterval`. A failed write (a full disk) keeps the unwritten bytes
/// pending and retries them on every round, so nothing handed over is lost
/// while the process lives; the error is reported once per episode.
class JournalWriter {
public:
    enum class Stream { system = 0, mic = 1 };
    static constexpr std::chrono::milliseconds kWriteInterval{250};
    static constexpr std::chrono::milliseconds kSyncInterval{500};

    /// Creates the journal `<root>/<info.id>/` (and `root`, mode 0700), its
    /// empty PCM files and description, takes its lock and starts the thread.
    /// Blocks on the disk; fails with the system's description.
    static Result<std::unique_ptr<JournalWriter>> create(const std::filesystem::path& root,
                                                         JournalInfo info);
    /// A fresh journal id: the local start time and a random suffix.
    static QString newId(const QDateTime& startedAt);

    /// Finishes, if `finish` was not called.
    ~JournalWriter();
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

    const std::filesystem::path& dir() const { return dir_; }
    std::shared_ptr<JournalLock> lock() const { return lock_; }

    /// Hands `bytes` bytes of a stream over; any thread, never blocks on the disk.
    void append(Stream stream, const void* data, std::size_t bytes);
    /// Hands `bytes` zero bytes over (silence); any thread.
    void appendZeros(Stream stream, std::size_t bytes);
    /// Changes the description; it is rewritten on the writer's next round.
    void update(const std::function<void(JournalInfo&)>& change);
    JournalInfo info() const;

    /// Called on the writer's thread when a write fails after succeeding
    /// (or at the first failure), and when writing succeeds again afterwards
    /// (with an empty optional).
    void setStatusHandler(std::function<void(const std::optional<Error>&)> handler);

    /// Bytes of `stream` handed to the file so far.
    std::uint64_t writtenBytes(Stream stream) const;

    /// Writes everything handed over, flushes it to the device and stops the
    /// thread. Blocks on the disk. Fails, with the bytes still pending, when
    /// the last write fails; calling it again retries.
    Result<void> finish();

private:
    struct Pending {
        std::vector<std::byte> bytes;
    };

    JournalWriter(std::filesystem::path dir, JournalInfo info, std::shared_ptr<JournalLock> lock,
                  std::array<int, 2> fds);
    void run();
    /// One round: the description if it changed, then each stream's pending
    /// bytes; syncs when `forceSync` or the sync interval has passed.
    Result<void> writeRound(bool forceSync);
    void report(const std::optional<Error>& status);

    std::filesystem::path dir_;
    std::shared_ptr<JournalLock> lock_;
    std::array<int, 2> fds_{-1, -1};
    std::array<std::atomic<std::uint64_t>, 2> written_{};

    mutable std::mutex lock_pending_;
    std::array<std::vector<std::byte>, 2> pending_;
    JournalInfo info_;
    bool infoDirty_ = false;

    std::mutex roundLock_; // one round at a time: the thread's or finish's
    std::array<std::vector<std::byte>, 2> writing_;
    std::chrono::steady_clock::time_point lastSync_ = std::chrono::steady_clock::now();
    bool unsynced_ = false;
    bool failing_ = false;
    std::function<void(const std::optional<Error>&)> statusHandler_;

    std::mutex wakeLock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace murmelo
