/*
 * Keeps a recording's two audio streams and its description on disk while it runs. append and
 * appendZeros only add to pending_ in memory; a thread wakes every kWriteInterval, and writeRound
 * moves those bytes to writing_ and from there to the files. lock_pending_ guards what callers
 * touch and is held briefly, while roundLock_ covers a whole round including the disk; where both
 * are needed, roundLock_ is taken first. finish stops the thread and runs one last round that
 * syncs.
 */
#include "engine/journalwriter.h"

#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace murmelo {
namespace {

std::unexpected<Error> posixFailure(int err) {
    return fail(err, std::strerror(err), "posix");
}

// A folder only its owner can enter, whatever the umask.
Result<void> makePrivateDir(const std::filesystem::path& dir) {
    // A folder that is already there is accepted.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return posixFailure(errno);
    // The umask can cut mkdir's mode, and an existing folder keeps its old one, so the mode is set
    // explicitly.
    if (::chmod(dir.c_str(), 0700) != 0)
        return posixFailure(errno);
    return {};
}

// Writes as much of `bytes` as the file takes; returns how much, and the
// error that stopped it (0 when everything was written).
std::size_t writeSome(int fd, const std::vector<std::byte>& bytes, int& err) {
    std::size_t done = 0;
    err = 0;
    while (done < bytes.size()) {
        const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            break;
        }
        // A write that returns 0 sets no error and would repeat without end, so it is reported as
        // EIO.
        if (w == 0) {
            err = EIO;
            break;
        }
        done += std::size_t(w);
    }
    return done;
}

} // namespace

// Null means the lock file could not be opened or another holder has it; LOCK_NB returns at once
// instead of waiting. The lock lives as long as the open descriptor, and O_CLOEXEC keeps a program
// started by this one from inheriting it.
std::shared_ptr<JournalLock> JournalLock::tryAcquire(const std::filesystem::path& dir) {
    const int fd = ::open((dir / journalfiles::kLock).c_str(),
                          O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return nullptr;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::shared_ptr<JournalLock>(new JournalLock(fd));
}

// Closing the descriptor releases the lock; the lock file itself stays in the folder.
JournalLock::~JournalLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

// The 40 random bits, up to ten hex digits, keep recordings begun within the same second apart.
QString JournalWriter::newId(const QDateTime& startedAt) {
    return startedAt.toString(QStringLiteral("yyyyMMdd-HHmmss-")) +
           QString::number(QRandomGenerator::global()->generate64() & 0xFFFFFFFFFFull, 16);
}

Result<std::unique_ptr<JournalWriter>> JournalWriter::create(const std::filesystem::path& root,
                                                             JournalInfo info) {
    std::error_code ec;
    std::filesystem::create_directories(root.parent_path(), ec);
    if (auto made = makePrivateDir(root); !made)
        return std::unexpected(made.error());
    const std::filesystem::path dir = root / info.id.toStdString();
    // Plain mkdir, so a folder that already has this id fails with EEXIST instead of being written
    // into.
    if (::mkdir(dir.c_str(), 0700) != 0)
        return posixFailure(errno);
    if (auto made = makePrivateDir(dir); !made)
        return std::unexpected(made.error());
    auto lock = JournalLock::tryAcquire(dir);
    if (!lock)
        return posixFailure(errno ? errno : EBUSY);
    std::array<int, 2> fds{-1, -1};
    const char* names[] = {journalfiles::kSystem, journalfiles::kMic};
    for (int s = 0; s < 2; ++s) {
        // O_EXCL refuses an existing file, and O_APPEND puts each write at the end, so a later
        // round continues right after the last byte that got through.
        fds[s] = ::open((dir / names[s]).c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fds[s] < 0) {
            // Saved before the closes below can change errno; entries still at -1 were not opened.
            const int err = errno;
            for (int fd : fds)
                if (fd >= 0)
                    ::close(fd);
            return posixFailure(err);
        }
    }
    if (auto written = writeJournalInfo(dir, info); !written) {
        for (int fd : fds)
            ::close(fd);
        return std::unexpected(written.error());
    }
    return std::unique_ptr<JournalWriter>(
        new JournalWriter(dir, std::move(info), std::move(lock), fds));
}

JournalWriter::JournalWriter(std::filesystem::path dir, JournalInfo info,
                             std::shared_ptr<JournalLock> lock, std::array<int, 2> fds)
    : dir_(std::move(dir))
    , lock_(std::move(lock))
    , fds_(fds)
    , info_(std::move(info)) {
    // Started in the body, after the initialisers, because run() uses those members at once.
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "murmelo.journal");
        run();
    });
}

// finish() joins the thread before the descriptors close. After an explicit finish() this merely
// runs one more round.
JournalWriter::~JournalWriter() {
    (void)finish();
    for (int fd : fds_)
        if (fd >= 0)
            ::close(fd);
}

// Copies the bytes, so the caller may reuse its buffer on return. It does no disk work and waits
// only for lock_pending_.
void JournalWriter::append(Stream stream, const void* data, std::size_t bytes) {
    if (bytes == 0)
        return;
    const auto* p = static_cast<const std::byte*>(data);
    std::lock_guard guard(lock_pending_);
    auto& pending = pending_[std::size_t(stream)];
    pending.insert(pending.end(), p, p + bytes);
}

void JournalWriter::appendZeros(Stream stream, std::size_t bytes) {
    std::lock_guard guard(lock_pending_);
    auto& pending = pending_[std::size_t(stream)];
    pending.resize(pending.size() + bytes, std::byte{0});
}

// change runs with lock_pending_ held, so it should be short and not call back into append() or
// info(). Comparing with the earlier copy avoids a rewrite when nothing changed.
void JournalWriter::update(const std::function<void(JournalInfo&)>& change) {
    std::lock_guard guard(lock_pending_);
    JournalInfo before = info_;
    change(info_);
    if (!(before == info_))
        infoDirty_ = true;
}

JournalInfo JournalWriter::info() const {
    std::lock_guard guard(lock_pending_);
    return info_;
}

// Waits for a round in progress, so the old handler is not running once this returns. The handler
// is called with roundLock_ held.
void JournalWriter::setStatusHandler(std::function<void(const std::optional<Error>&)> handler) {
    std::lock_guard guard(roundLock_);
    statusHandler_ = std::move(handler);
}

std::uint64_t JournalWriter::writtenBytes(Stream stream) const {
    return written_[std::size_t(stream)].load(std::memory_order_acquire);
}

void JournalWriter::run() {
    std::unique_lock wakeGuard(wakeLock_);
    while (!stopping_) {
        wake_.wait_for(wakeGuard, kWriteInterval, [this] { return stopping_; });
        if (stopping_)
            break;
        // Released during the round so that finish() can set stopping_ without waiting for the
        // disk.
        wakeGuard.unlock();
        (void)writeRound(false);
        wakeGuard.lock();
    }
}

Result<void> JournalWriter::writeRound(bool forceSync) {
    std::lock_guard round(roundLock_);
    std::optional<JournalInfo> info;
    {
        std::lock_guard guard(lock_pending_);
        for (std::size_t s = 0; s < 2; ++s) {
            // New bytes go behind what an earlier round could not write, which keeps the audio in
            // order.
            writing_[s].insert(writing_[s].end(), pending_[s].begin(), pending_[s].end());
            pending_[s].clear();
        }
        if (infoDirty_) {
            info = info_;
            infoDirty_ = false;
        }
    }
    int err = 0;
    for (std::size_t s = 0; s < 2 && err == 0; ++s) {
        if (writing_[s].empty())
            continue;
        const std::size_t done = writeSome(fds_[s], writing_[s], err);
        // Removes just the part that was written: with 60 of 100 bytes through, the last 40 stay
        // for the next round.
        writing_[s].erase(writing_[s].begin(), writing_[s].begin() + std::ptrdiff_t(done));
        written_[s].fetch_add(done, std::memory_order_acq_rel);
        if (done > 0)
            unsynced_ = true;
    }
    const auto now = std::chrono::steady_clock::now();
    // A failed sync leaves unsynced_ set, so the next round tries again even if no new audio has
    // arrived.
    if (err == 0 && unsynced_ && (forceSync || now - lastSync_ >= kSyncInterval)) {
        for (int fd : fds_)
            if (::fdatasync(fd) != 0 && err == 0)
                err = errno;
        if (err == 0) {
            unsynced_ = false;
            lastSync_ = now;
        }
    }
    if (err == 0 && info) {
        if (auto written = writeJournalInfo(dir_, *info); !written) {
            err = written.error().code;
            std::lock_guard guard(lock_pending_);
            infoDirty_ = true;
        }
    }
    if (err != 0) {
        // Only changes are reported: ten failed rounds in a row give one error, and the first good
        // round after them gives one nullopt.
        if (!failing_) {
            failing_ = true;
            report(Error{"posix", err, std::strerror(err)});
        }
        return posixFailure(err);
    }
    if (failing_) {
        failing_ = false;
        report(std::nullopt);
    }
    return {};
}

void JournalWriter::report(const std::optional<Error>& status) {
    if (statusHandler_)
        statusHandler_(status);
}

Result<void> JournalWriter::finish() {
    {
        // Set under wakeLock_, so run() cannot test the flag and then fall asleep after missing
        // the notification.
        std::lock_guard guard(wakeLock_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    // The thread is gone by now, so the last round runs on the caller's thread and takes what was
    // appended up to here. Its result tells whether everything reached the disk.
    return writeRound(true);
}

} // namespace murmelo
