#include "save/savepipeline.h"
#include "save/destination.h"

#include "audio/mixer.h"
#include "codecs/m4a/m4aencoder.h"
#include "codecs/mp3/mp3encoder.h"
#include "codecs/wav/wavwriter.h"
#include "save/miclayout.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cerrno>
#include <fcntl.h>
#include <future>
#include <unistd.h>

namespace murmelo {
namespace {

std::filesystem::path toPath(const QString& s) {
    return QFile::encodeName(s).toStdString();
}

QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// The names a save has made for itself: the stamp and the files created
// empty under it.
struct Reservation {
    QString stamp;
    QStringList created;
};

// Takes the first of stamp, stamp-2, stamp-3, ... whose names can all be
// created new (O_EXCL), so neither an earlier recording of the same second nor
// a save running at the same moment, in this process or another, is ever
// replaced. A folder where nothing can be created gives the plain stamp: the
// encoders then report why.
Reservation reserve(const SaveJob& job, const QString& stamp) {
    constexpr int kMaxSuffix = 100000;
    for (int n = 1; n <= kMaxSuffix; ++n) {
        Reservation r{SavePipeline::stampVariant(stamp, n), {}};
        bool taken = false;
        for (const QString& name :
             SavePipeline::namesFor(job.micMode, job.format, job.destFolder, r.stamp)) {
            const int fd = ::open(QFile::encodeName(name).constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd >= 0) {
                ::close(fd);
                r.created << name;
                continue;
            }
            if (errno != EEXIST)
                return r;
            taken = true;
            break;
        }
        if (!taken)
            return r;
        for (const QString& made : r.created)
            QFile::remove(made);
    }
    return {stamp, {}};
}

// Gives back the reserved names the save did not use (still empty).
void release(const Reservation& r, const QStringList& used) {
    for (const QString& name : r.created)
        if (!used.contains(name) && QFileInfo(name).size() == 0)
            QFile::remove(name);
}

} // namespace

QString SavePipeline::fileIn(const QString& dest, const QString& stamp, const QString& suffix,
                             const QString& ext) {
    return QDir(dest).filePath(QStringLiteral("Murmelo-") + stamp + suffix + QLatin1Char('.') +
                               ext);
}

QStringList SavePipeline::namesFor(MicMode mode, OutputFormat format, const QString& dest,
                                   const QString& stamp) {
    const QString ext = qs(outputformat::ext(format));
    QStringList names{fileIn(dest, stamp, {}, QStringLiteral("wav"))};
    if (mode == MicMode::separate) {
        for (const char* suffix : {"-系统", "-麦克风", "-合成"})
            names << fileIn(dest, stamp, QString::fromUtf8(suffix), ext);
    } else {
        names << fileIn(dest, stamp, {}, ext);
    }
    return names;
}

QString SavePipeline::stampVariant(const QString& stamp, int n) {
    return n == 1 ? stamp : stamp + QStringLiteral("-%1").arg(n);
}

SavePipeline::SavePipeline()
    : mp3_(encodeMP3)
    , m4a_(encodeM4A) {}

void SavePipeline::setEncoder(OutputFormat format, Encoder encoder) {
    (format == OutputFormat::m4a ? m4a_ : mp3_) = std::move(encoder);
    replaced_ = true;
}

const SavePipeline::Encoder& SavePipeline::encoder(OutputFormat format) const {
    return format == OutputFormat::m4a ? m4a_ : mp3_;
}

SaveOutcome SavePipeline::fallbackWAV(const PcmView& data, const QString& stamp,
                                      OutputFormat failed, double sampleRate,
                                      std::uint32_t channels, const QString& dest) {
    const QString file = fileIn(dest, stamp, {}, QStringLiteral("wav"));
    SaveOutcome out;
    if (auto written = writeWAV(data, sampleRate, channels, toPath(file)); !written) {
        out.kind = SaveOutcome::Kind::writeFailed;
        out.message = destination::failureText(QString::fromStdString(written.error().message));
        return out;
    }
    out.kind = SaveOutcome::Kind::fallback;
    out.file = file;
    out.files = {file};
    out.message =
        QCoreApplication::translate("murmelo::SavePipeline", "%1 编码失败，已保存为 WAV。")
            .arg(qs(outputformat::title(failed)));
    return out;
}

SaveOutcome SavePipeline::run(const SaveJob& job, const QString& baseStamp) const {
    // A folder that cannot be made shows up as the write failure below.
    QDir().mkpath(job.destFolder);
    const Reservation reservation = reserve(job, baseStamp);
    SaveOutcome outcome = write(job, reservation.stamp);
    release(reservation, outcome.files);
    return outcome;
}

SaveOutcome SavePipeline::write(const SaveJob& job, const QString& stamp) const {
    const QString ext = qs(outputformat::ext(job.format));
    const Encoder& encode = encoder(job.format);
    auto encodeTo = [&](const PcmView& pcm, const QString& file) {
        return !pcm.empty() && encode(pcm, job.sampleRate, job.channels, toPath(file));
    };

    // The microphone in the system's layout: a device of another rate or
    // channel count would otherwise be mixed with it sample for sample.
    const PcmView mic = job.micMode == MicMode::off
                            ? PcmView()
                            : miclayout::convert(job.mic, job.sampleRate, job.channels);
    auto mixed = [&] { return mix(job.system, mic, job.micDelay, job.sampleRate, job.channels); };

    if (job.micMode != MicMode::separate) {
        const PcmView main = job.micMode == MicMode::mix ? mixed() : job.system;
        const QString file = fileIn(job.destFolder, stamp, {}, ext);
        if (encodeTo(main, file))
            return {SaveOutcome::Kind::saved, file, {}, {}, {file}};
        return fallbackWAV(main, stamp, job.format, job.sampleRate, job.channels, job.destFolder);
    }

    // The three files are independent, so they are encoded side by side.
    const QString systemFile = fileIn(job.destFolder, stamp, QStringLiteral("-系统"), ext);
    auto systemDone =
        std::async(std::launch::async, [&] { return encodeTo(job.system, systemFile); });
    const QString micFile = fileIn(job.destFolder, stamp, QStringLiteral("-麦克风"), ext);
    const QString mixedFile = fileIn(job.destFolder, stamp, QStringLiteral("-合成"), ext);
    auto micDone = std::async(std::launch::async, [&] { return encodeTo(mic, micFile); });
    auto mixedDone = std::async(std::launch::async, [&] {
        if (mic.empty())
            return false;
        return encodeTo(mixed(), mixedFile);
    });
    const bool systemOk = systemDone.get();
    const bool micOk = micDone.get();
    const bool mixedOk = mixedDone.get();

    QStringList others;
    if (mixedOk)
        others << mixedFile;
    if (micOk)
        others << micFile;
    if (!systemOk) {
        SaveOutcome out = fallbackWAV(job.system, stamp, job.format, job.sampleRate, job.channels,
                                      job.destFolder);
        // Not announced, but written: listed so no file goes unaccounted for.
        out.files << others;
        return out;
    }
    const int count = 1 + int(others.size());
    return {SaveOutcome::Kind::saved,
            systemFile,
            QCoreApplication::translate("murmelo::SavePipeline",
                                        "%1 个文件已保存（系统 / 合成 / 麦克风）")
                .arg(count),
            {},
            QStringList{systemFile} + others};
}

} // namespace murmelo
