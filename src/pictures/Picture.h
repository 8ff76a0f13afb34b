#pragma once

// The description of a picture that both the console's painting and the SVG
// writer draw: rectangles, lines and texts in pixels, grouped into bands so
// that a window showing a few lanes of thousands paints only those.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavus {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    bool operator==(const Rgb&) const = default;
};

// One colour per project type code 0 to 4, told apart also by readers with a
// colour-vision deficiency (the Okabe-Ito set, grey for the undefined type).
inline constexpr std::array<Rgb, 5> kTypeColors = {{
    {153, 153, 153},  // Undefined
    {0, 114, 178},    // WorkingTime
    {230, 159, 0},    // PersonalTime
    {0, 158, 115},    // InternalProject
    {204, 121, 167},  // ExternalProject
}};
// Bars that stand for no project type.
inline constexpr Rgb kNeutralBarColor{86, 180, 233};
inline constexpr Rgb kTextColor{32, 32, 32};
inline constexpr Rgb kFaintTextColor{110, 110, 110};
inline constexpr Rgb kGridColor{218, 218, 218};
inline constexpr Rgb kStripeColor{244, 244, 244};
inline constexpr Rgb kMarkColor{60, 60, 60};
// The product colour of the frame, for the line of the current time.
inline constexpr Rgb kNowColor{170, 0, 102};

// The colour of a project type; codes outside 0 to 4 get the undefined one.
Rgb TypeColor(int projectType);

// Where every picture has its title's baseline, and the side of a legend's
// swatch.
inline constexpr double kTitleBaseline = 20;
inline constexpr double kLegendSwatch = 12;

enum class TextAnchor { Start, Middle, End };

// Texts are Windows-1251 and already fit to be shown (see DisplayText).
struct PictureRect {
    double x = 0, y = 0, w = 0, h = 0;
    Rgb fill;
    std::string tip;  // empty: none
};

struct PictureLine {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    Rgb color;
    double width = 1;
};

struct PictureText {
    double x = 0, y = 0;  // y is the baseline
    std::string text;
    double size = 12;
    TextAnchor anchor = TextAnchor::Start;
    bool bold = false;
    Rgb color = kTextColor;
};

// Shapes lying within [top, top + height).
struct PictureBand {
    double top = 0;
    double height = 0;
    std::vector<PictureRect> rects;
    std::vector<PictureLine> lines;
    std::vector<PictureText> texts;

    bool Intersects(double y0, double y1) const { return top < y1 && top + height > y0; }
};

// Drawn in this order: underlay, bands, overlay. Everything above
// headerHeight is the heading (title, legend, axis), which a window keeps in
// view while the bands below it scroll.
struct Picture {
    double width = 0;
    double height = 0;
    double headerHeight = 0;
    std::string title;  // the document's name
    PictureBand underlay;
    std::vector<PictureBand> bands;  // ordered by top
    PictureBand overlay;

    // The tip of the rectangle under a point, or nullptr.
    const PictureRect* RectAt(double x, double y) const;
};

// A name as it may be drawn: control bytes become \xHH, so that nothing
// invisible or line-breaking reaches a window or a file; names longer than
// maxChars are cut and end in an ellipsis.
std::string DisplayText(std::string_view cp1251, std::size_t maxChars = 0);

// Minutes as hours, a colon and two-digit minutes: 65 gives 1:05.
std::string FormatHoursMinutes(std::int64_t minutes);

// The legend of the project types along the line at top, from left: a swatch
// and the type's text each. Returns where the next item of the line begins.
double AddTypeLegend(PictureBand& band, double left, double top);

}  // namespace kavus
