#include <gtest/gtest.h>

#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QTreeView>
#include <string>
#include <vector>

#include "UiViewerSupport.h"
#include "platform/Text1251.h"
#include "ui/CutTextTips.h"
#include "ui/QtPrompts.h"
#include "viewer/qt/ProtoViewer.h"

namespace kavus {
namespace {

using test::Local;
using test::Record;
using test::ScriptedPrompts;

std::vector<ProtoRecord> ManyRecords(int count) {
    std::vector<ProtoRecord> records;
    for (int i = 0; i < count; ++i)
        records.push_back(Record(Activity, Local(2024, 3, 5, 8, 0) + i * 60, "U", "P", std::to_string(i), 1));
    return records;
}

TEST(ProtoViewer, OpensScrolledToTheLastRowWithNothingSelected) {
    ScriptedPrompts prompts;
    CProtoViewer viewer(std::string("Иванов"_w), "/nowhere/user.wlg", prompts);
    const std::vector<ProtoRecord> records = ManyRecords(300);
    for (const ProtoRecord& r : records) viewer.AddRecord(r);
    viewer.show();
    QApplication::processEvents();

    EXPECT_EQ(viewer.windowTitle(), QStringLiteral("Просмотр протокола пользователя: Иванов"));
    QTreeView& list = *viewer.List();
    ASSERT_EQ(list.model()->rowCount(), 300);
    EXPECT_EQ(list.model()->data(list.model()->index(299, 2)).toString(), QStringLiteral("299"));
    const int width = list.contentsRect().width() / 5;
    for (int column = 0; column < 5; ++column) EXPECT_EQ(list.columnWidth(column), width) << column;
    EXPECT_FALSE(list.header()->sectionsClickable());
    EXPECT_EQ(list.selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_EQ(list.selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_GT(list.verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(list.verticalScrollBar()->value(), list.verticalScrollBar()->maximum());
    EXPECT_FALSE(list.selectionModel()->hasSelection());
    EXPECT_EQ(viewer.EditButton()->text(), QStringLiteral("Редактировать"));
    EXPECT_EQ(viewer.CloseButton()->text(), QStringLiteral("Закрыть"));
    EXPECT_TRUE(prompts.messages.empty());
}

TEST(ProtoViewer, ACellThatCutsItsTextShowsItWholeAsATip) {
    ScriptedPrompts prompts;
    CProtoViewer viewer(std::string("Иванов"_w), "/nowhere/user.wlg", prompts);
    const std::string longTask =
        std::string("Обсуждение; планирование бюджета отдела на следующий квартал"_w);
    viewer.AddRecord(Record(Activity, Local(2024, 3, 5, 8, 0), "U", "P", longTask, 1));
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    QTreeView& list = *viewer.List();
    auto* tips = qobject_cast<CutTextTips*>(list.itemDelegate());
    ASSERT_NE(tips, nullptr);
    const auto optionAt = [&](const QModelIndex& index) {
        QStyleOptionViewItem option;
        option.initFrom(list.viewport());
        option.widget = &list;
        option.rect = list.visualRect(index);
        return option;
    };
    const QModelIndex task = list.model()->index(0, 2);
    const QModelIndex project = list.model()->index(0, 1);
    EXPECT_EQ(tips->TipFor(optionAt(task), task).toStdString(), FromCp1251(longTask).toStdString());
    EXPECT_TRUE(tips->TipFor(optionAt(project), project).isEmpty());
    // Wide enough, the task shows whole and wants no tip either.
    list.setColumnWidth(2, list.fontMetrics().horizontalAdvance(FromCp1251(longTask)) + 40);
    EXPECT_TRUE(tips->TipFor(optionAt(task), task).isEmpty());

    // The view asks for it when the mouse rests on the cell.
    list.setColumnWidth(2, 60);
    const QPoint at = list.visualRect(task).center();
    QHelpEvent rest(QEvent::ToolTip, at, list.viewport()->mapToGlobal(at));
    QApplication::sendEvent(list.viewport(), &rest);
    EXPECT_EQ(QToolTip::text().toStdString(), FromCp1251(longTask).toStdString());
    QToolTip::hideText();
}

TEST(ProtoViewer, EmptyProtocolOpensAnEmptyList) {
    ScriptedPrompts prompts;
    CProtoViewer viewer("User1", "/nowhere/user.wlg", prompts);
    viewer.show();
    QApplication::processEvents();
    EXPECT_EQ(viewer.List()->model()->rowCount(), 0);
    EXPECT_TRUE(viewer.isVisible());
}

TEST(ProtoViewer, ClosePaths) {
    struct Case {
        const char* name;
        std::function<void(CProtoViewer&)> act;
    };
    const Case cases[] = {
        {"close button", [](CProtoViewer& v) { QTest::mouseClick(v.CloseButton(), Qt::LeftButton); }},
        {"Esc in the list", [](CProtoViewer& v) { QTest::keyClick(v.List(), Qt::Key_Escape); }},
        {"Enter in the list", [](CProtoViewer& v) { QTest::keyClick(v.List(), Qt::Key_Return); }},
        {"close box", [](CProtoViewer& v) { v.close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPrompts prompts;
        CProtoViewer viewer("User1", "/nowhere/user.wlg", prompts);
        viewer.SetRecords(ManyRecords(3));
        viewer.show();
        QApplication::processEvents();
        c.act(viewer);
        EXPECT_FALSE(viewer.isVisible());
        EXPECT_TRUE(prompts.messages.empty());
    }
}

TEST(ProtoViewer, OnlyASuccessfulSaveClosesIt) {
    test::TempDir folder;
    const std::string path = folder.File("user.wlg");
    const std::string original = Record(Activity, Local(2024, 3, 5, 9, 0), "U", "P", "T", 1).FormatLine();
    struct Case {
        const char* name;
        MessageAnswer warningAnswer;
        bool editorOk;
        bool rewriteMeanwhile;  // makes the save fail
        EditOutcome want;
    };
    const Case cases[] = {
        {"warning declined", MessageAnswer::No, true, false, EditOutcome::Declined},
        {"editor cancelled", MessageAnswer::Yes, false, false, EditOutcome::Cancelled},
        {"save failed", MessageAnswer::Yes, true, true, EditOutcome::SaveFailed},
        {"saved", MessageAnswer::Yes, true, false, EditOutcome::Saved},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteBytes(path, original);
        ScriptedPrompts prompts;
        prompts.answers = {c.warningAnswer};
        CProtoViewer viewer("User1", path, prompts);
        viewer.SetRecords(ManyRecords(3));
        int editorRuns = 0;
        viewer.SetEditorRunner([&](ProtoEditor& editor) {
            ++editorRuns;
            EXPECT_EQ(editor.GetRecordCount(), 1u);  // from the file, not from the rows
            if (editorRuns > 1) return false;        // given back after a failed save: closed
            if (c.rewriteMeanwhile) test::WriteBytes(path, "2;20240305100000;X;;;0;\r\n");
            return c.editorOk;
        });
        viewer.show();
        QApplication::processEvents();
        QTest::mouseClick(viewer.EditButton(), Qt::LeftButton);
        EXPECT_EQ(viewer.GetLastEditOutcome(), c.want);
        EXPECT_EQ(editorRuns, c.warningAnswer == MessageAnswer::No ? 0 : c.rewriteMeanwhile ? 2 : 1);
        const bool closed = c.want == EditOutcome::Saved;
        EXPECT_EQ(viewer.isVisible(), !closed);
        if (closed) {
            EXPECT_EQ(viewer.result(), QDialog::Accepted);
        }
        // The rows stay as they were, whatever the file holds now.
        EXPECT_EQ(viewer.List()->model()->rowCount(), 3);
    }
}

}  // namespace
}  // namespace kavus
