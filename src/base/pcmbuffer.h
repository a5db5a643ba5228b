#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace murmelo {

class PcmView;

/// A growable byte buffer for recorded PCM.
///
/// The bytes live in fixed-size blocks, so appending never moves what was
/// recorded: an append is amortised constant time, and an hour of audio is
/// never copied while it grows. `view()` takes a snapshot that shares the
/// blocks instead of duplicating them; later appends do not change what the
/// snapshot sees. Block size is a multiple of 4, so a 16-bit sample never
/// straddles two blocks.
///
/// Not thread-safe: the owner serialises appends, `clear()` and `view()`
/// (the recorder holds its lock for each of them). A view may be read on any
/// thread while the buffer keeps growing on another.
class PcmBuffer {
public:
    static constexpr std::size_t kBlockBytes = std::size_t{1} << 20;

    PcmBuffer() = default;
    PcmBuffer(const void* data, std::size_t bytes) { append(data, bytes); }

    void append(const void* data, std::size_t bytes);
    void append(std::span<const std::int16_t> samples) {
        append(samples.data(), samples.size_bytes());
    }
    /// Appends `bytes` zero bytes.
    void appendZeros(std::size_t bytes);
    /// Drops every block; views taken before keep theirs.
    void clear();

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    PcmView view() const;

private:
    std::byte* reserveTail(std::size_t& room);

    std::vector<std::shared_ptr<std::byte[]>> blocks_;
    std::size_t size_ = 0;
};

/// An immutable snapshot of a `PcmBuffer`'s bytes: a list of contiguous
/// segments, in order. Cheap to copy; holds the blocks alive.
class PcmView {
public:
    PcmView() = default;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    /// Calls `f(std::span<const std::byte>)` for each contiguous segment.
    template <typename F> void forEachSegment(F&& f) const {
        std::size_t left = size_;
        for (const auto& block : blocks_) {
            const std::size_t n = left < PcmBuffer::kBlockBytes ? left : PcmBuffer::kBlockBytes;
            if (n == 0)
                break;
            f(std::span<const std::byte>(block.get(), n));
            left -= n;
        }
    }

    /// Copies `bytes` bytes starting at `offset` into `out`; returns how many
    /// were available (fewer at the end of the view).
    std::size_t copyTo(std::size_t offset, void* out, std::size_t bytes) const;

    /// The whole view as one contiguous vector (tests and small inputs only).
    std::vector<std::byte> toBytes() const;

    /// A view of the first `bytes` bytes (clamped to the size).
    PcmView prefix(std::size_t bytes) const;

private:
    friend class PcmBuffer;
    std::vector<std::shared_ptr<const std::byte[]>> blocks_;
    std::size_t size_ = 0;
};

} // namespace murmelo
