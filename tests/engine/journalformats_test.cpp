// Recovery of journals whose system audio is not 48 kHz stereo, each ending
// in a torn frame as a crash mid-write leaves it: every file in the journal's
// own layout, as long as what was recorded, each channel's tone in place and
// the microphone (always 48 kHz stereo) at its pitch.

#include "codecs/decodedaudio.h"
#include "codecs/testsignal.h"
#include "journal/journalinfo.h"
#include "journal/journalwriter.h"
#include "save/journalsave.h"
#include "support/tempdir.h"

#include <QDir>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

using namespace murmelo;
using namespace murmelo::testing;

namespace {

constexpr double kSystemSeconds = 1.0;
constexpr double kMicSeconds = 0.7;
constexpr double kMicDelay = 0.2;
constexpr double kMicHz = 880;
constexpr double kMicLevel = 0.3;

PcmBuffer micPcm() {
    const auto frames = std::size_t(kMicSeconds * 48000);
    std::vector<std::int16_t> s(frames * 2);
    for (std::size_t i = 0; i < frames; ++i)
        s[2 * i] = s[2 * i + 1] = std::int16_t(std::lround(
            kMicLevel * 32767 * std::sin(2 * std::numbers::pi * kMicHz * double(i) / 48000)));
    return PcmBuffer(s.data(), s.size() * sizeof(std::int16_t));
}

/// The amplitude of the sine at `hz` in seconds [from, to) of `channel`.
double amplitude(const DecodedAudio& a, int channel, double hz, double from, double to) {
    const auto& plane = a.planes.at(std::size_t(channel));
    const auto b = std::min(plane.size(), std::size_t(from * a.sampleRate));
    const auto e = std::min(plane.size(), std::size_t(to * a.sampleRate));
    if (e <= b)
        return 0;
    return 2 * std::sqrt(tonePower(std::span(plane).subspan(b, e - b), hz, a.sampleRate));
}

struct Case {
    double rate;
    std::uint32_t channels;
    MicMode mode;
    OutputFormat format;
};

const Case cases[] = {
    {44100, 1, MicMode::mix, OutputFormat::mp3},
    {44100, 1, MicMode::separate, OutputFormat::m4a},
    {96000, 2, MicMode::mix, OutputFormat::m4a},
    {22050, 2, MicMode::off, OutputFormat::mp3},
    {48000, 6, MicMode::separate, OutputFormat::m4a},
    {48000, 6, MicMode::off, OutputFormat::m4a},
    {48000, 2, MicMode::mix, OutputFormat::mp3}, // the usual layout, torn too
};

struct Expected {
    const char* suffix;
    bool system;
    bool mic;
};

std::vector<Expected> filesFor(MicMode mode, OutputFormat format) {
    const bool mp3 = format == OutputFormat::mp3;
    switch (mode) {
    case MicMode::off:
        return {{mp3 ? ".mp3" : ".m4a", true, false}};
    case MicMode::mix:
        return {{mp3 ? ".mp3" : ".m4a", true, true}};
    case MicMode::separate:
        if (mp3)
            return {{"-系统.mp3", true, false},
                    {"-合成.mp3", true, true},
                    {"-麦克风.mp3", false, true}};
        return {
            {"-系统.m4a", true, false}, {"-合成.m4a", true, true}, {"-麦克风.m4a", false, true}};
    }
    return {};
}

TEST(JournalFormats, RecoversEveryLayoutWithATornLastFrame) {
    const PcmBuffer mic = micPcm();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.rate)) + " Hz, " + std::to_string(c.channels) +
                     " channels, microphone " + std::string(micmode::raw(c.mode)) + ", " +
                     std::string(outputformat::raw(c.format)));
        TempDir tmp;
        const QString dest = QString::fromStdString((tmp / "music").string());
        QDir().mkpath(dest);
        const auto systemFrames = std::size_t(kSystemSeconds * c.rate);
        const PcmBuffer system = tonePcm(systemFrames, c.channels, c.rate);
        {
            JournalInfo info;
            info.startedAt = QDateTime::currentDateTime();
            info.id = JournalWriter::newId(info.startedAt);
            info.micMode = c.mode;
            info.format = c.format;
            info.destFolder = dest;
            info.sampleRate = c.rate;
            info.channels = c.channels;
            if (c.mode != MicMode::off)
                info.micDelay = kMicDelay;
            auto w = JournalWriter::create(tmp / "unsaved", info);
            ASSERT_TRUE(w);
            // A process killed in the middle of a write: a frame cut short.
            const std::vector<std::byte> torn(c.channels * 2 - 1, std::byte{0x55});
            const auto bytes = system.view().toBytes();
            (*w)->append(JournalWriter::Stream::system, bytes.data(), bytes.size());
            (*w)->append(JournalWriter::Stream::system, torn.data(), torn.size());
            if (c.mode != MicMode::off) {
                const auto m = mic.view().toBytes();
                (*w)->append(JournalWriter::Stream::mic, m.data(), m.size());
                const std::vector<std::byte> tornMic(3, std::byte{0x55});
                (*w)->append(JournalWriter::Stream::mic, tornMic.data(), tornMic.size());
            }
        }

        const auto results = recoverJournals(tmp / "unsaved", dest);
        ASSERT_EQ(results.size(), 1u);
        ASSERT_TRUE(results[0].outcome);
        EXPECT_EQ(int(results[0].outcome->kind), int(SaveOutcome::Kind::saved))
            << results[0].outcome->message.toStdString();
        EXPECT_FALSE(std::filesystem::exists(results[0].dir));

        const QStringList saved = QDir(dest).entryList(QDir::Files);
        const auto expected = filesFor(c.mode, c.format);
        EXPECT_EQ(saved.size(), qsizetype(expected.size())) << saved.join(' ').toStdString();
        for (const Expected& e : expected) {
            SCOPED_TRACE(e.suffix);
            QString name;
            for (const QString& f : saved)
                if (f.endsWith(QString::fromUtf8(e.suffix)))
                    name = f;
            ASSERT_FALSE(name.isEmpty());
            const DecodedAudio a = decodeFile(QDir(dest).filePath(name).toStdString());
            ASSERT_EQ(a.error, "");
            EXPECT_EQ(a.sampleRate, int(c.rate));
            ASSERT_EQ(a.channels, int(c.channels));
            const double seconds = double(a.frames()) / a.sampleRate;
            // The MP3 is as long as its input; the M4A may keep the rest of
            // its last AAC frame.
            const double recorded = e.system ? kSystemSeconds : kMicSeconds;
            EXPECT_GT(seconds, recorded - 0.01);
            EXPECT_LT(seconds, recorded + 3456 / c.rate);
            for (int ch = 0; ch < a.channels; ++ch) {
                SCOPED_TRACE("channel " + std::to_string(ch));
                // The system tones swell to 0.3 by the middle of the recording.
                const double tone = amplitude(a, ch, kChannelTones[ch], 0.4, 0.6);
                if (e.system)
                    EXPECT_NEAR(tone, toneAmplitude(0.5 * double(systemFrames), systemFrames),
                                0.06);
                else
                    EXPECT_LT(tone, 0.02);
                // The microphone in the first two channels (its mean in mono),
                // the rest silent; in the microphone's own file without its delay.
                const double from = e.system ? kMicDelay + 0.1 : 0.1;
                const double voice = amplitude(a, ch, kMicHz, from, from + 0.3);
                if (e.mic && ch < 2)
                    EXPECT_NEAR(voice, kMicLevel, 0.06);
                else
                    EXPECT_LT(voice, 0.02);
            }
        }
    }
}

} // namespace
