/*
 * Writes a Picture as SVG text by appending elements in paint order: the underlay, the bands, then
 * the overlay. Later elements cover earlier ones, so this order, and that of rectangles, lines and
 * texts within a band, decides what stays visible. Texts, tips and the title pass through
 * XmlEscape, which also converts them to UTF-8.
 */
#include "pictures/SvgWriter.h"

#include <cmath>
#include <cstdio>

#include "platform/Text1251.h"

namespace kavus {

namespace {

// Gives at most two decimals without closing zeros: 12.50 becomes "12.5" and 3.00 becomes "3".
std::string Num(double v) {
    char text[32];
    const double rounded = std::round(v * 100) / 100;
    // A small negative such as -0.001 rounds to minus zero, which would print as "-0.00"; it
    // compares equal to 0 and is replaced.
    std::snprintf(text, sizeof text, "%.2f", rounded == 0 ? 0.0 : rounded);
    // The two decimals are still there, so stripping zeros stops at the point and 100.00 becomes
    // "100", not "1".
    std::string s = text;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

std::string Color(Rgb c) {
    // Exactly enough for "#", six hex digits and the closing zero.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
    return text;
}

const char* Anchor(TextAnchor a) {
    switch (a) {
        case TextAnchor::Middle:
            return "middle";
        case TextAnchor::End:
            return "end";
        case TextAnchor::Start:
            break;
    }
    return "start";
}

// Appends each piece in turn: chains of operator+ on temporaries make GCC
// 12 at -O3 warn about overlapping copies that cannot happen.
template <typename... Pieces>
void Append(std::string& out, const Pieces&... pieces) {
    (out.append(pieces), ...);
}

void WriteBand(std::string& out, const PictureBand& band) {
    for (const PictureRect& r : band.rects) {
        // A bar thinner than one unit is widened to 1 so that it can still be seen; its neighbours
        // do not move.
        Append(out, "<rect x=\"", Num(r.x), "\" y=\"", Num(r.y), "\" width=\"", Num(std::max(r.w, 1.0)),
               "\" height=\"", Num(r.h), "\" fill=\"", Color(r.fill), "\"");
        // A title element inside the rectangle is what SVG viewers show as its tool tip.
        if (r.tip.empty()) {
            out.append("/>\n");
        } else {
            Append(out, "><title>", XmlEscape(r.tip), "</title></rect>\n");
        }
    }
    for (const PictureLine& l : band.lines)
        Append(out, "<line x1=\"", Num(l.x1), "\" y1=\"", Num(l.y1), "\" x2=\"", Num(l.x2), "\" y2=\"",
               Num(l.y2), "\" stroke=\"", Color(l.color), "\" stroke-width=\"", Num(l.width), "\"/>\n");
    for (const PictureText& t : band.texts) {
        Append(out, "<text x=\"", Num(t.x), "\" y=\"", Num(t.y), "\" font-size=\"", Num(t.size), "\"");
        if (t.anchor != TextAnchor::Start) Append(out, " text-anchor=\"", Anchor(t.anchor), "\"");
        if (t.bold) out.append(" font-weight=\"bold\"");
        // Text in kTextColor gets no fill and so takes SVG's default, black. Changing that
        // constant alone would not change the colour here.
        if (!(t.color == kTextColor)) Append(out, " fill=\"", Color(t.color), "\"");
        Append(out, ">", XmlEscape(t.text), "</text>\n");
    }
}

}  // namespace

std::string XmlEscape(std::string_view cp1251) {
    std::string out;
    out.reserve(cp1251.size() * 2);
    for (const char c : cp1251) {
        // Where char is signed, Cyrillic bytes are negative and would pass for control bytes in
        // the test below.
        const auto b = static_cast<unsigned char>(c);
        switch (c) {
            case '&':
                out += "&amp;";
                continue;
            case '<':
                out += "&lt;";
                continue;
            case '>':
                out += "&gt;";
                continue;
            case '"':
                out += "&quot;";
                continue;
            case '\'':
                out += "&apos;";
                continue;
            // The continue skips that test too, which would otherwise replace the line break of a
            // tip.
            case '\n':
                out += "&#10;";
                continue;
            default:
                break;
        }
        if (b < 0x20 || b == 0x7F) {
            out += "\xEF\xBF\xBD";
        } else {
            // Windows-1251 has one byte per character, so bytes can be converted one at a time.
            out += Cp1251ToUtf8(std::string_view(&c, 1));
        }
    }
    return out;
}

std::string WriteSvg(const Picture& picture) {
    std::string out;
    // The same numbers serve as size and viewBox, so one picture unit is one SVG pixel.
    const std::string w = Num(picture.width);
    const std::string h = Num(picture.height);
    Append(out,
           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"",
           w, "\" height=\"", h, "\" viewBox=\"0 0 ", w, " ", h,
           "\" font-family=\"DejaVu Sans, Arial, sans-serif\">\n<title>", XmlEscape(picture.title),
           "</title>\n<rect x=\"0\" y=\"0\" width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n");
    WriteBand(out, picture.underlay);
    for (const PictureBand& band : picture.bands) WriteBand(out, band);
    WriteBand(out, picture.overlay);
    out += "</svg>\n";
    return out;
}

}  // namespace kavus
