/*
 * Compares PcmBuffer and its views byte for byte with plain vectors built from the same input. One
 * test covers appending and copying across blocks, the other the independence of a view from its
 * buffer.
 */
#include "base/pcmbuffer.h"

#include <gtest/gtest.h>
#include <numeric>

using murmelo::PcmBuffer;

namespace {

// 131 is odd, so all 256 byte values pass before the sequence repeats, and a shift by less than
// 256 bytes shows. Seed 1 gives 1, 132, 7.
std::vector<std::byte> pattern(std::size_t n, int seed) {
    std::vector<std::byte> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = std::byte((i * 131 + seed) & 0xFF);
    return v;
}

} // namespace

TEST(PcmBuffer, AppendsAcrossBlocksWithoutLosingOrReorderingBytes) {
    PcmBuffer buf;
    std::vector<std::byte> expected;
    // Odd-sized pieces so appends straddle block boundaries at every offset.
    for (std::size_t piece : {7u, 1000003u, 3u, 2097152u, 12345u}) {
        auto p = pattern(piece, int(expected.size()));
        buf.append(p.data(), p.size());
        expected.insert(expected.end(), p.begin(), p.end());
    }
    buf.appendZeros(5);
    expected.insert(expected.end(), 5, std::byte{0});
    ASSERT_EQ(buf.size(), expected.size());
    EXPECT_EQ(buf.view().toBytes(), expected);

    std::vector<std::byte> middle(PcmBuffer::kBlockBytes);
    // One block's length from just past the middle of the first block, so the copy has to cross
    // into the second.
    const std::size_t at = PcmBuffer::kBlockBytes / 2 + 1;
    ASSERT_EQ(buf.view().copyTo(at, middle.data(), middle.size()), middle.size());
    EXPECT_TRUE(std::equal(middle.begin(), middle.end(), expected.begin() + at));
}

TEST(PcmBuffer, ViewIsASnapshotThatLaterAppendsAndClearDoNotChange) {
    PcmBuffer buf;
    auto first = pattern(PcmBuffer::kBlockBytes + 10, 1);
    buf.append(first.data(), first.size());
    const auto view = buf.view();

    auto more = pattern(500, 2);
    buf.append(more.data(), more.size()); // fills the block the view shares
    EXPECT_EQ(view.size(), first.size());
    EXPECT_EQ(view.toBytes(), first);

    buf.clear();
    EXPECT_TRUE(buf.empty());
    EXPECT_EQ(view.toBytes(), first);
    EXPECT_EQ(view.prefix(9).toBytes(), std::vector<std::byte>(first.begin(), first.begin() + 9));
    // A prefix longer than the view is cut to the view's size.
    EXPECT_EQ(view.prefix(first.size() + 100).size(), first.size());
}
