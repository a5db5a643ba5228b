#pragma once

#include "save/journalsave.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace murmelo::testing {

/// What a test's encoder does with a whole stream: the interleaved 16-bit
/// bytes it was fed and the file it writes (the save's hidden part, named
/// after the file's suffix). True when it succeeded.
using WholeEncode =
    std::function<bool(const std::vector<std::byte>& pcm, const std::filesystem::path& to)>;

/// Encoders for the save's one injection point that gather what they are fed
/// and hand it to `encode` at the end, so tests see exactly what a file got.
inline JournalSave::EncoderFactory wholeEncoders(WholeEncode encode) {
    class Whole final : public StreamEncoder {
    public:
        Whole(WholeEncode encode, std::uint32_t channels)
            : encode_(std::move(encode))
            , channels_(channels) {}
        bool open(const std::filesystem::path& to) override {
            to_ = to;
            return true;
        }
        bool write(const std::int16_t* samples, std::size_t frames) override {
            const auto* bytes = reinterpret_cast<const std::byte*>(samples);
            pcm_.insert(pcm_.end(), bytes, bytes + frames * channels_ * 2);
            return true;
        }
        bool finish() override { return encode_(pcm_, to_); }

    private:
        WholeEncode encode_;
        std::uint32_t channels_;
        std::filesystem::path to_;
        std::vector<std::byte> pcm_;
    };
    return [encode = std::move(encode)](OutputFormat, double, std::uint32_t channels) {
        return std::make_unique<Whole>(encode, channels);
    };
}

/// Encoders that write a one-byte marker file in place of the audio.
inline JournalSave::EncoderFactory markerEncoders() {
    return wholeEncoders([](const std::vector<std::byte>&, const std::filesystem::path& to) {
        FILE* file = std::fopen(to.c_str(), "wb");
        if (!file)
            return false;
        const bool written = std::fputc('x', file) != EOF;
        return std::fclose(file) == 0 && written;
    });
}

} // namespace murmelo::testing
