/*
 * Stores bytes in a list of equal blocks and hands out snapshots that share them. Both append
 * functions loop over reserveTail, which finds the next free spot and adds a block when needed,
 * then advance size_ themselves. Appends write only from size_ onward, so they never touch bytes
 * an earlier view covers. A position maps to a block by division and to an offset within it by
 * remainder.
 */
#include "base/pcmbuffer.h"

#include <algorithm>
#include <cstring>

namespace murmelo {

std::byte* PcmBuffer::reserveTail(std::size_t& room) {
    const std::size_t used = size_ % kBlockBytes;
    // On a block boundary, the block for the next byte may not exist yet: size_ 0 with no blocks,
    // or 1048576 with one. reserveTail leaves size_ alone, so the caller must add what it wrote
    // before calling again.
    if (used == 0 && size_ / kBlockBytes == blocks_.size()) {
        // for_overwrite: blocks are written before they are read, and zeroing
        // a megabyte per block would double the cost of recording.
        blocks_.push_back(std::make_shared_for_overwrite<std::byte[]>(kBlockBytes));
    }
    room = kBlockBytes - used;
    return blocks_[size_ / kBlockBytes].get() + used;
}

void PcmBuffer::append(const void* data, std::size_t bytes) {
    auto* src = static_cast<const std::byte*>(data);
    while (bytes > 0) {
        std::size_t room = 0;
        std::byte* dst = reserveTail(room);
        const std::size_t n = std::min(room, bytes);
        std::memcpy(dst, src, n);
        src += n;
        bytes -= n;
        size_ += n;
    }
}

void PcmBuffer::appendZeros(std::size_t bytes) {
    while (bytes > 0) {
        std::size_t room = 0;
        std::byte* dst = reserveTail(room);
        const std::size_t n = std::min(room, bytes);
        std::memset(dst, 0, n);
        bytes -= n;
        size_ += n;
    }
}

void PcmBuffer::clear() {
    blocks_.clear();
    size_ = 0;
}

PcmView PcmBuffer::view() const {
    PcmView v;
    // Copies the shared pointers, not the audio, so the cost grows with the number of blocks.
    v.blocks_.assign(blocks_.begin(), blocks_.end());
    v.size_ = size_;
    return v;
}

std::size_t PcmView::copyTo(std::size_t offset, void* out, std::size_t bytes) const {
    // Also keeps size_ - offset below from wrapping around.
    if (offset >= size_)
        return 0;
    bytes = std::min(bytes, size_ - offset);
    auto* dst = static_cast<std::byte*>(out);
    std::size_t done = 0;
    while (done < bytes) {
        const std::size_t at = offset + done;
        const std::size_t inBlock = at % PcmBuffer::kBlockBytes;
        const std::size_t n = std::min(PcmBuffer::kBlockBytes - inBlock, bytes - done);
        std::memcpy(dst + done, blocks_[at / PcmBuffer::kBlockBytes].get() + inBlock, n);
        done += n;
    }
    return done;
}

std::vector<std::byte> PcmView::toBytes() const {
    std::vector<std::byte> out(size_);
    copyTo(0, out.data(), size_);
    return out;
}

PcmView PcmView::prefix(std::size_t bytes) const {
    PcmView v;
    v.size_ = std::min(bytes, size_);
    // Rounds up so a partly used block is kept: 1048577 bytes need 2 blocks, 0 bytes need none.
    const std::size_t nBlocks = (v.size_ + PcmBuffer::kBlockBytes - 1) / PcmBuffer::kBlockBytes;
    v.blocks_.assign(blocks_.begin(), blocks_.begin() + static_cast<std::ptrdiff_t>(nBlocks));
    return v;
}

} // namespace murmelo
