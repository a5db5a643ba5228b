#include "codecs/mp3/mp3encoder.h"

#include "codecs/mp3/mp3enc.h"
#include "codecs/streamencoder.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace murmelo {
namespace {

constexpr std::int32_t kBitRate = 320;
constexpr std::size_t kBlockFrames = 5760;
// Above LAME's worst case for one block (1.25 × 5 760 + 7 200 = 14 400) and
// the 7 200 bytes it asks for at flush.
constexpr std::size_t kScratchBytes = 18720;

struct EncoderFree {
    void operator()(mp3enc* enc) const { mp3enc_free(enc); }
};
using EncoderPtr = std::unique_ptr<mp3enc, EncoderFree>;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd)
        : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }

    bool valid() const { return fd_ >= 0; }

    // Writes all of `bytes`, resuming after short writes and signals. A full
    // disk or a file size limit ends in false.
    bool writeAll(const std::uint8_t* bytes, std::size_t n) {
        while (n > 0) {
            const ssize_t w = ::write(fd_, bytes, n);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            bytes += w;
            n -= static_cast<std::size_t>(w);
        }
        return true;
    }

    // Writes all of `bytes` at `offset`, leaving the file position alone.
    bool writeAllAt(const std::uint8_t* bytes, std::size_t n, off_t offset) {
        while (n > 0) {
            const ssize_t w = ::pwrite(fd_, bytes, n, offset);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            bytes += w;
            offset += w;
            n -= static_cast<std::size_t>(w);
        }
        return true;
    }

    // A failed close can mean buffered data never reached the disk, so it
    // counts as a failed write.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_ = -1;
};

// Replaces the placeholder frame at the start of the file with the finished
// Info tag, once everything else is written; without it a decoder plays the
// placeholder as a frame of silence and keeps the encoder's delay and padding.
bool writeHeader(mp3enc* encoder, FileDescriptor& file, std::vector<std::uint8_t>& scratch) {
    const std::int32_t n =
        mp3enc_header(encoder, scratch.data(), static_cast<std::int32_t>(scratch.size()));
    return n >= 0 && (n == 0 || file.writeAllAt(scratch.data(), static_cast<std::size_t>(n), 0));
}

// Gathers the input into the blocks `encodeMP3` feeds LAME, so the file is
// the same byte for byte however the audio arrives.
class Mp3StreamEncoder final : public StreamEncoder {
public:
    Mp3StreamEncoder(EncoderPtr encoder, std::uint32_t channels)
        : encoder_(std::move(encoder))
        , channels_(channels)
        , block_(kBlockFrames * channels)
        , out_(kScratchBytes, 0) {}

    bool open(const std::filesystem::path& to) override {
        std::error_code ignored;
        std::filesystem::remove(to, ignored);
        file_ = std::make_unique<FileDescriptor>(
            ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        ok_ = file_->valid();
        return ok_;
    }

    bool write(const std::int16_t* samples, std::size_t frames) override {
        while (ok_ && frames > 0) {
            const std::size_t n = std::min(frames, kBlockFrames - filled_);
            std::memcpy(block_.data() + filled_ * channels_, samples,
                        n * channels_ * sizeof(std::int16_t));
            filled_ += n;
            total_ += n;
            samples += n * channels_;
            frames -= n;
            if (filled_ == kBlockFrames)
                ok_ = encodeBlock();
        }
        return ok_;
    }

    bool finish() override {
        if (!file_)
            return false;
        if (ok_ && filled_ > 0)
            ok_ = encodeBlock();
        if (ok_) {
            const std::int32_t r =
                mp3enc_flush(encoder_.get(), out_.data(), static_cast<std::int32_t>(out_.size()));
            if (r < 0 || (r > 0 && !file_->writeAll(out_.data(), static_cast<std::size_t>(r))))
                ok_ = false;
        }
        if (ok_ && total_ > 0)
            ok_ = writeHeader(encoder_.get(), *file_, out_);
        if (!file_->close())
            ok_ = false;
        return ok_ && total_ > 0;
    }

private:
    bool encodeBlock() {
        const std::int32_t r =
            mp3enc_encode(encoder_.get(), block_.data(), static_cast<std::int32_t>(filled_),
                          out_.data(), static_cast<std::int32_t>(out_.size()));
        filled_ = 0;
        return r >= 0 && (r == 0 || file_->writeAll(out_.data(), static_cast<std::size_t>(r)));
    }

    EncoderPtr encoder_;
    std::uint32_t channels_;
    std::vector<std::int16_t> block_;
    std::vector<std::uint8_t> out_;
    std::unique_ptr<FileDescriptor> file_;
    std::size_t filled_ = 0;
    std::size_t total_ = 0;
    bool ok_ = false;
};

} // namespace

std::unique_ptr<StreamEncoder> makeMP3StreamEncoder(double sampleRate, std::uint32_t channels) {
    if (!(sampleRate >= 1.0 && sampleRate < 2147483648.0) || channels > INT32_MAX)
        return nullptr;
    EncoderPtr encoder(mp3enc_new(static_cast<std::int32_t>(std::trunc(sampleRate)),
                                  static_cast<std::int32_t>(channels), kBitRate));
    if (!encoder)
        return nullptr;
    return std::make_unique<Mp3StreamEncoder>(std::move(encoder), channels);
}

bool encodeMP3(const PcmView& pcm, double sampleRate, std::uint32_t channels,
               const std::filesystem::path& to) {
    // Truncating a rate outside int32 would be undefined; such a rate is
    // unsupported anyway.
    if (!(sampleRate >= 1.0 && sampleRate < 2147483648.0) || channels > INT32_MAX)
        return false;
    EncoderPtr encoder(mp3enc_new(static_cast<std::int32_t>(std::trunc(sampleRate)),
                                  static_cast<std::int32_t>(channels), kBitRate));
    if (!encoder)
        return false;

    std::vector<std::uint8_t> out(kScratchBytes, 0);
    const std::size_t bytesPerFrame = std::size_t{channels} * 2;
    if (pcm.size() < bytesPerFrame)
        return false;

    std::error_code ignored;
    std::filesystem::remove(to, ignored);
    FileDescriptor file(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!file.valid())
        return false;

    // The view is made of separate blocks; each encoder block is gathered
    // into one contiguous, aligned run of samples first.
    std::vector<std::int16_t> samples(kBlockFrames * channels);
    const std::size_t totalFrames = pcm.size() / bytesPerFrame;
    bool ok = true;
    for (std::size_t position = 0; position < totalFrames;) {
        const std::size_t n = std::min(totalFrames - position, kBlockFrames);
        pcm.copyTo(position * bytesPerFrame, samples.data(), n * bytesPerFrame);
        const std::int32_t r =
            mp3enc_encode(encoder.get(), samples.data(), static_cast<std::int32_t>(n), out.data(),
                          static_cast<std::int32_t>(out.size()));
        if (r < 0 || (r > 0 && !file.writeAll(out.data(), static_cast<std::size_t>(r)))) {
            ok = false;
            break;
        }
        position += n;
    }
    if (ok) {
        const std::int32_t r =
            mp3enc_flush(encoder.get(), out.data(), static_cast<std::int32_t>(out.size()));
        if (r < 0 || (r > 0 && !file.writeAll(out.data(), static_cast<std::size_t>(r))))
            ok = false;
    }
    if (ok)
        ok = writeHeader(encoder.get(), file, out);
    if (!file.close())
        ok = false;
    return ok;
}

} // namespace murmelo
