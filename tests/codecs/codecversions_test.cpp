/*
 * Checks the list of codec libraries the program reports: LAME first, then FFmpeg, each with a
 * version.
 */
#include "codecs/codecversions.h"

#include <cctype>
#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/version.h>
#include <libavformat/version.h>
}

using namespace murmelo;

TEST(CodecVersions, NameTheLinkedLibrariesWithTheirLicences) {
    const auto libs = codecLibraries();
    // Fatal on a mismatch, because the checks below index both entries.
    ASSERT_EQ(libs.size(), 2u);

    EXPECT_EQ(libs[0].name, "LAME");
    ASSERT_FALSE(libs[0].version.empty());
    // The cast matters: isdigit is undefined for negative char values.
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(libs[0].version[0])));
    EXPECT_EQ(libs[0].label(), "LAME " + libs[0].version + "（LGPL 2.0+）");

    EXPECT_EQ(libs[1].name, "FFmpeg");
    EXPECT_FALSE(libs[1].version.empty());
    EXPECT_FALSE(libs[1].licence.empty());
    // The loaded libraries must share the major versions compiled against.
    EXPECT_NE(libs[1].detail.find("libavcodec " + std::to_string(LIBAVCODEC_VERSION_MAJOR) + "."),
              std::string::npos)
        << libs[1].detail;
    // The closing dot ends the number, so major 6 would not match "libavformat 61.".
    EXPECT_NE(libs[1].detail.find("libavformat " + std::to_string(LIBAVFORMAT_VERSION_MAJOR) + "."),
              std::string::npos)
        << libs[1].detail;
}
