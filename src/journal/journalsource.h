#pragma once

#include "base/pcmbuffer.h"
#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace murmelo {

/// Interleaved 16-bit PCM read in blocks, the one form every save encodes
/// from: one stream's journal file (so nothing needs the whole recording in
/// memory), a stream held in memory when no journal could be made, or the mix
/// of the system and the microphone.
///
/// `available(false)` is what can be read now and never shrinks or changes;
/// `available(true)` is everything the source holds once its files have
/// stopped growing. Reads are in whole frames and may run on any one thread
/// at a time while the files grow on another.
class PcmSource {
public:
    virtual ~PcmSource() = default;
    virtual std::uint64_t available(bool final) const = 0;
    /// Fills `out` with `bytes` bytes from `offset`; the range lies within
    /// `available(true)` as it was last read. False when the file cannot be read.
    virtual bool read(std::uint64_t offset, std::byte* out, std::size_t bytes) const = 0;
};

/// One raw PCM file of a journal, read with pread; a trailing partial frame
/// (a write cut short by a crash) is never part of it.
class FileSource final : public PcmSource {
public:
    static Result<std::unique_ptr<FileSource>> open(const std::filesystem::path& file,
                                                    std::uint32_t frameBytes);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    std::uint64_t available(bool final) const override;
    bool read(std::uint64_t offset, std::byte* out, std::size_t bytes) const override;

private:
    FileSource(int fd, std::uint32_t frameBytes)
        : fd_(fd)
        , frameBytes_(frameBytes) {}
    int fd_;
    std::uint32_t frameBytes_;
};

/// A stream held in memory, for a recording that could not be journaled; a
/// trailing partial frame is never part of it.
class MemorySource final : public PcmSource {
public:
    MemorySource(PcmView view, std::uint32_t frameBytes);

    std::uint64_t available(bool final) const override;
    bool read(std::uint64_t offset, std::byte* out, std::size_t bytes) const override;

private:
    PcmView view_;
    std::uint32_t frameBytes_;
};

/// The one mixer: the microphone added into the system audio, the microphone delayed by
/// `padBytes` (the mixer's padding for the microphone delay), saturating, as
/// long as the longer input; with no microphone audio, the system audio.
///
/// While the pad is unknown (the microphone has not started yet), only the
/// final source knows its length: until then nothing is available unless
/// `micAbsent` says no microphone will come, in which case the system audio
/// is the mix.
class MixedSource final : public PcmSource {
public:
    MixedSource(const PcmSource& system, const PcmSource& mic,
                std::function<std::optional<std::uint64_t>()> padBytes, bool micAbsent);

    std::uint64_t available(bool final) const override;
    bool read(std::uint64_t offset, std::byte* out, std::size_t bytes) const override;

private:
    const PcmSource& system_;
    const PcmSource& mic_;
    std::function<std::optional<std::uint64_t>()> padBytes_;
    bool micAbsent_;
};

} // namespace murmelo
