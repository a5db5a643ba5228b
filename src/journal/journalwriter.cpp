/*
 * Takes audio from any thread into memory and lets one background thread move it to disk. `append`
 * fills `pending_`; each `writeRound` moves that behind whatever is left in `writing_`, writes it,
 * syncs when due, and then stores a changed description. `roundLock_` covers a whole round, disk
 * work included, while `lock_pending_` covers just the copies; where both are needed, `roundLock_`
 * is taken first. `finish` stops the thread before running the last round itself.
 */
#include "journal/journalwriter.h"

#include "base/posixfile.h"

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
    return posixfile::failure(err);
}

// A folder only its owner can enter, whatever the umask; a link planted at
// the name is refused, not followed.
Result<void> makePrivateDir(const std::filesystem::path& dir) {
    // An existing folder is accepted at this point; the checks below decide whether it may be
    // used.
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return posixFailure(errno);
    auto fd = posixfile::openFolder(dir);
    if (!fd)
        return std::unexpected(fd.error());
    Result<void> done;
    // Owner and mode are checked and set through the open descriptor, so both concern the same
    // folder even if the name is swapped meanwhile. `fchmod` also tightens a folder that existed
    // with a wider mode.
    struct stat st {};
    if (::fstat(*fd, &st) != 0)
        done = posixFailure(errno);
    else if (st.st_uid != ::geteuid())
        done = posixFailure(EPERM);
    else if (::fchmod(*fd, 0700) != 0)
        done = posixFailure(errno);
    (void)posixfile::closeFd(*fd);
    return done;
}

} // namespace

std::shared_ptr<JournalLock> JournalLock::tryAcquire(const std::filesystem::path& dir) {
    // Through the folder itself: a journal folder that is a link is not one
    // of the recorder's, and gets no lock file made in what it points to.
    auto folder = posixfile::openFolder(dir);
    if (!folder)
        return nullptr;
    int fd = -1;
    do {
        fd =
            ::openat(*folder, journalfiles::kLock, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    } while (fd < 0 && errno == EINTR);
    // `create` reads `errno` after a null result, so the value from `openat` is kept across the
    // close.
    const int err = errno;
    (void)posixfile::closeFd(*folder);
    errno = err;
    if (fd < 0)
        return nullptr;
    // `LOCK_NB` makes a held lock fail at once instead of waiting. The lock belongs to this open
    // of the file, so a second attempt within the same process fails too.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::shared_ptr<JournalLock>(new JournalLock(fd));
}

JournalLock::~JournalLock() {
    // Closing the descriptor releases the lock; the lock file itself stays in the folder.
    if (fd_ >= 0)
        ::close(fd_);
}

QString JournalWriter::newId(const QDateTime& startedAt) {
    // The mask keeps 40 bits, at most ten hex digits. There is no zero padding, so a value of 255
    // ends the id in "ff"; `isJournalId` accepts these shorter forms.
    return startedAt.toString(QStringLiteral("yyyyMMdd-HHmmss-")) +
           QString::number(QRandomGenerator::global()->generate64() & 0xFFFFFFFFFFull, 16);
}

Result<std::unique_ptr<JournalWriter>> JournalWriter::create(const std::filesystem::path& root,
                                                             JournalInfo info) {
    std::error_code ec;
    // The error code is not looked at, because opening the parent next fails if the folder could
    // not be made.
    std::filesystem::create_directories(root.parent_path(), ec);
    // The folder the journals go in is never reached through a link.
    if (auto parent = posixfile::openFolder(root.parent_path()); !parent)
        return std::unexpected(parent.error());
    else
        (void)posixfile::closeFd(*parent);
    if (auto made = makePrivateDir(root); !made)
        return std::unexpected(made.error());
    const std::filesystem::path dir = root / info.id.toStdString();
    // Unlike for `root`, an existing folder is an error here, so two recordings never share a
    // journal.
    if (::mkdir(dir.c_str(), 0700) != 0)
        return posixFailure(errno);
    if (auto made = makePrivateDir(dir); !made)
        return std::unexpected(made.error());
    // Taken before the PCM files and the description are made, so a journal that has them was
    // already marked as in use.
    auto lock = JournalLock::tryAcquire(dir);
    if (!lock)
        return posixFailure(errno ? errno : EBUSY);
    // -1 marks a file not opened yet, so the cleanup closes only what was opened. The index
    // follows `Stream`: 0 is system, 1 is mic.
    std::array<int, 2> fds{-1, -1};
    const char* names[] = {journalfiles::kSystem, journalfiles::kMic};
    for (int s = 0; s < 2; ++s) {
        // `O_EXCL` insists on a new file, and `O_APPEND` puts each write at the end, which is what
        // a retry after a partial write needs.
        auto opened =
            posixfile::openNoFollow(dir / names[s], O_WRONLY | O_CREAT | O_EXCL | O_APPEND);
        if (!opened) {
            const int err = opened.error().code;
            for (int fd : fds)
                if (fd >= 0)
                    ::close(fd);
            return posixFailure(err);
        }
        fds[s] = *opened;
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
    // Started in the body, once all the members that `run` uses are initialised.
    thread_ = std::thread([this] {
        // Linux allows 15 characters for a thread name, and this one uses them all; a longer name
        // would be rejected.
        pthread_setname_np(pthread_self(), "murmelo.journal");
        run();
    });
}

JournalWriter::~JournalWriter() {
    (void)finish();
    // Closed only after `finish` has joined the thread and made its last write through these
    // descriptors.
    for (int fd : fds_)
        if (fd >= 0)
            ::close(fd);
}

void JournalWriter::append(Stream stream, const void* data, std::size_t bytes) {
    if (bytes == 0)
        return;
    const auto* p = static_cast<const std::byte*>(data);
    // The bytes are copied, so the caller may reuse its buffer as soon as this returns.
    std::lock_guard guard(lock_pending_);
    auto& pending = pending_[std::size_t(stream)];
    pending.insert(pending.end(), p, p + bytes);
}

void JournalWriter::appendZeros(Stream stream, std::size_t bytes) {
    std::lock_guard guard(lock_pending_);
    auto& pending = pending_[std::size_t(stream)];
    // Silence goes into the same buffer as real audio, which keeps its place between the appends
    // before and after it.
    pending.resize(pending.size() + bytes, std::byte{0});
}

void JournalWriter::update(const std::function<void(JournalInfo&)>& change) {
    std::lock_guard guard(lock_pending_);
    JournalInfo before = info_;
    // Runs with `lock_pending_` held, so `change` must not call `append`, `update` or `info` on
    // this writer: the mutex is not recursive and the thread would block itself.
    change(info_);
    if (!(before == info_))
        infoDirty_ = true;
}

JournalInfo JournalWriter::info() const {
    std::lock_guard guard(lock_pending_);
    return info_;
}

void JournalWriter::setStatusHandler(std::function<void(const std::optional<Error>&)> handler) {
    // Waits for a round in progress, disk work included. The handler is called with this lock
    // held, so it must not call this method or `finish`.
    std::lock_guard guard(roundLock_);
    statusHandler_ = std::move(handler);
}

std::uint64_t JournalWriter::writtenBytes(Stream stream) const {
    // Counts bytes written to the file, which may not have been flushed to the device yet.
    return written_[std::size_t(stream)].load(std::memory_order_acquire);
}

void JournalWriter::run() {
    std::unique_lock wakeGuard(wakeLock_);
    while (!stopping_) {
        // The predicate covers spurious wakeups and a stop requested before the wait began.
        wake_.wait_for(wakeGuard, kWriteInterval, [this] { return stopping_; });
        if (stopping_)
            break;
        // Released during the disk work, so `finish` can set `stopping_` without waiting for a
        // slow write.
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
            // New bytes go behind those an earlier round could not write, so the stream's order
            // survives a failure.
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
        std::size_t done = 0;
        if (auto w = posixfile::writeAll(fds_[s], writing_[s].data(), writing_[s].size(), done); !w)
            err = w.error().code;
        // Only what reached the file is dropped. If 600 of 1000 bytes were written before the disk
        // filled up, 400 stay at the front for the next round and the count grows by 600.
        writing_[s].erase(writing_[s].begin(), writing_[s].begin() + std::ptrdiff_t(done));
        written_[s].fetch_add(done, std::memory_order_acq_rel);
        if (done > 0)
            unsynced_ = true;
    }
    const auto now = std::chrono::steady_clock::now();
    // Rounds come every 250 ms and the sync interval is 500 ms, so usually several rounds share
    // one flush. `unsynced_` carries over between rounds until both files are flushed without an
    // error.
    if (err == 0 && unsynced_ && (forceSync || now - lastSync_ >= kSyncInterval)) {
        for (int fd : fds_)
            if (auto synced = posixfile::syncData(fd); !synced && err == 0)
                err = synced.error().code;
        if (err == 0) {
            unsynced_ = false;
            lastSync_ = now;
        }
    }
    if (err == 0 && info) {
        if (auto written = writeJournalInfo(dir_, *info); !written) {
            err = written.error().code;
            std::lock_guard guard(lock_pending_);
            // Marks the description for another try; the next round copies `info_` afresh and so
            // picks up changes made in between.
            infoDirty_ = true;
        }
    }
    if (err != 0) {
        // Only a change of state is reported: two failed rounds followed by a good one give one
        // error and one empty status. The failure is still returned each time.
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
    // Runs on the thread doing the round, which is the caller of `finish` for the last one.
    if (statusHandler_)
        statusHandler_(status);
}

Result<void> JournalWriter::finish() {
    {
        std::lock_guard guard(wakeLock_);
        // Set under the lock, so the change cannot fall between the thread's check of the flag and
        // its going to sleep, where the notification would be missed.
        stopping_ = true;
    }
    wake_.notify_all();
    // On a repeated call the thread is already joined, and only the write below is tried again.
    if (thread_.joinable())
        thread_.join();
    return writeRound(true);
}

} // namespace murmelo
