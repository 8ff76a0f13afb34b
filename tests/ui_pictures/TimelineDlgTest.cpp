/*
 * Drives the timeline and chart windows as a user would and checks the pictures they show, down to
 * single pixels. The fixture supplies two small protocols, a clock fixed at 11:30 on 5 March 2024
 * and an in-memory store for window sizes. The windows get their data through callbacks, so a
 * refresh or a resize can produce a new picture, and the tests fetch the picture again after such
 * a change. The last test needs no window: it renders a picture and saves it as PNG and SVG.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDateEdit>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <cstdlib>

#include "common/Files.h"
#include "common/LocalTimes.h"
#include "common/MapStore.h"
#include "common/ProtoLines.h"
#include "common/TempDir.h"
#include "pictures/ReportCharts.h"
#include "pictures/TimelinePicture.h"
#include "pictures/qt/ChartDlg.h"
#include "pictures/qt/PictureFiles.h"
#include "pictures/qt/PicturePane.h"
#include "pictures/qt/PictureView.h"
#include "pictures/qt/TimelineDlg.h"
#include "pictures/qt/WindowSize.h"
#include "platform/Clock.h"
#include "platform/Text1251.h"
#include "ui/QtPrompts.h"

namespace kavus::test {
namespace {

// What a view shows, as an image of its own size.
QImage Render(QWidget& widget) { return widget.grab().toImage(); }

// Turns a picture's colour into the type that QImage::pixelColor returns, so the two can be
// compared directly.
QColor Qc(Rgb c) { return QColor(c.r, c.g, c.b); }

// Where KAVUS_SCREENSHOTS points, the test leaves a picture of the window.
void SaveScreenshot(QWidget& window, const char* name) {
    // Does nothing when the variable is unset, so an ordinary run writes no file here.
    if (const char* dir = std::getenv("KAVUS_SCREENSHOTS"))
        window.grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name));
}

class TimelineWindow : public ::testing::Test {
protected:
    TempDir dir_;
    FixedClock clock_{Local(2024, 3, 5, 11, 30)};
    // Refers to clock_, so clock_.Advance in a test moves the time the windows see; it must be
    // declared after clock_.
    ScopedClock use_{clock_};
    MapStore sizes_;

    // Anna has type 3 on Alpha from 9:00 and type 4 on Beta from 10:00, with a presence mark half
    // an hour into each. Boris has type 2 from 8:00 until he finishes at 9:00. Each call writes
    // the same contents again, so it can serve as a window's data source any number of times.
    UserEntryList Entries() {
        const TimeValue nine = Local(2024, 3, 5, 9, 0);
        UserEntryList list;
        list.entries.emplace_back(
            dir_.Write("a.wlg", Line(Activity, nine, "Anna", "Alpha", "Design", 3) +
                                    Line(Presence, nine + 1800, "Anna", "Alpha", "Design", 3) +
                                    Line(Activity, nine + 3600, "Anna", "Beta", "Test", 4) +
                                    Line(Presence, nine + 5400, "Anna", "Beta", "Test", 4)));
        list.entries.emplace_back(dir_.Write("b.wlg", Line(Activity, nine - 3600, "Boris", "Lunch", "-", 2) +
                                                          Line(WorkFinished, nine, "Boris")));
        return list;
    }
};

TEST_F(TimelineWindow, BarsAreDrawnInTheirColoursAtTheirTimes) {
    CTimelineDlg dlg([this] { return Entries(); }, &sizes_);
    dlg.resize(1000, 500);
    dlg.show();
    QCoreApplication::processEvents();
    // One lane per protocol; the band indexes 0 and 1 below rely on it.
    ASSERT_EQ(dlg.Timeline().lanes.size(), 2u);
    EXPECT_EQ(dlg.Date(), QDate(2024, 3, 5));

    CPicturePane* pane = dlg.Pane();
    CPictureView* body = pane->BodyView();
    const Picture& p = *pane->GetPicture();
    // The picture is as wide as the visible area, so there is nothing to scroll sideways.
    EXPECT_EQ(p.width, pane->ScrollArea()->viewport()->width());
    // 170 and 16 are the space left and right of the hours and must match the layout. For a
    // picture 986 wide the day takes 800, and 9:15, minute 555, falls at 170 + 800 * 555 / 1440,
    // which is cut to 478.
    const double left = 170, plot = p.width - left - 16;
    const auto xAt = [&](int hour, int minute) {
        return static_cast<int>(left + plot * (hour * 60 + minute) / 1440.0);
    };
    // Bands are placed within the whole picture, while the body view starts below the header;
    // hence the subtraction. Half the height then leads to the middle of the lane.
    const int annaY = static_cast<int>(p.bands[0].top - p.headerHeight + p.bands[0].height / 2);
    const int borisY = static_cast<int>(p.bands[1].top - p.headerHeight + p.bands[1].height / 2);

    const QImage image = Render(*body);
    EXPECT_EQ(image.pixelColor(xAt(9, 15), annaY), Qc(TypeColor(3)));
    EXPECT_EQ(image.pixelColor(xAt(10, 15), annaY), Qc(TypeColor(4)));
    EXPECT_EQ(image.pixelColor(xAt(8, 30), borisY), Qc(TypeColor(2)));
    // Anna has no record before 9:00, so her lane still shows the background at 8:30.
    EXPECT_EQ(image.pixelColor(xAt(8, 30), annaY), QColor(Qt::white));
    // The current time, 11:30, across the lanes.
    EXPECT_EQ(image.pixelColor(xAt(11, 30), annaY), Qc(kNowColor));
    // The tip is split into lines and the second one compared; value(1) gives an empty string if
    // there is no such line, so the check fails instead of reading out of range.
    EXPECT_EQ(body->TipAt(QPoint(xAt(9, 15), annaY)).split(QLatin1Char('\n')).value(1),
              FromCp1251("Проект: Alpha"_w));
    SaveScreenshot(dlg, "timeline-small.png");
}

TEST_F(TimelineWindow, DaysChangeAndTodayFollowsThePanel) {
    CTimelineDlg dlg([this] { return Entries(); }, nullptr);
    dlg.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(dlg.Timeline().today);

    // The sample records are all of 5 March, so the day before has none.
    dlg.PreviousButton()->click();
    EXPECT_EQ(dlg.Date(), QDate(2024, 3, 4));
    EXPECT_FALSE(dlg.Timeline().today);
    EXPECT_FALSE(dlg.Timeline().HasData());
    EXPECT_EQ(dlg.StatusLabel()->text(), FromCp1251("Нет данных за этот день"_w));
    dlg.OnPanelRefreshed();  // another day stays as it is
    EXPECT_FALSE(dlg.Timeline().today);

    dlg.NextButton()->click();
    const double before = dlg.Pane()->GetPicture()->overlay.lines.at(0).x1;
    clock_.Advance(3600);
    dlg.OnPanelRefreshed();
    const double after = dlg.Pane()->GetPicture()->overlay.lines.at(0).x1;
    // An hour is one twenty-fourth of the space between the margins: 800 / 24, or about 33.3, for
    // a picture 986 wide.
    EXPECT_NEAR(after - before, (dlg.Pane()->GetPicture()->width - 170 - 16) / 24, 1e-6);
}

// A person moving through the window with Tab reaches the date in one stop
// and changes the day from the keyboard; the lanes follow each change.
TEST_F(TimelineWindow, TheDateIsOneTabStopAndTheKeysChangeTheDay) {
    CTimelineDlg dlg([this] { return Entries(); }, nullptr);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    // Without an active window QApplication::focusWidget() can be null, and the key presses below
    // are sent to that widget.
    QApplication::setActiveWindow(&dlg);
    QDateEdit* picker = dlg.DatePicker();

    dlg.PreviousButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), picker);
    // A plain QDateEdit would move from day to month to year on Tab; here a single Tab must leave
    // the whole field, and Backtab likewise.
    QTest::keyClick(picker, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), dlg.NextButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), picker);
    QTest::keyClick(picker, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), dlg.PreviousButton());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), picker);

    // The steps build on one another, starting from 5 March: the arrows move by a day and the page
    // keys by a week, so PageUp takes 4 March to 11 March.
    struct Step {
        Qt::Key key;
        QDate date;
    } steps[] = {
        {Qt::Key_Up, QDate(2024, 3, 6)},      {Qt::Key_Down, QDate(2024, 3, 5)},
        {Qt::Key_Down, QDate(2024, 3, 4)},    {Qt::Key_PageUp, QDate(2024, 3, 11)},
        {Qt::Key_PageUp, QDate(2024, 3, 18)}, {Qt::Key_PageDown, QDate(2024, 3, 11)},
    };
    for (const Step& step : steps) {
        QTest::keyClick(picker, step.key);
        EXPECT_EQ(dlg.Date(), step.date) << step.key;
    }
    // The steps end on 11 March, which is neither the clock's day nor one with records.
    EXPECT_FALSE(dlg.Timeline().today);
    EXPECT_EQ(dlg.StatusLabel()->text(), FromCp1251("Нет данных за этот день"_w));

    // The day after the last of a month is the first of the next, and the
    // year turns too.
    dlg.SetDate(QDate(2024, 12, 31));
    picker->setFocus(Qt::TabFocusReason);
    QTest::keyClick(picker, Qt::Key_Up);
    EXPECT_EQ(dlg.Date(), QDate(2025, 1, 1));
    QTest::keyClick(picker, Qt::Key_Down);
    EXPECT_EQ(dlg.Date(), QDate(2024, 12, 31));

    // Typed over from the day, as Tab brings the focus in; a separator goes
    // on to the next part.
    picker->setFocus(Qt::TabFocusReason);
    // The day comes first, so this is 5 March and not 3 May.
    QTest::keyClicks(picker, QStringLiteral("05/03/2024"));
    EXPECT_EQ(dlg.Date(), QDate(2024, 3, 5));
    EXPECT_TRUE(dlg.Timeline().today);
    QTest::keyClick(picker, Qt::Key_Up);  // the part under the cursor: the year
    EXPECT_EQ(dlg.Date(), QDate(2025, 3, 5));
}

TEST_F(TimelineWindow, SizeIsRememberedAndHoursScaleWithTheWidth) {
    // Filled before the window is built, because the stored size is checked right after
    // construction.
    sizes_.ints["Width"] = 700;
    sizes_.ints["Height"] = 450;
    {
        CTimelineDlg dlg([this] { return Entries(); }, &sizes_);
        EXPECT_EQ(dlg.size(), QSize(700, 450));
        dlg.show();
        QCoreApplication::processEvents();
        const double wide = dlg.Pane()->GetPicture()->width;
        dlg.resize(660, 400);
        QCoreApplication::processEvents();
        EXPECT_LT(dlg.Pane()->GetPicture()->width, wide);
        EXPECT_EQ(dlg.Pane()->GetPicture()->width, dlg.Pane()->ScrollArea()->viewport()->width());
        // The window is closed and destroyed before the store is read, so the new size must have
        // been written by then.
        dlg.reject();
    }
    EXPECT_EQ(sizes_.ints["Width"], 660);
    EXPECT_EQ(sizes_.ints["Height"], 400);
    // A size that cannot be a window's is not taken.
    sizes_.ints["Width"] = 100000;
    // Width and height are judged separately: the impossible width falls back to 960, or to the
    // screen's room if that is smaller, while the stored height of 400 is kept.
    CTimelineDlg again([this] { return Entries(); }, &sizes_);
    const QSize room = WindowSizeRoom(again);
    EXPECT_EQ(again.width(), std::min(960, room.width()));
    EXPECT_EQ(again.height(), 400);
    // One kept on a larger screen is cut to this one's room, so that the
    // caption stays within reach.
    sizes_.ints["Width"] = 2560;
    sizes_.ints["Height"] = 1440;
    CTimelineDlg larger([this] { return Entries(); }, &sizes_);
    EXPECT_EQ(larger.size(), room);
    // Makes sure that the screen really is narrower than the stored width; otherwise the check
    // above would not show any cutting.
    EXPECT_LT(room.width(), 2560);
}

TEST_F(TimelineWindow, ManyLanesScrollAndPaintOnlyWhatIsInView) {
    UserEntryList many;
    // One file serves all 2000 entries, so the lanes are many while the disk work stays small.
    const std::string path = Entries().entries[0].protocolPath;
    for (int i = 0; i < 2000; ++i) many.entries.emplace_back(path);
    CTimelineDlg dlg([&] { return many; }, nullptr);
    dlg.resize(900, 500);
    dlg.show();
    QCoreApplication::processEvents();
    QScrollArea* scroll = dlg.Pane()->ScrollArea();
    // Each lane has to add more than 20 pixels or so to the scroll range, which shows that lanes
    // are not squeezed to fit the window.
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 2000 * 20);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    // Grabbing forces the last lanes to be painted. The check is that this yields an image, not
    // what the image contains.
    EXPECT_FALSE(scroll->viewport()->grab().isNull());
}

// The chart window opens at the size it was last closed at, as the
// timeline does; a size no window can have is not taken.
TEST(ChartWindow, SizeIsRemembered) {
    MapStore sizes;
    // An empty chart is enough, since this test looks at the window's size alone.
    const auto layout = [](double width) {
        StatisticsChart chart;
        return LayoutStatisticsChart(chart, width);
    };
    {
        CChartDlg dlg(QStringLiteral("chart"), layout, nullptr, &sizes);
        EXPECT_EQ(dlg.size(), QSize(900, 560).boundedTo(WindowSizeRoom(dlg)));
        dlg.resize(700, 420);
        dlg.reject();
    }
    EXPECT_EQ(sizes.ints["Width"], 700);
    EXPECT_EQ(sizes.ints["Height"], 420);
    CChartDlg again(QStringLiteral("chart"), layout, nullptr, &sizes);
    EXPECT_EQ(again.size(), QSize(700, 420));
    sizes.ints["Width"] = 10;
    CChartDlg tooSmall(QStringLiteral("chart"), layout, nullptr, &sizes);
    // The width of 10 is refused and becomes 900, but the height of 420 from the earlier closing
    // is still taken.
    EXPECT_EQ(tooSmall.size(), QSize(900, 420).boundedTo(WindowSizeRoom(tooSmall)));
}

TEST(ChartWindow, StatisticsBarsInTypeColours) {
    StatisticsChart chart;
    chart.period = "за 05/03/2024"_w;
    // The five numbers add up to the row's 530, and with one row the totals by type repeat them.
    chart.rows.push_back({"User1", {0, 450, 15, 0, 65}, 530});
    chart.typeTotals = {0, 450, 15, 0, 65};
    CChartDlg dlg(QStringLiteral("chart"), [chart](double w) { return LayoutStatisticsChart(chart, w); });
    dlg.show();
    QCoreApplication::processEvents();
    const Picture& p = *dlg.Pane()->GetPicture();
    // Band 0 comes before the rows, so band 1 is User1. Index 0 holds zero and draws no bar, which
    // makes the first rectangle that of index 1, the 450.
    const PictureRect& first = p.bands.at(1).rects.at(0);
    const QImage image = Render(*dlg.Pane()->BodyView());
    EXPECT_EQ(image.pixelColor(static_cast<int>(first.x + first.w / 2),
                               static_cast<int>(first.y + first.h / 2 - p.headerHeight)),
              Qc(TypeColor(1)));
}

}  // namespace
}  // namespace kavus::test

namespace kavus::test {
namespace {

TEST(PictureFiles, PngAndSvgOfTheWholePicture) {
    TempDir dir;
    Picture p;
    p.width = 300;
    p.height = 2000;  // more than any window shows
    PictureBand band;
    band.top = 1900;
    band.height = 20;
    // The rectangle covers x from 100 to 150 and y from 1905 to 1915, so the pixel (120, 1910)
    // tested below lies well inside it.
    band.rects.push_back({100, 1905, 50, 10, TypeColor(4), "tip"});
    p.bands.push_back(band);
    const QImage image = RenderPicture(p);
    EXPECT_EQ(image.size(), QSize(300, 2000));
    EXPECT_EQ(image.pixelColor(120, 1910), QColor(204, 121, 167));
    EXPECT_EQ(image.pixelColor(10, 10), QColor(Qt::white));

    const QString png = QString::fromStdString(dir.File("p.png"));
    ASSERT_TRUE(SavePictureFile(p, png));
    // PNG keeps colours exactly, so the pixel read back has to be equal and not merely close.
    EXPECT_EQ(QImage(png).pixelColor(120, 1910), QColor(204, 121, 167));
    ASSERT_TRUE(SavePictureFile(p, QString::fromStdString(dir.File("p.svg"))));
    EXPECT_NE(ReadBytes(dir.File("p.svg")).find("<title>tip</title>"), std::string::npos);
    // The parent folder does not exist: saving reports failure and does not create it.
    EXPECT_FALSE(SavePictureFile(p, QString::fromStdString(dir.File("missing/p.svg"))));
}

}  // namespace
}  // namespace kavus::test
