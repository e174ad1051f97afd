// The program's line icons: each has a name of its own (what a test reads off a control to
// know which icon it shows), draws inside its 24 × 24 box and shows at all. A sheet of them
// at scale 1 and 2 is left for a person to look at.
#include "ui/widgets/glyph_icon.h"

#include "support/text_check.h"

#include <QDir>
#include <QLabel>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QSet>

#include <gtest/gtest.h>

using namespace kavarin;

namespace {

std::vector<Glyph> allGlyphs()
{
    std::vector<Glyph> all;
    for (int i = 0; i <= int(Glyph::openInNew); ++i)
        all.push_back(Glyph(i));
    return all;
}

// The glyph drawn at `side` px in the middle of a canvas three times as wide, so that ink
// beyond its box shows.
QImage drawnWide(Glyph glyph, int side)
{
    QImage image(3 * side, 3 * side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(side, side);
    p.scale(side / 24.0, side / 24.0);
    drawGlyph(p, glyph, Qt::black);
    return image;
}

}  // namespace

TEST(GlyphIcon, EachIsNamedDrawsInsideItsBoxAndShows)
{
    QSet<QString> names;
    for (Glyph glyph : allGlyphs()) {
        const QString name = glyphName(glyph);
        ASSERT_FALSE(name.isEmpty()) << int(glyph);
        EXPECT_FALSE(names.contains(name)) << name.toStdString();
        names.insert(name);
        EXPECT_EQ(glyphIcon(glyph, Qt::black).name(), name);

        const int side = 48;
        const QImage image = drawnWide(glyph, side);
        int inside = 0, outside = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(image.pixel(x, y)) < 60)
                    continue;
                const bool in = x >= side && x < 2 * side && y >= side && y < 2 * side;
                (in ? inside : outside)++;
            }
        }
        EXPECT_EQ(outside, 0) << name.toStdString() << " draws beyond its box";
        // At least a short stroke's worth of ink: an icon that draws nothing is a fault.
        EXPECT_GT(inside, side * 2) << name.toStdString() << " draws almost nothing";
    }

    // The sheet: every icon with its name, at 24 px on a light and a dark ground, at scale 1
    // and 2.
    for (const qreal scale : {1.0, 2.0}) {
        const std::vector<Glyph> all = allGlyphs();
        const int columns = 6, cellW = 150, cellH = 40;
        const int rows = int(all.size() + columns - 1) / columns;
        QImage sheet(QSize(columns * cellW, rows * cellH) * scale, QImage::Format_ARGB32_Premultiplied);
        sheet.setDevicePixelRatio(scale);
        sheet.fill(Qt::white);
        QPainter p(&sheet);
        QFont font = p.font();
        font.setPixelSize(11);
        p.setFont(font);
        for (std::size_t i = 0; i < all.size(); ++i) {
            const QPoint at(int(i % columns) * cellW, int(i / columns) * cellH);
            p.fillRect(QRect(at + QPoint(4, 4), QSize(32, 32)), QColor(0x1F, 0x7A, 0x57));
            glyphIcon(all[i], Qt::white).paint(&p, QRect(at + QPoint(8, 8), QSize(24, 24)));
            glyphIcon(all[i], QColor(0x1B, 0x6E, 0x4F)).paint(&p, QRect(at + QPoint(42, 8), QSize(24, 24)));
            p.setPen(Qt::black);
            p.drawText(QRect(at + QPoint(72, 0), QSize(cellW - 72, cellH)), Qt::AlignVCenter, glyphName(all[i]));
        }
        p.end();
        QDir().mkpath(QDir::tempPath() + QStringLiteral("/kavarin-icons"));
        sheet.save(QDir::tempPath() + QStringLiteral("/kavarin-icons/glyphs@%1x.png").arg(int(scale)));
    }
}

// What the icons replace: a character no face has shows as a box, and the text check says
// so wherever such a text is shown.
TEST(GlyphIcon, TheTextCheckFindsACharacterNoFaceDraws)
{
    QLabel boxed(QStringLiteral("\u26BF   修改密码"));
    boxed.show();
    const std::vector<kavarin::testing::TextFault> faults = kavarin::testing::findTextFaults(&boxed);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_TRUE(faults.front().problem.contains(QStringLiteral("\u26BF"))) << faults.front().problem.toStdString();
    QLabel plain(QStringLiteral("修改密码 · 第 1 手"));
    plain.show();
    EXPECT_TRUE(kavarin::testing::textsFit(&plain));
}
