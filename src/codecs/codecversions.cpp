/*
 * Queries LAME and FFmpeg through their own version functions and turns the raw answers into
 * display records, which `label()` joins into one line on demand. Nothing is cached, so each call
 * asks the libraries again.
 */
#include "codecs/codecversions.h"

#include "base/uitext.h"

#include <array>
#include <lame/lame.h>
#include <string_view>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

namespace murmelo {
namespace {

// Unpacks FFmpeg's packed version integer, major above bit 16, then one byte each for minor and
// micro: 0x3C1F66 gives "60.31.102".
std::string dotted(unsigned v) {
    return std::to_string(v >> 16) + "." + std::to_string((v >> 8) & 0xFF) + "." +
           std::to_string(v & 0xFF);
}

// FFmpeg reports its licence in words; the about sheet uses the short names.
std::string shortLicence(std::string_view words) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> known{{
        {"GPL version 2 or later", "GPL 2.0+"},
        {"GPL version 3 or later", "GPL 3.0+"},
        {"LGPL version 2.1 or later", "LGPL 2.1+"},
        {"LGPL version 3 or later", "LGPL 3.0+"},
    }};
    for (const auto& [from, to] : known) {
        // Whole-string comparison, so "LGPL version 3 or later" cannot match the GPL entry it
        // contains.
        if (words == from)
            return std::string(to);
    }
    // Unlisted wording passes through unchanged, including the empty string.
    return std::string(words);
}

} // namespace

std::string LibraryVersion::label() const {
    return uitext::format(MURMELO_TR("Codecs", "%1 %2（%3）"), {name, version, licence});
}

LibraryVersion lameVersion() {
    const char* v = get_lame_version();
    // LAME carries no licence query; it is distributed under the LGPL,
    // version 2 or later.
    return {"LAME", v ? v : "", "LGPL 2.0+", {}};
}

LibraryVersion ffmpegVersion() {
    const char* suite = av_version_info();
    const char* licence = avcodec_license();
    // Without a suite version, libavcodec's number stands in, since building a `std::string` from
    // null is undefined.
    return {
        "FFmpeg", suite ? suite : dotted(avcodec_version()), shortLicence(licence ? licence : ""),
        "libavcodec " + dotted(avcodec_version()) + ", libavformat " + dotted(avformat_version())};
}

std::vector<LibraryVersion> codecLibraries() {
    return {lameVersion(), ffmpegVersion()};
}

} // namespace murmelo
