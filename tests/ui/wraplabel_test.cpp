#include "ui/widgets/wraplabel.h"

#include <gtest/gtest.h>

using murmelo::ui::WrapLabel;

// Lines break between words, inside a run that has no break opportunity, and
// at line feeds; the label never asks for more width than it is given.
TEST(WrapLabel, WrapsEveryKindOfTextIntoItsWidth) {
    struct Case {
        QString text;
        int minLines;
        int maxLines;
    };
    const Case cases[] = {
        {"short", 1, 1},
        {"first line\nsecond line", 2, 2},
        {"/run/user/1000/pulse/" + QString(200, 'x'), 4, 40},
        {QString(60, QChar(0x58F0)), 3, 30},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.left(30).toStdString());
        WrapLabel label;
        label.setText(c.text);
        label.resize(200, label.heightForWidth(200));
        EXPECT_GE(label.lineCount(), c.minLines);
        EXPECT_LE(label.lineCount(), c.maxLines);
        EXPECT_EQ(label.minimumSizeHint().width(), 0);
        EXPECT_EQ(label.heightForWidth(200) > 0, !c.text.isEmpty());
    }
}
