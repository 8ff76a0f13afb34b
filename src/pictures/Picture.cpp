/*
 * Supplies the shared colours, texts and legend of pictures and finds the rectangle under a point.
 * The lookup runs against the drawing order, overlay, then one band, then underlay, so the topmost
 * tip wins and rectangles without a tip are looked through. Texts stay in single-byte
 * Windows-1251, so a length in bytes is also one in characters.
 */
#include "pictures/Picture.h"

#include <algorithm>
#include <cstdio>

#include "protocol/ProtoRecord.h"

namespace kavus {

Rgb TypeColor(int projectType) {
    if (projectType < 0 || projectType >= static_cast<int>(kTypeColors.size())) return kTypeColors[0];
    return kTypeColors[static_cast<std::size_t>(projectType)];
}

namespace {

// A sliver under one pixel wide counts as one pixel wide, so a very short bar can still be pointed
// at.
bool Contains(const PictureRect& r, double x, double y) {
    return x >= r.x && x < r.x + std::max(r.w, 1.0) && y >= r.y && y < r.y + r.h;
}

const PictureRect* TipIn(const PictureBand& band, double x, double y) {
    // Later rectangles are drawn over earlier ones.
    for (auto it = band.rects.rbegin(); it != band.rects.rend(); ++it)
        if (!it->tip.empty() && Contains(*it, x, y)) return &*it;
    return nullptr;
}

}  // namespace

const PictureRect* Picture::RectAt(double x, double y) const {
    if (const PictureRect* r = TipIn(overlay, x, y)) return r;
    const auto after = std::upper_bound(bands.begin(), bands.end(), y,
                                        [](double v, const PictureBand& b) { return v < b.top; });
    // With tops 40 and 60, a y of 50 finds 60 first, so the band before it is the candidate; that
    // band may still end above y.
    if (after != bands.begin()) {
        const PictureBand& band = *std::prev(after);
        if (band.Intersects(y, y + 1e-9))
            if (const PictureRect* r = TipIn(band, x, y)) return r;
    }
    return TipIn(underlay, x, y);
}

std::string DisplayText(std::string_view cp1251, std::size_t maxChars) {
    std::string out;
    std::vector<std::size_t> pieceStarts;
    bool cut = false;
    for (const char c : cp1251) {
        const auto b = static_cast<unsigned char>(c);
        char piece[8] = {c, '\0'};
        if (b < 0x20 || b == 0x7F) std::snprintf(piece, sizeof piece, "\\x%02X", b);
        const std::string_view p(piece, b < 0x20 || b == 0x7F ? 4 : 1);
        if (maxChars != 0 && out.size() + p.size() > maxChars) {
            cut = true;
            break;
        }
        pieceStarts.push_back(out.size());
        out += p;
    }
    if (cut) {
        // Whole pieces make room for the ellipsis (one byte in Windows-1251).
        while (!pieceStarts.empty() && out.size() + 1 > maxChars) {
            // With maxChars 5, the bytes A, 0x01 and B are cut at B; the four-character escape
            // then goes as a whole, leaving A and the ellipsis.
            out.resize(pieceStarts.back());
            pieceStarts.pop_back();
        }
        out += '\x85';
    }
    return out;
}

std::string FormatHoursMinutes(std::int64_t minutes) {
    const bool negative = minutes < 0;
    // Taking the sign off first keeps it for values under an hour: -5 gives -0:05, although -5 /
    // 60 is 0.
    const std::int64_t m = negative ? -minutes : minutes;
    char text[32];
    std::snprintf(text, sizeof text, "%s%lld:%02lld", negative ? "-" : "", static_cast<long long>(m / 60),
                  static_cast<long long>(m % 60));
    return text;
}

double AddTypeLegend(PictureBand& band, double left, double top) {
    double x = left;
    for (int type = 0; type < static_cast<int>(kTypeColors.size()); ++type) {
        band.rects.push_back({x, top, kLegendSwatch, kLegendSwatch, TypeColor(type), {}});
        const std::string text = GetProjectTypeText(type);
        band.texts.push_back(
            {x + kLegendSwatch + 4, top + 10, text, 11, TextAnchor::Start, false, kTextColor});
        // Texts are measured by a rule of thumb: the SVG has no font metrics.
        x += kLegendSwatch + 4 + static_cast<double>(text.size()) * 6.6 + 16;
    }
    // The gap after the last text is already in x.
    return x;
}

}  // namespace kavus
