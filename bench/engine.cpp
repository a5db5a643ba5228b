// Speed of the engine's per-sample work against the plain memory operations
// of the same size: the intake conversion, the mixer, and writing a one-hour
// WAV file. Run: build/.../bench/bench_engine
#include "audio/sampleconvert.h"
#include "base/pcmbuffer.h"
#include "codecs/wav/wavwriter.h"
#include "journal/journalsource.h"
#include "save/miclayout.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <vector>

using namespace murmelo;

namespace {

constexpr std::size_t kChunkFrames = 960; // 20 ms at 48 kHz
// 3600 s × 48,000 frames × 4 bytes per stereo 16-bit frame gives 691,200,000 bytes.
constexpr std::size_t kHourBytes = 3600ull * 48000 * 4;

// The sine advances per sample, not per frame. In an interleaved chunk, left and right are
// therefore neighbouring points of one curve: frame 0 holds samples 0 and 1, frame 1 holds samples
// 2 and 3.
std::vector<float> tone(std::size_t samples) {
    std::vector<float> v(samples);
    for (std::size_t i = 0; i < samples; ++i)
        v[i] = 0.8f * float(std::sin(double(i) * 0.0314));
    return v;
}

// Builds the buffer from one repeated block. The byte pattern wraps at 256, and the seed shifts it
// so that two buffers of equal length still hold different data.
PcmBuffer bufferOf(std::size_t bytes, std::uint8_t seed) {
    PcmBuffer b;
    std::vector<std::uint8_t> block(PcmBuffer::kBlockBytes);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = std::uint8_t(i * 13 + seed);
    // The last append is trimmed to what is left, so the size ends exactly at the request even
    // when that is no multiple of the block. A request of zero appends nothing.
    while (b.size() < bytes)
        b.append(block.data(), std::min(block.size(), bytes - b.size()));
    return b;
}

void IntakeConvertInterleavedChunk(benchmark::State& state) {
    const auto in = tone(kChunkFrames * 2);
    // The size is in bytes: 1920 floats × 4 = 7680.
    const AudioBuffer buffers[] = {{in.data(), in.size() * 4}};
    AudioChunk chunk{48000, AudioChunk::kFlagIsFloat, 2, kChunkFrames, buffers};
    // Declared outside the loop so that its storage can be reused from one iteration to the next,
    // as it could be between chunks of one recording.
    std::vector<std::int16_t> out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sampleconvert::convertSystemChunk(chunk, 1.4, out));
        benchmark::ClobberMemory();
    }
    // Counts the float bytes read, 7680 per iteration. The planar and memcpy cases count the same
    // amount, so the three rates compare directly.
    state.SetBytesProcessed(std::int64_t(state.iterations() * in.size() * 4));
}
BENCHMARK(IntakeConvertInterleavedChunk);

void IntakeConvertPlanarChunk(benchmark::State& state) {
    const auto l = tone(kChunkFrames), r = tone(kChunkFrames);
    // Two planes of 960 floats, 3840 bytes each, carry the same number of samples as the single
    // interleaved buffer.
    const AudioBuffer buffers[] = {{l.data(), l.size() * 4}, {r.data(), r.size() * 4}};
    AudioChunk chunk{48000, AudioChunk::kFlagIsFloat | AudioChunk::kFlagNonInterleaved, 2,
                     kChunkFrames, buffers};
    std::vector<std::int16_t> out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sampleconvert::convertSystemChunk(chunk, 1.4, out));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * kChunkFrames * 8));
}
BENCHMARK(IntakeConvertPlanarChunk);

// The same bytes moved with memcpy: the floor for one pass over the chunk.
void IntakeMemcpyChunk(benchmark::State& state) {
    const auto in = tone(kChunkFrames * 2);
    // Sized before the loop, so no allocation is timed with the copy.
    std::vector<float> out(in.size());
    for (auto _ : state) {
        std::memcpy(out.data(), in.data(), in.size() * 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * in.size() * 4));
}
BENCHMARK(IntakeMemcpyChunk);

// Appending a chunk to a recording that is already long.
void IntakeAppendChunk(benchmark::State& state) {
    std::vector<std::int16_t> chunk(kChunkFrames * 2, 7);
    PcmBuffer pcm;
    for (auto _ : state) {
        pcm.append(chunk);
        // Caps memory at about 1 GiB. At 3840 bytes per append the limit is passed on append
        // 279,621, roughly 93 minutes of audio, and the clear is timed within that iteration.
        if (pcm.size() > (std::size_t{1} << 30))
            pcm.clear();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * chunk.size() * 2));
}
BENCHMARK(IntakeAppendChunk);

constexpr std::size_t kMixBytes = 10ull * 60 * 48000 * 4; // ten minutes

// The mixer read as a save reads it, one second at a time.
void MixTenMinutes(benchmark::State& state) {
    // The second buffer is 4800 bytes shorter, which is 25 ms at 192,000 bytes per second, the
    // same duration the pad callback below is given.
    const PcmBuffer sys = bufferOf(kMixBytes, 1), mic = bufferOf(kMixBytes - 4800, 2);
    const MemorySource s(sys.view(), 4), m(mic.view(), 4);
    const MixedSource mixed(
        s, m, [] { return miclayout::padBytes(0.025, 48000, 2); }, false);
    std::vector<std::byte> block(48000 * 4);
    for (auto _ : state) {
        const std::uint64_t total = mixed.available(true);
        // The read length is cut to what remains, so a total that is no multiple of one second
        // ends in a shorter read instead of running past the end.
        for (std::uint64_t at = 0; at < total; at += block.size())
            if (!mixed.read(at, block.data(),
                            std::size_t(std::min<std::uint64_t>(block.size(), total - at))))
                state.SkipWithError("read failed");
        benchmark::DoNotOptimize(block.data());
    }
    // Counts one stream's length, not the sum of both inputs, to match the memcpy case below.
    state.SetBytesProcessed(std::int64_t(state.iterations() * kMixBytes));
}
BENCHMARK(MixTenMinutes)->Unit(benchmark::kMillisecond)->Iterations(5);

void MemcpyTenMinutes(benchmark::State& state) {
    std::vector<std::uint8_t> a(kMixBytes, 1);
    for (auto _ : state) {
        // Created anew in each iteration, so the time covers the allocation and zero fill as well
        // as the copy.
        std::vector<std::uint8_t> b(kMixBytes);
        std::memcpy(b.data(), a.data(), kMixBytes);
        benchmark::DoNotOptimize(b.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * kMixBytes));
}
BENCHMARK(MemcpyTenMinutes)->Unit(benchmark::kMillisecond)->Iterations(5);

std::filesystem::path benchFile(const char* name) {
    return std::filesystem::temp_directory_path() / name;
}

void WriteWavOneHour(benchmark::State& state) {
    const PcmBuffer pcm = bufferOf(kHourBytes, 3);
    const auto file = benchFile("murmelo-bench.wav");
    for (auto _ : state) {
        if (!writeWAV(pcm.view(), 48000, 2, file))
            state.SkipWithError("write failed");
    }
    // Each iteration writes to the same path, and the file is deleted only after the loop, so the
    // deletion is not timed.
    std::filesystem::remove(file);
    state.SetBytesProcessed(std::int64_t(state.iterations() * kHourBytes));
}
BENCHMARK(WriteWavOneHour)->Unit(benchmark::kMillisecond)->Iterations(3);

// One write() of the same bytes from one contiguous buffer.
void PlainWriteOneHour(benchmark::State& state) {
    // The extra 44 bytes are the size of a plain PCM WAV header.
    std::vector<std::uint8_t> bytes(kHourBytes + 44, 3);
    const auto file = benchFile("murmelo-bench.raw");
    for (auto _ : state) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::size_t done = 0;
        // write() may accept fewer bytes than asked, so the loop goes on from the count done so
        // far.
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                break;
            done += std::size_t(n);
        }
        ::close(fd);
    }
    std::filesystem::remove(file);
    state.SetBytesProcessed(std::int64_t(state.iterations() * kHourBytes));
}
BENCHMARK(PlainWriteOneHour)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
