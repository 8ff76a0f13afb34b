#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "PicturesTestSupport.h"
#include "common/Files.h"
#include "pictures/DayTimeline.h"
#include "pictures/SvgWriter.h"
#include "pictures/TimelinePicture.h"

namespace kavus::test {
namespace {

TEST(PictureText, ControlBytesAreShownAndLongNamesCut) {
    struct Case {
        const char* name;
        std::string in;
        std::size_t max;
        std::string out;
    } cases[] = {
        {"plain", "Smith; J \"x\"", 0, "Smith; J \"x\""},
        {"control bytes",
         std::string("a\x07"
                     "b\tc\x7F",
                     6),
         0, "a\\x07b\\x09c\\x7F"},
        {"cut", "abcdefgh", 5, "abcd\x85"},
        {"an escape is cut whole",
         std::string("ab\x01"
                     "cdef",
                     7),
         6, "ab\x85"},
        {"fits exactly", "abcde", 5, "abcde"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DisplayText(c.in, c.max), c.out);
    }
    EXPECT_EQ(FormatHoursMinutes(65), "1:05");
    EXPECT_EQ(FormatHoursMinutes(0), "0:00");
    EXPECT_EQ(FormatHoursMinutes(1501), "25:01");
}

TEST(SvgWriter, NamesStayTextAndCyrillicIsUtf8) {
    EXPECT_EQ(XmlEscape("<script>&\"'"), "&lt;script&gt;&amp;&quot;&apos;");
    EXPECT_EQ(XmlEscape("Иван"_w), "Иван");
    EXPECT_EQ(XmlEscape(std::string("a\x01", 2)), "a\xEF\xBF\xBD");
}

// The SVG of a day, parsed by Python's XML parser: the bars with their tips
// and every text come back as they were meant, and a hostile name is text.
TEST(SvgWriter, DocumentParsesAsXmlWithBarsAndTexts) {
    if (std::system("python3 -c 'import xml.etree.ElementTree' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not available";
    TempDir dir;
    const TimeValue nine = Local(2024, 3, 5, 9, 0);
    const std::string hostile = "<script>alert(1)</script>";
    const std::string path = dir.Write(
        "u.wlg", Line(Activity, nine, hostile, std::string("Проект \"Q\"; &"_w), std::string("Задача"_w), 4) +
                     Line(Presence, nine + 3600, hostile, "P", "T", 4));
    const DayTimeline day = BuildDayTimeline(EntriesOf({path}), nine, nine + 1800);
    const std::string svgPath = dir.Write("day.svg", WriteSvg(LayoutTimeline(day, 1000)));

    const std::string script = dir.Write("check.py",
                                         "import sys, xml.etree.ElementTree as ET\n"
                                         "ns = '{http://www.w3.org/2000/svg}'\n"
                                         "root = ET.parse(sys.argv[1]).getroot()\n"
                                         "print('root', root.tag == ns + 'svg', root.get('width'))\n"
                                         "print('scripts', len(root.findall('.//' + ns + 'script')))\n"
                                         "for r in root.iter(ns + 'rect'):\n"
                                         "    t = r.find(ns + 'title')\n"
                                         "    if t is not None: print('bar', r.get('fill'), repr(t.text))\n"
                                         "for t in root.iter(ns + 'text'): print('text', repr(t.text))\n");
    const std::string outPath = dir.File("out.txt");
    ASSERT_EQ(std::system(("python3 " + script + " " + svgPath + " > " + outPath).c_str()), 0);
    const std::string out = ReadBytes(outPath);
    EXPECT_NE(out.find("root True 1000"), std::string::npos) << out;
    EXPECT_NE(out.find("scripts 0"), std::string::npos) << out;
    // One bar, purple for an external project, its tip with the names.
    EXPECT_NE(out.find("bar #cc79a7 '<script>alert(1)</script>\\nПроект: Проект \"Q\"; &\\nЗадача: Задача\\n"
                       "Внешний проект\\n09:00 - 10:00 (1:00)'"),
              std::string::npos)
        << out;
    // The name's column cuts it; the tip above holds it whole.
    EXPECT_NE(out.find("text '<script>alert(1)</scrip…'"), std::string::npos) << out;
    EXPECT_NE(out.find("text 'Хронология дня 05/03/2024'"), std::string::npos) << out;
    EXPECT_NE(out.find("text '09:30'"), std::string::npos) << out;  // the current time
}

TEST(TimelinePicture, BarsNowLineAndTipsSitWhereTheTimesAre) {
    TempDir dir;
    const TimeValue nine = Local(2024, 3, 5, 9, 0);
    const std::string path = dir.Write("u.wlg", Line(Activity, nine, "U", "P", "T", 2) +
                                                    Line(Presence, nine + 1800, "U", "P", "T", 2) +
                                                    Line(Activity, nine + 3600, "U", "P2", "T2", 3));
    const DayTimeline day = BuildDayTimeline(EntriesOf({path, path}), nine, nine + 5400);
    // 24 hours on 960 pixels: 40 an hour.
    const Picture p = LayoutTimeline(day, 170 + 960 + 16);
    ASSERT_EQ(p.bands.size(), 2u);
    const PictureBand& lane = p.bands[0];
    ASSERT_EQ(lane.rects.size(), 2u);
    EXPECT_DOUBLE_EQ(lane.rects[0].x, 170 + 9 * 40);
    EXPECT_DOUBLE_EQ(lane.rects[0].w, 40);
    EXPECT_EQ(lane.rects[0].fill, TypeColor(2));
    EXPECT_EQ(lane.rects[1].fill, TypeColor(3));
    ASSERT_EQ(lane.lines.size(), 1u);  // the presence mark
    EXPECT_DOUBLE_EQ(lane.lines[0].x1, 170 + 9.5 * 40);
    ASSERT_EQ(p.overlay.lines.size(), 1u);
    EXPECT_DOUBLE_EQ(p.overlay.lines[0].x1, 170 + 10.5 * 40);
    EXPECT_EQ(p.overlay.lines[0].color, kNowColor);

    const PictureRect* hit = p.RectAt(170 + 9 * 40 + 20, lane.top + lane.height / 2);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->tip.substr(0, hit->tip.find("\n0")),
              std::string("U\nПроект: P\nЗадача: T\nЛичное время"_w));
    EXPECT_EQ(p.RectAt(170 + 5 * 40, lane.top + lane.height / 2), nullptr);
    EXPECT_EQ(p.bands[1].top, lane.top + lane.height);
}

}  // namespace
}  // namespace kavus::test
