#include "save/journalsave.h"
#include "save/miclayout.h"

#include "base/posixfile.h"
#include "codecs/wav/wavwriter.h"
#include "save/destination.h"
#include "storage/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace murmelo {
namespace {

constexpr std::size_t kBlockFrames = 48000;
constexpr std::chrono::milliseconds kFollowInterval{250};

std::filesystem::path toPath(const QString& s) {
    return QFile::encodeName(s).toStdString();
}

QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// The names of a save, written only here: "Murmelo-<stamp><suffix>.<ext>"
// for a file, ".Murmelo-<id><suffix>.<ext>.part" while it is being written.
constexpr int kMaxSuffix = 100000;

QString fileIn(const QString& dest, const QString& stamp, const QString& suffix,
               const QString& ext) {
    return QDir(dest).filePath(QStringLiteral("Murmelo-") + stamp + suffix + QLatin1Char('.') +
                               ext);
}

std::filesystem::path partIn(const QString& dest, const QString& id, const QString& suffix,
                             const QString& ext) {
    return toPath(QDir(dest).filePath(QStringLiteral(".Murmelo-") + id + suffix + QLatin1Char('.') +
                                      ext + QStringLiteral(".part")));
}

// The suffix of each file of a mode, the main one first.
QStringList suffixesOf(MicMode mode) {
    if (mode == MicMode::separate)
        return {QStringLiteral("-系统"), QStringLiteral("-麦克风"), QStringLiteral("-合成")};
    return {QString()};
}

// Every name a save of `mode` in `format` may write into `dest` under
// `stamp`, the WAV fallback first.
QStringList namesFor(MicMode mode, OutputFormat format, const QString& dest, const QString& stamp) {
    const QString ext = qs(outputformat::ext(format));
    QStringList names{fileIn(dest, stamp, {}, QStringLiteral("wav"))};
    for (const QString& suffix : suffixesOf(mode))
        names << fileIn(dest, stamp, suffix, ext);
    return names;
}

// The stamp of the `n`th try (from 1): `stamp` itself, then "<stamp>-2",
// "<stamp>-3", ...
QString stampVariant(const QString& stamp, int n) {
    return n == 1 ? stamp : stamp + QStringLiteral("-%1").arg(n);
}

// 0, or the errno of a rename that would have replaced a file (EEXIST) or failed.
int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    auto renamed = posixfile::renameNoReplace(from, to);
    return renamed ? 0 : renamed.error().code;
}

// Rewrites the journal's description where the save goes on either way: a
// description that could not be written at worst has a recovery save the
// recording once more, so the failure is logged, not fatal.
void recordInfo(const std::filesystem::path& dir, const JournalInfo& info) {
    if (auto written = writeJournalInfo(dir, info); !written)
        Log::write(QStringLiteral("无法更新录音记录的描述：") + QFile::decodeName(dir.c_str()) +
                   QStringLiteral("：") + QString::fromStdString(written.error().message));
}

QString writeFailedMessage(const std::string& system) {
    return destination::failureText(QString::fromStdString(system));
}

bool writeAll(int fd, const void* data, std::size_t n, int& err) {
    auto written = posixfile::writeAll(fd, data, n);
    if (!written)
        err = written.error().code;
    return bool(written);
}

} // namespace

JournalSave::EncoderFactory JournalSave::defaultEncoders() {
    return [](OutputFormat format, double rate, std::uint32_t channels) {
        return format == OutputFormat::m4a ? makeM4AStreamEncoder(rate, channels)
                                           : makeMP3StreamEncoder(rate, channels);
    };
}

Result<std::unique_ptr<JournalSave>> JournalSave::open(std::filesystem::path dir,
                                                       std::shared_ptr<JournalLock> lock,
                                                       std::optional<QString> destFolder,
                                                       EncoderFactory encoders) {
    auto info = readJournalInfo(dir);
    if (!info)
        return std::unexpected(info.error());
    auto system = FileSource::open(dir / journalfiles::kSystem, info->channels * 2);
    if (!system)
        return std::unexpected(system.error());
    // The microphone is always widened to 16-bit stereo.
    auto mic = FileSource::open(dir / journalfiles::kMic, 4);
    if (!mic)
        return std::unexpected(mic.error());
    return std::unique_ptr<JournalSave>(
        new JournalSave(std::move(dir), std::move(lock), std::move(*info), std::move(destFolder),
                        std::move(encoders), std::move(*system), std::move(*mic)));
}

std::unique_ptr<JournalSave> JournalSave::inMemory(const SaveJob& job, EncoderFactory encoders) {
    JournalInfo info;
    info.startedAt = QDateTime::currentDateTime();
    // Names its part files, which no other save's share.
    info.id = JournalWriter::newId(info.startedAt);
    info.sampleRate = job.sampleRate;
    info.channels = job.channels;
    info.format = job.format;
    info.micMode = job.micMode;
    info.micDelay = job.micDelay;
    info.destFolder = job.destFolder;
    auto systemSource = std::make_unique<MemorySource>(job.system, info.channels * 2);
    auto micSource = std::make_unique<MemorySource>(job.mic, 4);
    return std::unique_ptr<JournalSave>(
        new JournalSave({}, nullptr, std::move(info), std::nullopt, std::move(encoders),
                        std::move(systemSource), std::move(micSource)));
}

JournalSave::JournalSave(std::filesystem::path dir, std::shared_ptr<JournalLock> lock,
                         JournalInfo info, std::optional<QString> destFolder,
                         EncoderFactory encoders, std::unique_ptr<PcmSource> system,
                         std::unique_ptr<PcmSource> mic)
    : dir_(std::move(dir))
    , lock_(std::move(lock))
    , encoders_(std::move(encoders))
    , system_(std::move(system))
    , mic_(std::move(mic))
    , dest_(destFolder.value_or(info.destFolder))
    , destOverridden_(destFolder.has_value())
    , info_(std::move(info)) {
    buildOutputs();
}

JournalSave::~JournalSave() {
    {
        std::lock_guard guard(wakeLock_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    discardParts();
}

JournalInfo JournalSave::info() const {
    std::lock_guard guard(infoLock_);
    return info_;
}

std::optional<std::uint64_t> JournalSave::padBytes() const {
    std::lock_guard guard(infoLock_);
    if (!info_.micDelay)
        return std::nullopt;
    return miclayout::padBytes(*info_.micDelay, encodedRate_, encodedChannels_);
}

void JournalSave::buildOutputs() {
    discardParts();
    outputs_.clear();
    const JournalInfo info = this->info();
    // Every file is encoded in the system's layout, the microphone's too.
    micInLayout_.reset();
    const PcmSource* mic = mic_.get();
    if (miclayout::differs(info.sampleRate, info.channels)) {
        micInLayout_ = std::make_unique<MicLayoutSource>(*mic_, info.sampleRate, info.channels);
        mic = micInLayout_.get();
    }
    {
        std::lock_guard guard(infoLock_);
        encodedRate_ = info.sampleRate;
        encodedChannels_ = info.channels;
    }
    auto mixed = [&] {
        return std::make_unique<MixedSource>(
            *system_, *mic, [this] { return padBytes(); }, info.micAbsent);
    };
    const QStringList suffixes = suffixesOf(info.micMode);
    auto add = [&](const PcmSource* source, std::unique_ptr<PcmSource> owned) {
        Output o;
        o.suffix = suffixes[qsizetype(outputs_.size())];
        o.mixed = std::move(owned);
        o.source = o.mixed ? o.mixed.get() : source;
        o.part = partIn(dest_, info.id, o.suffix, qs(outputformat::ext(info.format)));
        outputs_.push_back(std::move(o));
    };
    switch (info.micMode) {
    case MicMode::off:
        add(system_.get(), nullptr);
        break;
    case MicMode::mix:
        add(nullptr, mixed());
        break;
    case MicMode::separate: // in the order of `suffixesOf`
        add(system_.get(), nullptr);
        add(mic, nullptr);
        add(nullptr, mixed());
        break;
    }
    builtMode_ = info.micMode;
}

void JournalSave::discardParts() {
    std::error_code ignored;
    for (Output& o : outputs_) {
        o.encoder.reset();
        std::filesystem::remove(o.part, ignored);
    }
    // A fallback cut short by a crash leaves its part behind.
    std::filesystem::remove(partIn(dest_, info().id, {}, QStringLiteral("wav")), ignored);
}

void JournalSave::refreshInfo() {
    if (dir_.empty())
        return;
    auto fresh = readJournalInfo(dir_);
    if (!fresh)
        return;
    std::lock_guard guard(infoLock_);
    info_ = std::move(*fresh);
}

void JournalSave::record(const JournalInfo& info) const {
    if (!dir_.empty())
        recordInfo(dir_, info);
}

void JournalSave::follow() {
    if (thread_.joinable())
        return;
    QDir().mkpath(dest_);
    thread_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "murmelo.encode");
        // Encoding can wait for the capture, the window and the journal: only
        // this thread's niceness is raised.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
        run();
    });
}

void JournalSave::run() {
    std::unique_lock guard(wakeLock_);
    while (!stopping_) {
        guard.unlock();
        refreshInfo();
        pump(false);
        guard.lock();
        wake_.wait_for(guard, kFollowInterval, [this] { return stopping_; });
    }
}

void JournalSave::pump(bool final) {
    std::lock_guard guard(pumpLock_);
    pumpLocked(final);
}

void JournalSave::pumpLocked(bool final) {
    const JournalInfo info = this->info();
    // The microphone could not be opened after all: the recording is saved
    // as one without it, so the files are made for that mode.
    if (info.micMode != builtMode_)
        buildOutputs();
    // The files are independent, so they are encoded side by side (threads
    // made here inherit this thread's priority).
    std::vector<std::future<void>> others;
    for (std::size_t i = 1; i < outputs_.size(); ++i)
        others.push_back(
            std::async(std::launch::async, [&, i] { pumpOutput(outputs_[i], info, final); }));
    pumpOutput(outputs_[0], info, final);
    for (auto& f : others)
        f.get();
}

void JournalSave::pumpOutput(Output& o, const JournalInfo& info, bool final) {
    if (o.failed)
        return;
    const std::size_t frameBytes = std::size_t{info.channels} * 2;
    std::uint64_t avail = o.source->available(final);
    avail -= avail % frameBytes;
    if (avail <= o.fed)
        return;
    if (!o.encoder) {
        o.encoder = encoders_(info.format, info.sampleRate, info.channels);
        if (!o.encoder || !o.encoder->open(o.part)) {
            o.failed = true;
            return;
        }
    }
    o.block.resize(kBlockFrames * info.channels);
    while (o.fed < avail) {
        const auto n = std::size_t(std::min<std::uint64_t>(avail - o.fed, o.block.size() * 2));
        if (!o.source->read(o.fed, reinterpret_cast<std::byte*>(o.block.data()), n) ||
            !o.encoder->write(o.block.data(), n / frameBytes)) {
            o.failed = true;
            return;
        }
        o.fed += n;
    }
}

SaveOutcome JournalSave::fallbackWAV(const PcmSource& source, const QString& stamp) const {
    const JournalInfo info = this->info();
    SaveOutcome out;
    out.kind = SaveOutcome::Kind::writeFailed;
    const std::uint64_t total = source.available(true);
    auto header = wavHeader(total, info.sampleRate, info.channels);
    if (!header) {
        out.message = writeFailedMessage(header.error().message);
        return out;
    }
    const std::filesystem::path part = partIn(dest_, info.id, {}, QStringLiteral("wav"));
    // A part left by a crash, or a link planted at its name, goes first.
    ::unlink(part.c_str());
    auto opened = posixfile::openNoFollow(part, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (!opened) {
        out.message = writeFailedMessage(opened.error().message);
        return out;
    }
    const int fd = *opened;
    int err = 0;
    bool ok = writeAll(fd, header->data(), header->size(), err);
    std::vector<std::byte> block(kBlockFrames * 4);
    for (std::uint64_t at = 0; ok && at < total;) {
        const auto n = std::size_t(std::min<std::uint64_t>(total - at, block.size()));
        if (!source.read(at, block.data(), n)) {
            err = EIO;
            ok = false;
            break;
        }
        ok = writeAll(fd, block.data(), n, err);
        at += n;
    }
    if (auto synced = posixfile::syncData(fd); ok && !synced) {
        err = synced.error().code;
        ok = false;
    }
    if (auto closed = posixfile::closeFd(fd); ok && !closed) {
        err = closed.error().code;
        ok = false;
    }
    QString file;
    for (int n = 1; ok; ++n) {
        if (n > kMaxSuffix) {
            err = EEXIST;
            ok = false;
            break;
        }
        file = fileIn(dest_, stampVariant(stamp, n), {}, QStringLiteral("wav"));
        err = renameNoReplace(part, toPath(file));
        if (err != EEXIST) {
            ok = err == 0;
            break;
        }
    }
    if (!ok) {
        std::error_code ignored;
        std::filesystem::remove(part, ignored);
        out.message = writeFailedMessage(std::strerror(err));
        return out;
    }
    out.kind = SaveOutcome::Kind::fallback;
    out.file = file;
    out.files = {file};
    out.message = QCoreApplication::translate("murmelo::JournalSave", "%1 编码失败，已保存为 WAV。")
                      .arg(qs(outputformat::title(info.format)));
    return out;
}

SaveOutcome JournalSave::finish(const QString& baseStamp) {
    {
        std::lock_guard guard(wakeLock_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
    // A folder that cannot be made shows up as the write failure below.
    QDir().mkpath(dest_);

    refreshInfo();
    const JournalInfo info = this->info();
    std::lock_guard guard(pumpLock_);
    // The stream's format changed after encoding began: start over, so every
    // file is encoded as the recording ended, as a save after Stop would.
    if (info.sampleRate != encodedRate_ || info.channels != encodedChannels_ ||
        info.micMode != builtMode_)
        buildOutputs();
    const bool separate = info.micMode == MicMode::separate;
    const bool micEmpty = mic_->available(true) == 0;
    if (separate && micEmpty)
        outputs_[2].failed = true; // no microphone, no mixed file
    pumpLocked(true);

    std::vector<bool> ok;
    for (Output& o : outputs_) {
        const bool done = o.encoder && o.encoder->finish() && !o.failed;
        o.encoder.reset();
        // On the disk before it takes its name, so a named file is whole. A
        // flush that fails is the first report of a write that never landed.
        bool synced = false;
        if (done) {
            auto flushed = posixfile::syncPath(o.part);
            synced = bool(flushed);
            if (!flushed)
                Log::write(QStringLiteral("写入失败：") + QFile::decodeName(o.part.c_str()) +
                           QStringLiteral("：") + QString::fromStdString(flushed.error().message));
        }
        ok.push_back(synced);
    }

    // The first free variant of the stamp; a name taken meanwhile moves the
    // whole save on to the next one, undoing what was renamed.
    const QString ext = qs(outputformat::ext(info.format));
    QString stamp;
    std::vector<QString> finalNames(outputs_.size());
    for (int n = 1;; ++n) {
        stamp = stampVariant(baseStamp, n);
        if (n > kMaxSuffix) {
            // No free name at all: nothing is named, the fallback says why.
            std::fill(ok.begin(), ok.end(), false);
            // Nor is anything being named: the record of the last try goes.
            record(info);
            break;
        }
        const QStringList names = namesFor(info.micMode, info.format, dest_, stamp);
        if (std::any_of(names.begin(), names.end(),
                        [](const QString& f) { return QFileInfo::exists(f); }))
            continue;
        // Recorded before the renames: killed between them and the record of
        // the saved files below, the recovery finds the files named and the
        // parts gone, and does not save the recording a second time.
        JournalInfo naming = info;
        for (std::size_t i = 0; i < outputs_.size(); ++i) {
            if (!ok[i])
                continue;
            finalNames[i] = fileIn(dest_, stamp, outputs_[i].suffix, ext);
            naming.namingParts << QFile::decodeName(outputs_[i].part.c_str());
            naming.namingFiles << finalNames[i];
        }
        if (!naming.namingFiles.isEmpty())
            record(naming);
        std::vector<std::size_t> renamed;
        bool taken = false;
        for (std::size_t i = 0; i < outputs_.size(); ++i) {
            if (!ok[i])
                continue;
            const int err = renameNoReplace(outputs_[i].part, toPath(finalNames[i]));
            if (err == EEXIST) {
                taken = true;
                break;
            }
            if (err != 0)
                ok[i] = false;
            else
                renamed.push_back(i);
        }
        if (!taken)
            break;
        for (std::size_t i : renamed)
            ::rename(toPath(finalNames[i]).c_str(), outputs_[i].part.c_str());
    }
    discardParts();

    SaveOutcome outcome;
    if (!separate) {
        if (ok[0])
            outcome = {SaveOutcome::Kind::saved, finalNames[0], {}, {}, {finalNames[0]}};
        else
            outcome = fallbackWAV(*outputs_[0].source, stamp);
    } else {
        QStringList others;
        if (ok[2])
            others << finalNames[2];
        if (ok[1])
            others << finalNames[1];
        if (!ok[0]) {
            outcome = fallbackWAV(*system_, stamp);
            // Not announced, but written: listed so no file goes unaccounted for.
            outcome.files << others;
        } else {
            const int count = 1 + int(others.size());
            outcome = {SaveOutcome::Kind::saved,
                       finalNames[0],
                       QCoreApplication::translate("murmelo::JournalSave",
                                                   "%1 个文件已保存（系统 / 合成 / 麦克风）")
                           .arg(count),
                       {},
                       QStringList{finalNames[0]} + others};
        }
    }

    if (outcome.kind != SaveOutcome::Kind::writeFailed) {
        // The journal goes only once the files it became are on the disk; if
        // its removal is cut short, the description says it was saved.
        if (auto flushed = posixfile::syncPath(toPath(dest_)); !flushed) {
            // Their names may not last: the files go, the journal stays for
            // another try, and no record says they were named.
            std::error_code ignored;
            for (const QString& f : outcome.files)
                std::filesystem::remove(toPath(f), ignored);
            record(info);
            SaveOutcome failed;
            failed.message = writeFailedMessage(flushed.error().message);
            return failed;
        }
        JournalInfo saved = info;
        saved.savedFiles = outcome.files;
        record(saved);
        if (!dir_.empty())
            removeJournal(dir_);
    }
    return outcome;
}

namespace {

// Why a journal is kept, in the user's language.
std::string recoveryText(const char* text, const std::string& detail = {}) {
    QString t = QCoreApplication::translate("murmelo::JournalSave", text);
    if (!detail.empty())
        t = t.arg(QString::fromStdString(detail));
    return t.toStdString();
}

bool savedAlready(const JournalInfo& info) {
    auto exists = [](const QString& f) { return QFileInfo::exists(f); };
    if (!info.savedFiles.isEmpty() &&
        std::all_of(info.savedFiles.begin(), info.savedFiles.end(), exists))
        return true;
    // Killed between the renames and the record of them: every part has its name.
    if (info.namingFiles.isEmpty())
        return false;
    for (qsizetype i = 0; i < info.namingFiles.size(); ++i)
        if (!exists(info.namingFiles[i]) || exists(info.namingParts[i]))
            return false;
    return true;
}

// A folder a journal may name as its destination: absolute, without "..",
// an existing folder this user can write into.
bool usableDestination(const QString& folder) {
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
        return false;
    const std::filesystem::path path = toPath(folder);
    for (const auto& part : path)
        if (part == "..")
            return false;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

// The length of one of a journal's PCM files in seconds; fails on what the
// recorder never writes: a link, no plain file, a hole (it only appends).
Result<double> pcmSeconds(const std::filesystem::path& file, double bytesPerSecond) {
    auto fd = posixfile::openNoFollow(file, O_RDONLY);
    if (!fd)
        return std::unexpected(fd.error());
    struct stat st {};
    const bool plain = ::fstat(*fd, &st) == 0 && S_ISREG(st.st_mode);
    const off_t hole = plain && st.st_size > 0 ? ::lseek(*fd, 0, SEEK_HOLE) : st.st_size;
    (void)posixfile::closeFd(*fd);
    if (!plain)
        return fail(EINVAL, recoveryText(
                                QT_TRANSLATE_NOOP("murmelo::JournalSave", "录音数据不是普通文件")));
    if (hole >= 0 && hole < st.st_size)
        return fail(EINVAL, recoveryText(QT_TRANSLATE_NOOP("murmelo::JournalSave",
                                                           "录音数据中有空洞，不是录音时写下的")));
    return double(st.st_size) / bytesPerSecond;
}

// What a journal says against what its files hold: nothing beyond these is
// encoded, whatever its description claims.
Result<void> checkJournal(const std::filesystem::path& dir, const JournalInfo& info) {
    auto system = pcmSeconds(dir / journalfiles::kSystem, info.sampleRate * info.channels * 2);
    if (!system)
        return std::unexpected(system.error());
    auto mic = pcmSeconds(dir / journalfiles::kMic, 48000.0 * 4);
    if (!mic)
        return std::unexpected(mic.error());
    const double longest = std::max(*system, *mic);
    // The audio arrives in real time: no more of it than the time the
    // recording ran, give or take the buffers and a clock's adjustment.
    QDateTime last =
        QFileInfo(QString::fromStdString((dir / journalfiles::kSystem).string())).lastModified();
    last = std::max(
        last,
        QFileInfo(QString::fromStdString((dir / journalfiles::kMic).string())).lastModified());
    const double ran = double(info.startedAt.msecsTo(last)) / 1000.0;
    if (longest > 60.0 + 1.1 * std::max(ran, 0.0))
        return fail(EINVAL, recoveryText(QT_TRANSLATE_NOOP("murmelo::JournalSave",
                                                           "录音数据比录音的时间还长")));
    if (info.micDelay && std::abs(*info.micDelay) > longest + 1.0)
        return fail(EINVAL, recoveryText(QT_TRANSLATE_NOOP("murmelo::JournalSave",
                                                           "麦克风的延迟超出了录音的长度")));
    return {};
}

} // namespace

std::vector<RecoveredJournal> recoverJournals(const std::filesystem::path& root,
                                              const QString& defaultFolder,
                                              JournalSave::EncoderFactory encoders) {
    std::vector<RecoveredJournal> results;
    // The state folders are the recorder's own: reached through a link, they
    // are someone else's, and nothing in them is locked, saved or removed.
    for (const auto& folder : {root.parent_path(), root}) {
        auto fd = posixfile::openFolder(folder);
        if (fd) {
            (void)posixfile::closeFd(*fd);
            continue;
        }
        if (fd.error().code == ENOENT)
            return results;
        Error error = fd.error();
        error.message =
            recoveryText(QT_TRANSLATE_NOOP("murmelo::JournalSave", "录音记录的文件夹无法使用：%1"),
                         error.message);
        Log::write(QStringLiteral("未处理未保存的录音：") +
                   QString::fromStdString(folder.string()) + QStringLiteral("：") +
                   QString::fromStdString(error.message));
        results.push_back({folder, {}, std::move(error)});
        return results;
    }
    std::error_code ec;
    std::vector<std::filesystem::path> dirs;
    for (const auto& entry : std::filesystem::directory_iterator(root, ec))
        if (entry.is_directory(ec) && !entry.is_symlink(ec)) {
            if (isRemovedJournal(entry.path()))
                removeCutShortJournal(entry.path());
            else if (!entry.path().filename().string().starts_with('.'))
                dirs.push_back(entry.path()); // the recorder never names one hidden
        }
    std::sort(dirs.begin(), dirs.end());
    for (const auto& dir : dirs) {
        auto lock = JournalLock::tryAcquire(dir);
        if (!lock)
            continue; // a running recording's, or not ours to touch
        RecoveredJournal result{dir, {}, {}};
        auto info = readJournalInfo(dir);
        if (info && savedAlready(*info)) {
            // Saved already; only the journal's removal was cut short.
            removeJournal(dir);
            results.push_back(std::move(result));
            continue;
        }
        std::unique_ptr<JournalSave> save;
        bool toDefault = false;
        if (!info) {
            result.error = info.error();
        } else if (auto checked = checkJournal(dir, *info); !checked) {
            result.error = checked.error();
        } else {
            toDefault = !usableDestination(info->destFolder);
            auto opened = JournalSave::open(dir, lock, toDefault ? defaultFolder : info->destFolder,
                                            encoders);
            if (opened)
                save = std::move(*opened);
            else
                result.error = opened.error();
        }
        if (!save) {
            Log::write(QStringLiteral("无法读取未保存的录音：") +
                       QString::fromStdString(dir.string()) + QStringLiteral("：") +
                       QString::fromStdString(result.error->message));
            results.push_back(std::move(result));
            continue;
        }
        std::error_code sizeError;
        const auto systemBytes = std::filesystem::file_size(dir / journalfiles::kSystem, sizeError);
        const auto micBytes = std::filesystem::file_size(dir / journalfiles::kMic, sizeError);
        if (systemBytes < info->channels * 2u && micBytes < 4) {
            // Stopped before any audio arrived: nothing to save.
            save.reset();
            removeJournal(dir);
            results.push_back(std::move(result));
            continue;
        }
        QString stamp;
        if (info->stopStamp) {
            stamp = *info->stopStamp;
        } else {
            QDateTime last =
                QFileInfo(QString::fromStdString((dir / journalfiles::kSystem).string()))
                    .lastModified();
            const QDateTime mic =
                QFileInfo(QString::fromStdString((dir / journalfiles::kMic).string()))
                    .lastModified();
            if (mic > last)
                last = mic;
            stamp = last.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        }
        result.outcome = save->finish(stamp);
        if (toDefault && result.outcome->kind != SaveOutcome::Kind::writeFailed) {
            QString& message = result.outcome->message;
            if (!message.isEmpty())
                message += QLatin1Char('\n');
            message += QCoreApplication::translate("murmelo::JournalSave",
                                                   "原来的保存位置不可用，已存到默认文件夹：%1")
                           .arg(QDir::toNativeSeparators(defaultFolder));
        }
        results.push_back(std::move(result));
    }
    return results;
}

} // namespace murmelo
