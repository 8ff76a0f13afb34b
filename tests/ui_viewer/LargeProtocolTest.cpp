#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>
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
using test::Record;

constexpr int kRecords = 200000;

std::vector<ProtoRecord> LargeProtocol() {
    std::vector<ProtoRecord> records;
    records.reserve(kRecords);
    const TimeValue start = Local(2023, 1, 1, 8, 0);
    for (int i = 0; i < kRecords; ++i) {
        records.push_back(Record(i % 10 == 9 ? WorkFinished : Activity, start + TimeValue{i} * 120, "User1",
                                 "Project " + std::to_string(i % 37), "Task " + std::to_string(i % 101),
                                 i % 5));
    }
    return records;
}

TEST(LargeProtocol, ViewerOpensAndScrollsAcrossAllRecords) {
    test::TempDir folder;
    const std::string path = folder.File("large.wlg");
    {
        std::string text;
        for (const ProtoRecord& r : LargeProtocol()) r.AppendLine(text);
        test::WriteBytes(path, text);
    }
    test::ScriptedPrompts prompts;

    std::vector<ProtoRecord> records;
    ASSERT_TRUE(LoadProtocolForViewing(path, prompts, records));
    ASSERT_EQ(records.size(), static_cast<std::size_t>(kRecords));

    CProtoViewer viewer("User1", path, prompts);
    viewer.SetRecords(std::move(records));
    viewer.show();
    QApplication::processEvents();
    viewer.List()->viewport()->repaint();
    QScrollBar* bar = viewer.List()->verticalScrollBar();
    ASSERT_EQ(bar->value(), bar->maximum());

    // Jumps across the whole list and page steps, each painted at once.
    constexpr int kSteps = 200;
    for (int i = 0; i < kSteps; ++i) {
        bar->setValue(i % 2 == 0 ? bar->maximum() * i / kSteps : bar->value() + bar->pageStep());
        viewer.List()->viewport()->repaint();
    }
    EXPECT_EQ(viewer.List()->model()->rowCount(), kRecords);
}

TEST(LargeProtocol, EditorMovesAndDeletesAmongAllRecords) {
    test::ScriptedPrompts prompts;
    ProtoEditor editor("User1");
    for (const ProtoRecord& r : LargeProtocol()) editor.AddRecord(r);
    const FixedClock clock(Local(2024, 6, 1, 0, 0));
    const ScopedClock useClock(clock);

    CProtoDlg dialog(editor, prompts);
    dialog.show();
    QApplication::processEvents();

    // The last record moves to the very beginning.
    QTreeView& list = *dialog.List();
    list.selectionModel()->select(list.model()->index(kRecords - 1, 0),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    dialog.HourEdit()->setText(QStringLiteral("0"));
    dialog.DatePicker()->setDate(QDate(2022, 12, 31));
    QTest::mouseClick(dialog.ChangeButton(), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(dialog.GetSingleSelection(), 0);

    // Everything but the first and the last row, in one go.
    list.selectionModel()->select(
        QItemSelection(list.model()->index(1, 0), list.model()->index(kRecords - 2, 4)),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QTest::mouseClick(dialog.DeleteButton(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(editor.GetRecordCount(), 2u);
}

}  // namespace
}  // namespace kavus
