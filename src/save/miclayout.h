#pragma once

#include "journal/journalsource.h"

#include <cstdint>

namespace murmelo {

/// The microphone always arrives as 48 kHz stereo, while a compatibility-mode
/// device records in its own rate and channel count. Before the two are mixed
/// or the microphone is saved beside the system audio (all files of one
/// recording share the system's layout), the microphone is brought into that
/// layout: resampled by linear interpolation, mono as the mean of left and
/// right, more than two channels with left and right in the first two and
/// silence in the rest.
namespace miclayout {

/// Whether a system stream of this layout needs the microphone converted.
bool differs(double sampleRate, std::uint32_t channels);

/// The mixer's padding for a microphone delay of `micDelay` seconds in bytes
/// of the given layout (none for a negative or NaN delay).
std::uint64_t padBytes(double micDelay, double sampleRate, std::uint32_t channels);

} // namespace miclayout

/// A 48 kHz stereo microphone source read in another layout: the one
/// conversion, for the microphone's own file and for the mix alike.
/// `available(false)` holds only frames whose
/// neighbours have arrived, so it never changes what it once gave.
class MicLayoutSource final : public PcmSource {
public:
    MicLayoutSource(const PcmSource& mic, double sampleRate, std::uint32_t channels);

    std::uint64_t available(bool final) const override;
    bool read(std::uint64_t offset, std::byte* out, std::size_t bytes) const override;

private:
    const PcmSource& mic_;
    double step_; // input frames per output frame
    std::uint32_t channels_;
};

} // namespace murmelo
