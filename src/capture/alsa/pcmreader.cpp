#include "capture/alsa/pcmreader.h"

#include "capture/capturebackend.h"

#include <alsa/asoundlib.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace murmelo::alsa {
namespace {

constexpr snd_pcm_uframes_t kMaxChunkFrames = 4096;
constexpr snd_pcm_uframes_t kPeriodFrames = 1024;
constexpr snd_pcm_uframes_t kBufferFrames = 8192;
constexpr unsigned kPreferredRate = 48000;
constexpr unsigned kPreferredChannels = 2;

struct HwParamsFree {
    void operator()(snd_pcm_hw_params_t* p) const { snd_pcm_hw_params_free(p); }
};
struct SwParamsFree {
    void operator()(snd_pcm_sw_params_t* p) const { snd_pcm_sw_params_free(p); }
};

// alsa-lib prints its own diagnostics to stderr ("Unknown PCM ..."); every
// failure reaches the user through the errors returned here instead.
void quiet(const char*, int, const char*, int, const char*, ...) {}

PcmError deviceError(const std::string& device, int err) {
    const PcmFailure kind =
        (err == -ENOENT || err == -ENODEV) ? PcmFailure::noDevice : PcmFailure::device;
    return PcmError{kind, err, device + ": " + snd_strerror(err)};
}

PcmError noChannels(const std::string& device, int err) {
    return PcmError{PcmFailure::noChannels, err, device + ": " + snd_strerror(err)};
}

} // namespace

void PcmReader::PcmCloser::operator()(snd_pcm_t* pcm) const {
    snd_pcm_close(pcm);
}

PcmReader::PcmReader(std::string device, Output output)
    : device_(std::move(device))
    , output_(output)
    , wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

PcmReader::~PcmReader() {
    stop();
    if (wakeFd_ >= 0)
        close(wakeFd_);
}

std::expected<void, PcmError> PcmReader::open() {
    static std::once_flag silenced;
    std::call_once(silenced, [] { snd_lib_error_set_handler(&quiet); });
    snd_pcm_t* raw = nullptr;
    // Non-blocking: a busy device answers at once instead of holding the
    // caller, and the capture thread waits in poll() where a stop can wake it.
    int err = snd_pcm_open(&raw, device_.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
    if (err < 0)
        return std::unexpected(deviceError(device_, err));
    PcmHandle pcm(raw);

    snd_pcm_hw_params_t* hwRaw = nullptr;
    if ((err = snd_pcm_hw_params_malloc(&hwRaw)) < 0)
        return std::unexpected(deviceError(device_, err));
    std::unique_ptr<snd_pcm_hw_params_t, HwParamsFree> hw(hwRaw);
    if ((err = snd_pcm_hw_params_any(pcm.get(), hw.get())) < 0)
        return std::unexpected(noChannels(device_, err));
    if ((err = snd_pcm_hw_params_set_access(pcm.get(), hw.get(), SND_PCM_ACCESS_RW_INTERLEAVED)) <
        0)
        return std::unexpected(noChannels(device_, err));

    unsigned maxChannels = 0;
    if (snd_pcm_hw_params_get_channels_max(hw.get(), &maxChannels) < 0 || maxChannels == 0)
        return std::unexpected(noChannels(device_, -EINVAL));

    snd_pcm_format_t format = SND_PCM_FORMAT_UNKNOWN;
    if (output_ == Output::int16Stereo48k) {
        format = SND_PCM_FORMAT_S16_LE;
        if (snd_pcm_hw_params_set_format(pcm.get(), hw.get(), format) < 0)
            return std::unexpected(noChannels(device_, -EINVAL));
        if ((err = snd_pcm_hw_params_set_channels(pcm.get(), hw.get(), kPreferredChannels)) < 0)
            return std::unexpected(noChannels(device_, err));
        snd_pcm_hw_params_set_rate_resample(pcm.get(), hw.get(), 1);
        if ((err = snd_pcm_hw_params_set_rate(pcm.get(), hw.get(), kPreferredRate, 0)) < 0)
            return std::unexpected(deviceError(device_, err));
    } else {
        // Float first: no conversion pass. The loopback card fixes the format
        // to the one its playback side was opened with, so take what it has.
        for (snd_pcm_format_t f :
             {SND_PCM_FORMAT_FLOAT_LE, SND_PCM_FORMAT_S16_LE, SND_PCM_FORMAT_S32_LE}) {
            if (snd_pcm_hw_params_test_format(pcm.get(), hw.get(), f) == 0) {
                format = f;
                break;
            }
        }
        if (format == SND_PCM_FORMAT_UNKNOWN ||
            snd_pcm_hw_params_set_format(pcm.get(), hw.get(), format) < 0)
            return std::unexpected(noChannels(device_, -EINVAL));
        unsigned channels = kPreferredChannels;
        if ((err = snd_pcm_hw_params_set_channels_near(pcm.get(), hw.get(), &channels)) < 0)
            return std::unexpected(noChannels(device_, err));
        // The device's own rate when it has one: resampling here would only
        // cost quality; the engine records at whatever rate the chunks carry.
        snd_pcm_hw_params_set_rate_resample(pcm.get(), hw.get(), 0);
        unsigned rate = kPreferredRate;
        if ((err = snd_pcm_hw_params_set_rate_near(pcm.get(), hw.get(), &rate, nullptr)) < 0)
            return std::unexpected(deviceError(device_, err));
    }
    snd_pcm_uframes_t period = kPeriodFrames;
    snd_pcm_hw_params_set_period_size_near(pcm.get(), hw.get(), &period, nullptr);
    snd_pcm_uframes_t buffer = kBufferFrames;
    snd_pcm_hw_params_set_buffer_size_near(pcm.get(), hw.get(), &buffer);
    if ((err = snd_pcm_hw_params(pcm.get(), hw.get())) < 0)
        return std::unexpected(deviceError(device_, err));

    unsigned channels = 0;
    unsigned rate = 0;
    snd_pcm_hw_params_get_channels(hw.get(), &channels);
    snd_pcm_hw_params_get_rate(hw.get(), &rate, nullptr);
    snd_pcm_hw_params_get_buffer_size(hw.get(), &buffer);
    snd_pcm_hw_params_get_period_size(hw.get(), &period, nullptr);
    if (channels == 0 || rate == 0)
        return std::unexpected(noChannels(device_, -EINVAL));

    snd_pcm_sw_params_t* swRaw = nullptr;
    if ((err = snd_pcm_sw_params_malloc(&swRaw)) < 0)
        return std::unexpected(deviceError(device_, err));
    std::unique_ptr<snd_pcm_sw_params_t, SwParamsFree> sw(swRaw);
    snd_pcm_sw_params_current(pcm.get(), sw.get());
    snd_pcm_sw_params_set_avail_min(pcm.get(), sw.get(), period);
    snd_pcm_sw_params_set_start_threshold(pcm.get(), sw.get(), 1);
    if ((err = snd_pcm_sw_params(pcm.get(), sw.get())) < 0)
        return std::unexpected(deviceError(device_, err));

    pcm_ = std::move(pcm);
    deviceFormat_ = format;
    rate_ = rate;
    channels_ = channels;
    bufferFrames_ = static_cast<std::uint32_t>(buffer);
    return {};
}

std::expected<void, PcmError> PcmReader::start(CaptureCallbacks callbacks) {
    stop();
    if (wakeFd_ < 0)
        return std::unexpected(PcmError{PcmFailure::device, -EMFILE, device_ + ": eventfd"});
    if (failed_.exchange(false))
        pcm_.reset(); // a device that failed while running is opened afresh
    if (!pcm_) {
        if (auto opened = open(); !opened)
            return opened;
    }
    int err = snd_pcm_prepare(pcm_.get());
    if (err >= 0)
        err = snd_pcm_start(pcm_.get());
    if (err < 0) {
        pcm_.reset();
        return std::unexpected(deviceError(device_, err));
    }
    // Real time is counted from the device's start, not the thread's, so a
    // thread that starts late does not make a clocked device look unclocked.
    const auto startedAt = std::chrono::steady_clock::now();
    thread_ = std::thread([this, startedAt, callbacks = std::move(callbacks)]() mutable {
        run(std::move(callbacks), startedAt);
    });
    return {};
}

void PcmReader::stop() {
    if (!thread_.joinable())
        return;
    const std::uint64_t one = 1;
    if (write(wakeFd_, &one, sizeof one) < 0) {
        // An eventfd write fails only when its counter is full, which means a
        // wake-up is pending already.
    }
    thread_.join();
    std::uint64_t drained = 0;
    if (read(wakeFd_, &drained, sizeof drained) < 0) {
        // Nothing pending: the thread ended by itself.
    }
    if (pcm_)
        snd_pcm_drop(pcm_.get());
}

bool PcmReader::waitForWake(int ms) {
    pollfd fd{wakeFd_, POLLIN, 0};
    return poll(&fd, 1, ms) > 0 && (fd.revents & POLLIN) != 0;
}

void PcmReader::run(CaptureCallbacks callbacks, std::chrono::steady_clock::time_point began) {
    snd_pcm_t* pcm = pcm_.get();
    const auto format = static_cast<snd_pcm_format_t>(deviceFormat_);
    const std::uint32_t channels = channels_;
    const double rate = rate_;
    const std::size_t frameBytes =
        std::size_t(snd_pcm_format_physical_width(format) / 8) * channels;

    const int count = snd_pcm_poll_descriptors_count(pcm);
    std::vector<pollfd> fds(std::size_t(count > 0 ? count : 0) + 1);
    fds[0] = pollfd{wakeFd_, POLLIN, 0};
    if (count > 0)
        snd_pcm_poll_descriptors(pcm, fds.data() + 1, unsigned(count));

    std::vector<std::uint8_t> raw(kMaxChunkFrames * frameBytes);
    std::vector<float> converted;

    using Clock = std::chrono::steady_clock;
    std::int64_t delivered = 0;
    bool unclocked = false;
    // More than this ahead of real time cannot come from a device with a clock:
    // at most its whole buffer was waiting when a read came. Judged only in
    // the first seconds, where a device without a clock shows at once, and
    // before a clocked device's drift against the system clock could add up.
    const double allowance = double(bufferFrames_) + rate / 20;
    constexpr double kJudgedSeconds = 2.0;

    const auto failWith = [&](int err) {
        failed_ = true;
        if (callbacks.onStoppedWithError)
            callbacks.onStoppedWithError(Error{std::string(captureerror::kAlsaDomain), err,
                                               device_ + ": " + std::string(snd_strerror(err))});
    };

    for (;;) {
        for (auto& fd : fds)
            fd.revents = 0;
        const int ready = poll(fds.data(), nfds_t(fds.size()), 500);
        if (ready < 0 && errno != EINTR) {
            failWith(-errno);
            return;
        }
        if (fds[0].revents & POLLIN)
            return;
        if (ready < 0)
            continue;
        if (ready > 0 && count > 0) {
            // Lets plugins that signal through a pipe of their own clear it.
            unsigned short revents = 0;
            snd_pcm_poll_descriptors_revents(pcm, fds.data() + 1, unsigned(count), &revents);
        }
        // Whatever woke the poll (or its timeout), the read says what the
        // device is doing: the events ALSA demangles can be empty for a device
        // that failed (a plugin over a server that died), and such a device
        // may never wake the poll again, yet reports its failure when read.
        snd_pcm_sframes_t frames = snd_pcm_readi(pcm, raw.data(), kMaxChunkFrames);
        if (frames == -EAGAIN || frames == 0) {
            // Nothing there yet; a short wait keeps a device that keeps
            // signalling without data from spinning this thread.
            if (waitForWake(2))
                return;
            continue;
        }
        if (frames < 0) {
            // An overrun (the thread was held up) loses a moment of audio but
            // not the recording; anything else ends the capture.
            const int err = static_cast<int>(frames);
            if (snd_pcm_recover(pcm, err, 1) == 0 && snd_pcm_start(pcm) >= 0)
                continue;
            failWith(err);
            return;
        }

        AudioBuffer buffer;
        AudioChunk chunk;
        chunk.sampleRate = rate;
        chunk.channels = channels;
        chunk.frameCount = frames;
        const std::size_t samples = std::size_t(frames) * channels;
        if (output_ == Output::int16Stereo48k) {
            buffer = AudioBuffer{raw.data(), samples * sizeof(std::int16_t)};
        } else {
            chunk.formatFlags = AudioChunk::kFlagIsFloat;
            if (format == SND_PCM_FORMAT_FLOAT_LE) {
                buffer = AudioBuffer{raw.data(), samples * sizeof(float)};
            } else {
                converted.resize(samples);
                if (format == SND_PCM_FORMAT_S16_LE) {
                    const auto* in = reinterpret_cast<const std::int16_t*>(raw.data());
                    for (std::size_t i = 0; i < samples; ++i)
                        converted[i] = float(in[i]) / 32768.0f;
                } else {
                    const auto* in = reinterpret_cast<const std::int32_t*>(raw.data());
                    for (std::size_t i = 0; i < samples; ++i)
                        converted[i] = float(double(in[i]) / 2147483648.0);
                }
                buffer = AudioBuffer{converted.data(), samples * sizeof(float)};
            }
        }
        chunk.buffers = std::span<const AudioBuffer>(&buffer, 1);
        if (callbacks.onChunk)
            callbacks.onChunk(chunk);

        delivered += frames;
        const double elapsed = std::chrono::duration<double>(Clock::now() - began).count();
        const bool early = elapsed < kJudgedSeconds;
        if (!unclocked && early && double(delivered) > elapsed * rate + allowance)
            unclocked = true;
        if (unclocked) {
            const double ahead = double(delivered) / rate - elapsed;
            if (ahead > 0.001 && waitForWake(int(ahead * 1000.0)))
                return;
        }
    }
}

} // namespace murmelo::alsa
