/*
 * Fills a recording request in one call; the scope is not set here, so it stays at the default of
 * RecordingRequest.
 */
#pragma once

#include "recording/recordingrequest.h"

#include <QString>
#include <filesystem>
#include <optional>

namespace murmelo::test {

/// A whole-system recording into `folder`.
inline RecordingRequest request(const std::filesystem::path& folder, OutputFormat format,
                                MicMode mic = MicMode::off, std::optional<QString> micDevice = {},
                                bool muteSpeaker = false) {
    RecordingRequest r;
    // fromStdString reads the bytes as UTF-8.
    r.folder = QString::fromStdString(folder.string());
    r.format = format;
    r.mic = mic;
    r.micDevice = std::move(micDevice);
    r.muteSpeaker = muteSpeaker;
    return r;
}

} // namespace murmelo::test
