#pragma once

#include <string>
#include <vector>

namespace murmelo {

/// A library the codecs link, as loaded at run time (not as compiled against).
struct LibraryVersion {
    std::string name;
    std::string version;
    /// Short licence name, e.g. "LGPL 2.0+".
    std::string licence;
    /// The component libraries and their versions, when the version above
    /// names a suite (FFmpeg); empty otherwise.
    std::string detail;

    /// "name version（licence）", the form the about sheet lists.
    std::string label() const;
};

/// LAME, from `get_lame_version()`.
LibraryVersion lameVersion();

/// FFmpeg: the suite's version, libavcodec's and libavformat's versions and
/// the licence libavcodec reports for this build.
LibraryVersion ffmpegVersion();

/// Every library the codecs link: LAME, then FFmpeg. Cheap; any thread.
std::vector<LibraryVersion> codecLibraries();

} // namespace murmelo
