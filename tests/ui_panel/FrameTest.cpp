#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTest>

#include "ui/HeaderButton.h"
#include "ui/RGBDialog.h"

namespace kavus {
namespace {

const QRgb kFrame = qRgb(170, 0, 102);
const QRgb kEdge = qRgb(221, 216, 206);
const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kWhite = qRgb(255, 255, 255);

// A window of 400 x 300 whose decoration the tests look at.
class ShapedWindow final : public CRGBDialog {
public:
    ShapedWindow() { resize(400, 300); }
    using CRGBDialog::resizeEvent;
};

QImage Render(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_RGB32);
    image.fill(qRgb(1, 2, 3));
    widget.render(&image);
    return image;
}

TEST(WindowFrame, ShapeCutsTheBottomCornersAlongTheStaircase) {
    ShapedWindow window;
    window.show();  // the first size change shapes the window
    const QRegion shape = window.mask();
    ASSERT_FALSE(shape.isEmpty());
    EXPECT_EQ(shape, CRGBDialog::WindowShape(400, 300));
    const struct {
        int x, y;
        bool kept;
    } pixels[] = {
        {0, 0, true},     {399, 0, true},    {0, 291, true},    {399, 291, true}, {0, 292, false},
        {1, 292, true},   {398, 292, true},  {399, 292, false}, {7, 299, false},  {8, 299, true},
        {391, 299, true}, {392, 299, false}, {1, 294, false},   {2, 294, true},   {2, 296, false},
        {3, 296, true},   {3, 297, false},   {4, 297, true},    {5, 298, false},  {6, 298, true},
    };
    for (const auto& p : pixels) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        EXPECT_EQ(shape.contains(QPoint(p.x, p.y)), p.kept);
    }
    // Rebuilt on every size change.
    window.resize(200, 100);
    EXPECT_EQ(window.mask(), CRGBDialog::WindowShape(200, 100));
    EXPECT_FALSE(window.mask().contains(QPoint(0, 92)));
    EXPECT_TRUE(window.mask().contains(QPoint(0, 91)));
}

// The bottom-left corner, x 0..9 and y 283..299 of a 400 x 300 window:
// E outer border, F frame colour, . the dialog's own colour, blank outside
// the shape. The right corner is its mirror image.
const char* const kBottomLeftCorner[] = {
    "EFF.......",  // 283
    "EFF.......",  // 284
    "EFFF......",  // 285
    "EFFF......",  // 286
    "EFFFF.....",  // 287
    "EFFFFFF...",  // 288
    "EFFFFFFFF.",  // 289
    "EFFFFFFFFF",  // 290: the bottom band begins
    "EFFFFFFFFF",  // 291
    " EFFFFFFFF",  // 292
    " EFFFFFFFF",  // 293
    "  EFFFFFFF",  // 294
    "  EFFFFFFF",  // 295
    "   EFFFFFF",  // 296
    "    EEFFFF",  // 297
    "      EEFF",  // 298
    "        EE",  // 299
};

TEST(WindowFrame, PaintsBandsBordersAndBevelledCorners) {
    ShapedWindow window;
    window.SetHeaderHeight(21);
    const QImage image = Render(window);
    const QRgb surface = window.palette().color(QPalette::Window).rgb();
    ASSERT_NE(surface, kFrame);

    for (int row = 0; row < 17; ++row) {
        const int y = 283 + row;
        for (int i = 0; i < 10; ++i) {
            const char want = kBottomLeftCorner[row][i];
            if (want == ' ') continue;
            const QRgb colour = want == 'E' ? kEdge : want == 'F' ? kFrame : surface;
            for (const int x : {i, 399 - i}) {
                SCOPED_TRACE(testing::Message() << x << "," << y);
                EXPECT_EQ(image.pixel(x, y), colour);
            }
        }
    }
    // Top: the outer border over the band, the band 21 rows high.
    const struct {
        int x, y;
        QRgb colour;
    } pixels[] = {
        {200, 0, kEdge},    {200, 1, kFrame},  {200, 20, kFrame},   {200, 21, surface},
        {0, 150, kEdge},    {1, 150, kFrame},  {2, 150, surface},   {397, 150, surface},
        {398, 150, kFrame}, {399, 150, kEdge}, {200, 289, surface}, {200, 290, kFrame},
        {200, 298, kFrame}, {200, 299, kEdge}, {0, 0, kEdge},       {399, 0, kEdge},
    };
    for (const auto& p : pixels) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        EXPECT_EQ(image.pixel(p.x, p.y), p.colour);
    }

    // Without a header height there is no top band, only the border.
    window.SetHeaderHeight(0);
    const QImage plain = Render(window);
    EXPECT_EQ(plain.pixel(200, 0), kEdge);
    EXPECT_EQ(plain.pixel(200, 1), surface);
    EXPECT_EQ(plain.pixel(1, 1), kFrame);
}

TEST(WindowFrame, PressingTheSurfaceDragsTheWindow) {
    ShapedWindow window;
    window.move(100, 100);
    window.show();
    const QPoint origin = window.pos();
    // Where the window system cannot move windows for us (as here, offscreen)
    // the window follows the mouse itself.
    QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseMove(&window, QPoint(80, 70));
    QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(80, 70));
    EXPECT_EQ(window.pos(), origin + QPoint(30, 20));
}

// The black pixels of a caption button's glyph, described independently of
// the drawing: a cross of three diagonals each way over the square of side
// s + 1 whose top-left corner is (x0 - 1, y0 - 1); or a bar of 3 rows along
// the bottom of that square.
bool InGlyph(int x, int y, int w, int h, bool isClose) {
    int s = std::min(w, h) - 6;
    if (s % 2 == 0) --s;
    const int x0 = (w - s) / 2;
    const int y0 = (h - s) / 2;
    const int u = x - (x0 - 1);
    const int v = y - (y0 - 1);
    if (isClose) {
        if (u < 0 || v < 0 || u > s || v > s) return false;
        return std::abs(u - v) <= 1 || (u + v >= s - 1 && u + v <= s + 1);
    }
    return u >= 0 && u <= s && v >= s - 2 && v <= s;
}

TEST(CaptionButton, GlyphsAndFramesPixelByPixel) {
    struct Case {
        int w, h;
        bool isClose;
    };
    for (const Case c : {Case{13, 10, false}, Case{13, 10, true}, Case{20, 20, false}, Case{20, 20, true}}) {
        CHeaderButton button(c.isClose);
        button.resize(c.w, c.h);
        const QRgb face = button.palette().color(QPalette::Button).rgb();
        for (const bool pressed : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << (c.isClose ? " close" : " minimise")
                                            << (pressed ? " pressed" : ""));
            button.setDown(pressed);
            const QImage image = Render(button);
            const QRgb light = pressed ? kBlack : kWhite;
            const QRgb dark = pressed ? kWhite : kBlack;
            int mismatches = 0;
            for (int y = 0; y < c.h; ++y) {
                for (int x = 0; x < c.w; ++x) {
                    QRgb want = InGlyph(x, y, c.w, c.h, c.isClose) ? kBlack : face;
                    if (y == 0 || x == 0) want = light;
                    if (x == c.w - 1 || y == c.h - 1) want = dark;
                    if (image.pixel(x, y) != want && ++mismatches <= 5)
                        ADD_FAILURE() << "pixel " << x << "," << y;
                }
            }
            EXPECT_EQ(mismatches, 0);
        }
    }
}

TEST(CaptionButton, GlyphPlacementOfTheSmallButton) {
    // 13 x 10: s = 3, x0 = 5, y0 = 3, so the bar covers x 4..7, y 3..5.
    CHeaderButton button(false);
    button.resize(13, 10);
    const QImage image = Render(button);
    for (int y = 1; y < 9; ++y) {
        for (int x = 1; x < 12; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            EXPECT_EQ(image.pixel(x, y) == kBlack, x >= 4 && x <= 7 && y >= 3 && y <= 5);
        }
    }
    // 20 x 20: s = 13, x0 = y0 = 3; the cross runs from (2, 2) to (15, 15).
    CHeaderButton cross(true);
    cross.resize(20, 20);
    const QImage crossImage = Render(cross);
    EXPECT_EQ(crossImage.pixel(2, 2), kBlack);
    EXPECT_EQ(crossImage.pixel(15, 15), kBlack);
    EXPECT_NE(crossImage.pixel(16, 16), kBlack);
    EXPECT_EQ(crossImage.pixel(15, 2), kBlack);
    EXPECT_EQ(crossImage.pixel(2, 15), kBlack);
}

}  // namespace
}  // namespace kavus
