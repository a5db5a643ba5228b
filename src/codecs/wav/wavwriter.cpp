/*
 * Builds a WAV header for 16-bit PCM and writes header and samples to a file with gathered writes.
 * writeWAV asks wavHeader for the bytes first, so a rate or channel count the header cannot hold
 * fails before the target is created or truncated. It then lists the header and the view's
 * segments as iovecs, and writeAll pushes them out in that order. After a failed write, whatever
 * reached the file stays there.
 */
#include "codecs/wav/wavwriter.h"

#include "base/uitext.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace murmelo {
namespace {

// Appends header fields in call order to a byte vector. A tag is copied up to its terminator,
// which lets one call join two names, as in "WAVEfmt ".
class HeaderBuilder {
public:
    void tag(const char* fourOrMore) {
        for (const char* p = fourOrMore; *p; ++p)
            bytes.push_back(static_cast<std::byte>(*p));
    }
    void u16(std::uint16_t v) { le(v, 2); }
    void u32(std::uint32_t v) { le(v, 4); }
    void u64(std::uint64_t v) { le(v, 8); }
    std::vector<std::byte> bytes;

private:
    // Shifting puts the lowest byte out first whatever the host's byte order: 0x1234 in two bytes
    // becomes 0x34, 0x12.
    void le(std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            bytes.push_back(static_cast<std::byte>((v >> (8 * i)) & 0xFF));
    }
};

std::string systemMessage(int err) {
    return std::strerror(err);
}

// Writes every iovec completely, resuming after short writes and EINTR.
bool writeAll(int fd, std::vector<iovec>& iov, int& err) {
    std::size_t first = 0;
    while (first < iov.size()) {
        // writev refuses more than IOV_MAX entries, so a view with many segments takes several
        // calls.
        const int count = static_cast<int>(std::min<std::size_t>(iov.size() - first, IOV_MAX));
        const ssize_t n = ::writev(fd, iov.data() + first, count);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            return false;
        }
        auto left = static_cast<std::size_t>(n);
        // Drops the entries this call finished, then trims the one it stopped inside. After 60
        // bytes of a 44-byte header and a 100-byte segment, the header is dropped and the segment
        // resumes 16 bytes in, with 84 left.
        while (first < iov.size() && left >= iov[first].iov_len) {
            left -= iov[first].iov_len;
            ++first;
        }
        if (left > 0) {
            iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + left;
            iov[first].iov_len -= left;
        }
    }
    return true;
}

} // namespace

Result<std::vector<std::byte>> wavHeader(std::uint64_t n, double sampleRate,
                                         std::uint32_t channels) {
    const double rate = std::trunc(sampleRate);
    // The negated form also refuses NaN, for which both comparisons are false.
    if (!(rate >= 0 && rate <= 4294967295.0))
        return fail(EINVAL, MURMELO_TR("Codecs", "采样率超出 WAV 格式范围"));
    // The block align is two bytes a channel in a 16-bit field: 32767 channels give 65534, one
    // more would wrap.
    if (channels > 32767)
        return fail(EINVAL, MURMELO_TR("Codecs", "声道数超出 WAV 格式范围"));
    const auto r = static_cast<std::uint64_t>(rate);
    const std::uint64_t byteRate = r * channels * 2;
    if (byteRate > 0xFFFFFFFFull)
        return fail(EINVAL, MURMELO_TR("Codecs", "采样率与声道数超出 WAV 格式范围"));

    // The RIFF size counts what follows it: 4 bytes of form type, 24 of fmt chunk and 8 of data
    // chunk header, then the samples. Plain RIFF therefore holds at most 4294967259 bytes of PCM.
    const bool rf64 = 36 + n > 0xFFFFFFFFull;

    HeaderBuilder h;
    if (!rf64) {
        h.tag("RIFF");
        h.u32(static_cast<std::uint32_t>(36 + n));
        h.tag("WAVEfmt ");
    } else {
        // RF64: the 32-bit sizes read 0xFFFFFFFF and the real ones live in ds64.
        const std::uint32_t blockAlign = channels * 2;
        h.tag("RF64");
        h.u32(0xFFFFFFFFu);
        h.tag("WAVEds64");
        // The ds64 body is three 64-bit fields and one 32-bit count: 3 * 8 + 4 = 28.
        h.u32(28);
        // 72 is the 80-byte header less the 8 bytes of the RF64 tag and its size field.
        h.u64(72 + n);                          // RIFF size
        h.u64(n);                               // data size
        h.u64(blockAlign ? n / blockAlign : 0); // sample frames
        h.u32(0);                               // no table entries
        h.tag("fmt ");
    }
    h.u32(16);
    h.u16(1);
    h.u16(static_cast<std::uint16_t>(channels));
    h.u32(static_cast<std::uint32_t>(r));
    h.u32(static_cast<std::uint32_t>(byteRate));
    h.u16(static_cast<std::uint16_t>(channels * 2));
    h.u16(16);
    h.tag("data");
    h.u32(rf64 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(n));

    return std::move(h.bytes);
}

Result<void> writeWAV(const PcmView& data, double sampleRate, std::uint32_t channels,
                      const std::filesystem::path& to) {
    auto header = wavHeader(data.size(), sampleRate, channels);
    if (!header)
        return std::unexpected(header.error());
    std::vector<iovec> iov;
    iov.push_back({header->data(), header->size()});
    data.forEachSegment([&](std::span<const std::byte> s) {
        // iovec has no const pointer, but writev only reads through it.
        iov.push_back({const_cast<std::byte*>(s.data()), s.size()});
    });

    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(errno, systemMessage(errno), "posix");
    int err = 0;
    const bool ok = writeAll(fd, iov, err);
    // A close error is reported only when the writes succeeded; otherwise the earlier error in err
    // is the one that explains the failure.
    if (::close(fd) != 0 && ok)
        return fail(errno, systemMessage(errno), "posix");
    if (!ok)
        return fail(err, systemMessage(err), "posix");
    return {};
}

} // namespace murmelo
