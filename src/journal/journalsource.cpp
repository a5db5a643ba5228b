/*
 * Serves 16-bit PCM by byte offset from a file, from memory, or as a mix of two other sources
 * computed on demand. A caller asks `available` how far it may read and then calls `read` inside
 * that range. The mix stores no audio: each read fetches the system bytes, then adds the part of
 * the microphone that overlaps the block after its padding.
 */
#include "journal/journalsource.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace murmelo {
namespace {

// A plain loop over contiguous samples so that it vectorises.
void addSaturating(std::int16_t* __restrict out, const std::int16_t* __restrict in, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        // The sum is formed in `int`, where two 16-bit values cannot overflow, and then clamped:
        // 30000 + 10000 gives 32767 instead of wrapping to a negative sample.
        const int s = out[i] + in[i];
        out[i] = static_cast<std::int16_t>(s > 32767 ? 32767 : (s < -32768 ? -32768 : s));
    }
}

} // namespace

Result<std::unique_ptr<FileSource>> FileSource::open(const std::filesystem::path& file,
                                                     std::uint32_t frameBytes) {
    // `available` divides by the frame size, so zero is refused here.
    if (frameBytes == 0)
        return fail(EINVAL, std::strerror(EINVAL), "posix");
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return fail(errno, std::strerror(errno), "posix");
    return std::unique_ptr<FileSource>(new FileSource(fd, frameBytes));
}

FileSource::~FileSource() {
    ::close(fd_);
}

std::uint64_t FileSource::available(bool) const {
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || st.st_size < 0)
        return 0;
    // Rounds down to whole frames: with 4-byte frames, a file of 1002 bytes offers 1000. The size
    // is asked for on each call, so growth shows up.
    const auto size = static_cast<std::uint64_t>(st.st_size);
    return size - size % frameBytes_;
}

bool FileSource::read(std::uint64_t offset, std::byte* out, std::size_t bytes) const {
    while (bytes > 0) {
        // `pread` leaves the file position alone and may return less than asked, hence the loop.
        // Reaching the end early counts as failure, and `out` may then be partly filled.
        const ssize_t r = ::pread(fd_, out, bytes, off_t(offset));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        out += r;
        bytes -= std::size_t(r);
        offset += std::uint64_t(r);
    }
    return true;
}

MemorySource::MemorySource(PcmView view, std::uint32_t frameBytes)
    : view_(std::move(view))
    , frameBytes_(frameBytes == 0 ? 1 : frameBytes) {}

std::uint64_t MemorySource::available(bool) const {
    return view_.size() - view_.size() % frameBytes_;
}

bool MemorySource::read(std::uint64_t offset, std::byte* out, std::size_t bytes) const {
    // The offset is compared at 64 bits before it is narrowed to `size_t`.
    return offset <= view_.size() && view_.copyTo(std::size_t(offset), out, bytes) == bytes;
}

// Both sources are held by reference and must outlive this object. `padBytes` is asked again on
// each use, so a delay learned later takes effect.
MixedSource::MixedSource(const PcmSource& system, const PcmSource& mic,
                         std::function<std::optional<std::uint64_t>()> padBytes, bool micAbsent)
    : system_(system)
    , mic_(mic)
    , padBytes_(std::move(padBytes))
    , micAbsent_(micAbsent) {}

std::uint64_t MixedSource::available(bool final) const {
    const std::uint64_t system = system_.available(final);
    if (micAbsent_)
        return system;
    const std::uint64_t mic = mic_.available(final);
    const std::optional<std::uint64_t> pad = padBytes_();
    // With system 1000, pad 200 and microphone 900, the final length is max(1000, 1100) = 1100,
    // but while recording only min(1000, 1100) = 1000 is offered: past that point system audio may
    // still arrive and change the mix.
    if (final) {
        if (mic == 0)
            return system;
        return std::max(system, pad.value_or(0) + mic) & ~std::uint64_t{1};
    }
    if (!pad)
        return 0;
    return std::min(system, *pad + mic) & ~std::uint64_t{1};
}

bool MixedSource::read(std::uint64_t offset, std::byte* out, std::size_t bytes) const {
    const std::uint64_t system = system_.available(true);
    const std::uint64_t fromSystem =
        offset < system ? std::min<std::uint64_t>(bytes, system - offset) : 0;
    if (fromSystem > 0 && !system_.read(offset, out, std::size_t(fromSystem)))
        return false;
    // Past the end of the system audio the block is silence, to which the microphone can still be
    // added.
    std::memset(out + fromSystem, 0, bytes - std::size_t(fromSystem));
    if (micAbsent_)
        return true;

    const std::uint64_t mic = mic_.available(true);
    const std::uint64_t pad = padBytes_().value_or(0);
    const std::uint64_t end = offset + bytes;
    const std::uint64_t from = std::max(offset, pad);
    // Nothing to add: no microphone audio, a block that ends before the padding does, or one that
    // starts after the microphone's end.
    if (mic == 0 || from >= end || from - pad >= mic)
        return true;
    const std::uint64_t micFrom = from - pad;
    // For a block of 400 bytes at offset 0 with pad 100 and 200 microphone bytes, `from` is 100
    // and n is min(300, 200) = 200, added at `out` + 100.
    const auto n = std::size_t(std::min(end - from, mic - micFrom) & ~std::uint64_t{1});
    // One buffer per thread, reused between reads to save allocations.
    thread_local std::vector<std::int16_t> scratch;
    scratch.resize(n / 2);
    if (!mic_.read(micFrom, reinterpret_cast<std::byte*>(scratch.data()), n))
        return false;
    addSaturating(reinterpret_cast<std::int16_t*>(out + (from - offset)), scratch.data(), n / 2);
    return true;
}

} // namespace murmelo
