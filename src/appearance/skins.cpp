/*
 * Builds one fixed table of skins and looks entries up in it. catalogue() creates the rows, all()
 * keeps the single copy in a static, and skin() scans that copy from the front. Both public
 * functions return references into the static vector, so callers can hold them without copying.
 * The first row doubles as the fallback for an unknown id, so the table must not be empty and its
 * order matters.
 */
#include "appearance/skins.h"

#include <QtGlobal>

namespace murmelo {

namespace {

// Opacity runs from 0 to 1, so 0.30f lets 70 % of what lies beneath show through.
QColor black(float opacity) {
    return QColor::fromRgbF(0.0f, 0.0f, 0.0f, opacity);
}

QColor white(float opacity) {
    return QColor::fromRgbF(1.0f, 1.0f, 1.0f, opacity);
}

// Rows are filled by position, so two neighbouring colours swapped by mistake would still compile
// and just look wrong. QT_TRANSLATE_NOOP only marks the name for extraction and leaves the source
// text in place; translating it takes a later lookup with the context "Skins".
std::vector<Skin> catalogue() {
    using T = TextureKind;
    // Dark skins: translucent black panels with a faint white outline; the
    // light ones (soda, pop, paper) the other way round, with dark text.
    return {
        {"forest", QT_TRANSLATE_NOOP("Skins", "墨绿"), hexColor(0x18251C), hexColor(0x0B120E),
         black(0.30f), white(0.05f), hexColor(0xC4D0C6), hexColor(0x7C8C80), hexColor(0xA8433A),
         false, T::none},
        {"midnight", QT_TRANSLATE_NOOP("Skins", "午夜"), hexColor(0x17171B), hexColor(0x0D0D10),
         black(0.34f), white(0.05f), hexColor(0xC4C6CE), hexColor(0x80828A), hexColor(0xAE3430),
         false, T::none},
        {"graphite", QT_TRANSLATE_NOOP("Skins", "石墨"), hexColor(0x2A2A2E), hexColor(0x16161A),
         black(0.26f), white(0.07f), hexColor(0xD2D3D8), hexColor(0x8E9098), hexColor(0xB03B36),
         false, T::none},
        {"ocean", QT_TRANSLATE_NOOP("Skins", "深海"), hexColor(0x14232F), hexColor(0x0A1218),
         black(0.30f), white(0.05f), hexColor(0xC2CDD6), hexColor(0x7A8A96), hexColor(0xB24A3C),
         false, T::none},
        {"linen", QT_TRANSLATE_NOOP("Skins", "亚麻"), hexColor(0x23201C), hexColor(0x141210),
         black(0.28f), white(0.06f), hexColor(0xD6D0C4), hexColor(0x8A847A), hexColor(0xA8433A),
         false, T::linen},
        {"brushed", QT_TRANSLATE_NOOP("Skins", "拉丝"), hexColor(0x2E2F33), hexColor(0x17181B),
         black(0.26f), white(0.08f), hexColor(0xD6D7DC), hexColor(0x8E9098), hexColor(0xB03B36),
         false, T::brushed},
        {"scan", QT_TRANSLATE_NOOP("Skins", "扫描"), hexColor(0x101C22), hexColor(0x070F13),
         black(0.30f), white(0.05f), hexColor(0xC0CFD6), hexColor(0x74868E), hexColor(0xB2543F),
         false, T::scanlines},
        {"grain", QT_TRANSLATE_NOOP("Skins", "颗粒"), hexColor(0x1B1B1E), hexColor(0x0B0B0D),
         black(0.34f), white(0.05f), hexColor(0xC8C9CE), hexColor(0x84868C), hexColor(0xAE3A34),
         false, T::grain},
        {"soda", QT_TRANSLATE_NOOP("Skins", "汽水"), hexColor(0x8FE8DA), hexColor(0x49B6D8),
         white(0.72f), black(0.06f), hexColor(0x0F3B40), hexColor(0x2F6B70), hexColor(0xE4572E),
         true, T::bubbles},
        {"pop", QT_TRANSLATE_NOOP("Skins", "波普"), hexColor(0xFFF4DA), hexColor(0xFFD2A6),
         white(0.80f), black(0.07f), hexColor(0x3A2A16), hexColor(0x7A6244), hexColor(0xD6452C),
         true, T::dots},
        {"star", QT_TRANSLATE_NOOP("Skins", "星光"), hexColor(0x2B1F4E), hexColor(0x110B22),
         black(0.34f), white(0.07f), hexColor(0xE4DEF6), hexColor(0x9A91B8), hexColor(0xC2543F),
         false, T::stars},
        {"paper", QT_TRANSLATE_NOOP("Skins", "暖纸"), hexColor(0xF3F0E9), hexColor(0xE2DDD2),
         white(0.55f), black(0.06f), hexColor(0x2C2C30), hexColor(0x6C6C72), hexColor(0xB03A34),
         true, T::none},
    };
}

} // namespace

const std::vector<Skin>& Skins::all() {
    // A function-local static is initialised once even when several threads arrive together; the
    // others wait until it is ready.
    static const std::vector<Skin> skins = catalogue();
    return skins;
}

const Skin& Skins::skin(QStringView id) {
    const std::vector<Skin>& skins = all();
    for (const Skin& s : skins)
        if (s.id == id)
            return s;
    // Reached when no id matched: "Ocean" differs from "ocean", so it yields the forest row, as
    // does an empty id.
    return skins.front();
}

} // namespace murmelo
