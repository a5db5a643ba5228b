/*
 * Pins the built-in skins to a second, hand-written table, so that a changed colour, name or
 * position in the catalogue fails here until both agree. The further tests cover lookup by id with
 * its fallback, comparison of skins, and the conversion from 0xRRGGBB numbers that the table
 * itself relies on.
 */
#include "appearance/skins.h"

#include <gtest/gtest.h>

using namespace murmelo;

namespace {

// One expected skin in compact form. Colours are 0xRRGGBB, while fill and stroke are opacities
// from 0 to 1 for a panel that is pure black or pure white.
struct Row {
    const char* id;
    const char* name;
    std::uint32_t bgTop, bgBottom;
    bool darkPanel; // black panel with white outline, else the reverse
    float fill, stroke;
    std::uint32_t textPrimary, textSecondary, accent;
    bool isLight;
    TextureKind texture;
};

using T = TextureKind;
// The order counts: rows are compared by index, and the first one is also the fallback of the
// lookup.
const Row catalogue[] = {
    {"forest", "墨绿", 0x18251C, 0x0B120E, true, 0.30f, 0.05f, 0xC4D0C6, 0x7C8C80, 0xA8433A, false,
     T::none},
    {"midnight", "午夜", 0x17171B, 0x0D0D10, true, 0.34f, 0.05f, 0xC4C6CE, 0x80828A, 0xAE3430,
     false, T::none},
    {"graphite", "石墨", 0x2A2A2E, 0x16161A, true, 0.26f, 0.07f, 0xD2D3D8, 0x8E9098, 0xB03B36,
     false, T::none},
    {"ocean", "深海", 0x14232F, 0x0A1218, true, 0.30f, 0.05f, 0xC2CDD6, 0x7A8A96, 0xB24A3C, false,
     T::none},
    {"linen", "亚麻", 0x23201C, 0x141210, true, 0.28f, 0.06f, 0xD6D0C4, 0x8A847A, 0xA8433A, false,
     T::linen},
    {"brushed", "拉丝", 0x2E2F33, 0x17181B, true, 0.26f, 0.08f, 0xD6D7DC, 0x8E9098, 0xB03B36, false,
     T::brushed},
    {"scan", "扫描", 0x101C22, 0x070F13, true, 0.30f, 0.05f, 0xC0CFD6, 0x74868E, 0xB2543F, false,
     T::scanlines},
    {"grain", "颗粒", 0x1B1B1E, 0x0B0B0D, true, 0.34f, 0.05f, 0xC8C9CE, 0x84868C, 0xAE3A34, false,
     T::grain},
    {"soda", "汽水", 0x8FE8DA, 0x49B6D8, false, 0.72f, 0.06f, 0x0F3B40, 0x2F6B70, 0xE4572E, true,
     T::bubbles},
    {"pop", "波普", 0xFFF4DA, 0xFFD2A6, false, 0.80f, 0.07f, 0x3A2A16, 0x7A6244, 0xD6452C, true,
     T::dots},
    {"star", "星光", 0x2B1F4E, 0x110B22, true, 0.34f, 0.07f, 0xE4DEF6, 0x9A91B8, 0xC2543F, false,
     T::stars},
    {"paper", "暖纸", 0xF3F0E9, 0xE2DDD2, false, 0.55f, 0.06f, 0x2C2C30, 0x6C6C72, 0xB03A34, true,
     T::none},
};

QColor grey(float level, float opacity) {
    return QColor::fromRgbF(level, level, level, opacity);
}

TEST(Skins, CatalogueHoldsTheTwelveSkinsInOrder) {
    const auto& all = Skins::all();
    // This has to be an ASSERT, as the loop uses the same index for both tables and a longer
    // catalogue would read past the rows.
    ASSERT_EQ(all.size(), std::size(catalogue));
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Row& r = catalogue[i];
        const Skin& s = all[i];
        SCOPED_TRACE(r.id);
        EXPECT_EQ(s.id, QString::fromUtf8(r.id));
        EXPECT_EQ(s.name, QString::fromUtf8(r.name));
        EXPECT_EQ(s.bgTop, hexColor(r.bgTop));
        EXPECT_EQ(s.bgBottom, hexColor(r.bgBottom));
        // For forest this expects black at 0.30 as the fill and white at 0.05 as the outline; soda
        // swaps the two, with white at 0.72 and black at 0.06.
        EXPECT_EQ(s.cardFill, grey(r.darkPanel ? 0.0f : 1.0f, r.fill));
        EXPECT_EQ(s.cardStroke, grey(r.darkPanel ? 1.0f : 0.0f, r.stroke));
        EXPECT_EQ(s.textPrimary, hexColor(r.textPrimary));
        EXPECT_EQ(s.textSecondary, hexColor(r.textSecondary));
        EXPECT_EQ(s.accent, hexColor(r.accent));
        EXPECT_EQ(s.isLight, r.isLight);
        EXPECT_EQ(s.texture, r.texture);
        // Light skins, and only they, have light panels.
        EXPECT_EQ(s.isLight, !r.darkPanel);
    }
    // The same list comes back on a second call, not a fresh copy.
    EXPECT_EQ(&Skins::all(), &all);
}

// Ids are neither trimmed nor case-folded, and a longer word that starts with an id does not match
// it.
TEST(Skins, LookupIsExactAndFallsBackToForest) {
    const struct {
        const char* id;
        const char* expected;
    } cases[] = {
        {"forest", "forest"},  {"pop", "pop"},     {"paper", "paper"},      {"scan", "scan"},
        {"star", "star"},      {"", "forest"},     {"Pop", "forest"},       {"SCAN", "forest"},
        {" pop", "forest"},    {"pop ", "forest"}, {"scanlines", "forest"}, {"stars", "forest"},
        {"unknown", "forest"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(Skins::skin(QString::fromUtf8(c.id)).id, QString::fromUtf8(c.expected));
    }
    // Comparing addresses shows that the fallback is the catalogue's own first entry, not a copy
    // of it.
    EXPECT_EQ(&Skins::skin(u"nope"), &Skins::all().front());
    // The stored id is not the texture's name.
    EXPECT_EQ(Skins::skin(u"scan").texture, TextureKind::scanlines);
    EXPECT_EQ(Skins::skin(u"star").texture, TextureKind::stars);
}

// The copy is reset before the next change, so one differing field at a time has to break
// equality. The accent moves by a single step of blue, 0x3C to 0x3D, and the name gains just a
// trailing space.
TEST(Skins, EqualityComparesEveryField) {
    const Skin base = Skins::skin(u"ocean");
    EXPECT_EQ(base, Skins::skin(u"ocean"));
    Skin other = base;
    other.texture = TextureKind::grain;
    EXPECT_NE(base, other);
    other = base;
    other.isLight = true;
    EXPECT_NE(base, other);
    other = base;
    other.accent = hexColor(0xB24A3D);
    EXPECT_NE(base, other);
    other = base;
    other.name = QStringLiteral("深海 ");
    EXPECT_NE(base, other);
}

// The top byte is not an alpha: 0x123456 has 0 there and is still opaque. Values from 0x80 up also
// set the highest bit of the number, which must not spill into red.
TEST(HexColor, SplitsChannelsAndIgnoresTheTopByte) {
    const QColor c = hexColor(0x123456);
    EXPECT_EQ(c.red(), 0x12);
    EXPECT_EQ(c.green(), 0x34);
    EXPECT_EQ(c.blue(), 0x56);
    EXPECT_EQ(c.alpha(), 255);
    for (std::uint32_t top : {0x01u, 0x7Fu, 0x80u, 0xFFu})
        EXPECT_EQ(hexColor((top << 24) | 0x18251C), hexColor(0x18251C)) << top;
    EXPECT_EQ(hexColor(0xFF000000), QColor(0, 0, 0));
    EXPECT_EQ(hexColor(0xFFFFFFFF), QColor(255, 255, 255));
}

} // namespace
