#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>
#include <cstdio>
#include <string>
#include <vector>

#include "UiViewerSupport.h"
#include "platform/Clock.h"
#include "viewer/ProtocolViewing.h"
#include "viewer/qt/ProtoDatePicker.h"
#include "viewer/qt/ProtoDlg.h"
#include "viewer/qt/ProtoViewer.h"

namespace kavus {
namespace {

using test::Local;
using test::MakeRecord;

#if defined(__SANITIZE_ADDRESS__)
constexpr double kSlack = 10.0;  // instrumented builds are many times slower
#else
constexpr double kSlack = 1.0;
#endif

constexpr int kRecords = 200000;

std::vector<ProtoRecord> LargeProtocol() {
    std::vector<ProtoRecord> records;
    records.reserve(kRecords);
    const TimeValue start = Local(2023, 1, 1, 8, 0);
    for (int i = 0; i < kRecords; ++i) {
        records.push_back(MakeRecord(start + TimeValue{i} * 120, i % 10 == 9 ? WorkFinished : Activity,
                                     "Project " + std::to_string(i % 37), "Task " + std::to_string(i % 101),
                                     i % 5, "User1"));
    }
    return records;
}

double Seconds(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e9; }

void Report(const char* what, double seconds) {
    std::printf("[ measured ] %s: %.3f s\n", what, seconds);
    ::testing::Test::RecordProperty(what, std::to_string(seconds));
}

TEST(LargeProtocol, ViewerOpensAndScrollsWithoutDelay) {
    test::TempDir folder;
    const std::string path = folder.File("large.wlg");
    {
        std::string text;
        for (const ProtoRecord& r : LargeProtocol()) r.AppendLine(text);
        test::WriteBytes(path, text);
    }
    test::ScriptedPrompts prompts;

    QElapsedTimer timer;
    timer.start();
    std::vector<ProtoRecord> records;
    ASSERT_TRUE(LoadProtocolForViewing(path, prompts, records));
    const double loadSeconds = Seconds(timer);
    ASSERT_EQ(records.size(), static_cast<std::size_t>(kRecords));

    timer.restart();
    CProtoViewer viewer("User1", path, prompts);
    viewer.SetRecords(std::move(records));
    viewer.show();
    QApplication::processEvents();
    viewer.List()->viewport()->repaint();
    const double openSeconds = Seconds(timer);
    QScrollBar* bar = viewer.List()->verticalScrollBar();
    ASSERT_EQ(bar->value(), bar->maximum());

    // Jumps across the whole list and page steps, each painted at once.
    timer.restart();
    constexpr int kSteps = 200;
    for (int i = 0; i < kSteps; ++i) {
        bar->setValue(i % 2 == 0 ? bar->maximum() * i / kSteps : bar->value() + bar->pageStep());
        viewer.List()->viewport()->repaint();
    }
    const double scrollSeconds = Seconds(timer) / kSteps;

    Report("read 200000-line protocol", loadSeconds);
    Report("open viewer on 200000 records", openSeconds);
    Report("one scroll step with repaint", scrollSeconds);
    EXPECT_LT(openSeconds, 0.5 * kSlack);
    EXPECT_LT(scrollSeconds, 0.05 * kSlack);
}

TEST(LargeProtocol, EditorChangesAndDeletesWithoutDelay) {
    test::ScriptedPrompts prompts;
    ProtoEditor editor("User1");
    for (const ProtoRecord& r : LargeProtocol()) editor.AddRecord(r);
    const FixedClock clock(Local(2024, 6, 1, 0, 0));
    const ScopedClock useClock(clock);

    QElapsedTimer timer;
    timer.start();
    CProtoDlg dialog(editor, prompts);
    dialog.show();
    QApplication::processEvents();
    const double openSeconds = Seconds(timer);

    // The last record moves to the very beginning.
    timer.restart();
    QTreeView& list = *dialog.List();
    list.selectionModel()->select(list.model()->index(kRecords - 1, 0),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    dialog.HourEdit()->setText(QStringLiteral("0"));
    dialog.DatePicker()->setDate(QDate(2022, 12, 31));
    QTest::mouseClick(dialog.ChangeButton(), Qt::LeftButton);
    QApplication::processEvents();
    const double changeSeconds = Seconds(timer);
    ASSERT_EQ(dialog.GetSingleSelection(), 0);

    // Everything but the first and the last row, in one go.
    timer.restart();
    list.selectionModel()->select(
        QItemSelection(list.model()->index(1, 0), list.model()->index(kRecords - 2, 4)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QTest::mouseClick(dialog.DeleteButton(), Qt::LeftButton);
    QApplication::processEvents();
    const double deleteSeconds = Seconds(timer);
    EXPECT_EQ(editor.GetRecordCount(), 2u);

    Report("open editor on 200000 records", openSeconds);
    Report("move one record among 200000", changeSeconds);
    Report("delete 199998 selected records", deleteSeconds);
    EXPECT_LT(openSeconds, 0.5 * kSlack);
    EXPECT_LT(changeSeconds, 0.5 * kSlack);
    EXPECT_LT(deleteSeconds, 1.0 * kSlack);
}

}  // namespace
}  // namespace kavus
