#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <string>
#include <vector>

#include "UiViewerSupport.h"
#include "panel/AppSettings.h"
#include "panel/UserEntry.h"
#include "platform/Clock.h"
#include "platform/Text1251.h"
#include "viewer/qt/OpenProtocolViewer.h"
#include "viewer/qt/ProtoDlg.h"
#include "viewer/qt/ProtoViewer.h"

namespace kavus {
namespace {

using test::Local;
using test::ReadBytes;
using test::Record;
using test::ScriptedPrompts;

const std::string kUser("Иванов"_w);

class OpenProtocolViewerTest : public ::testing::Test {
protected:
    const TimeValue now_ = Local(2024, 3, 5, 12, 30);
    FixedClock clock_{now_};
    ScopedClock useClock_{clock_};
    test::TempDir folder_;
    std::string path_ = folder_.File("user.wlg");
    ScriptedPrompts prompts_;
};

TEST_F(OpenProtocolViewerTest, AnEditThroughTheWindowsKeepsWhatTheClientAppendedMeanwhile) {
    const ProtoRecord morning = Record(Activity, Local(2024, 3, 5, 9, 0), kUser, "Alpha", "Design", 3);
    const ProtoRecord lunch = Record(WorkFinished, Local(2024, 3, 5, 11, 0), kUser, "", "", 0);
    const ProtoRecord mark = Record(Presence, Local(2024, 3, 5, 11, 10), kUser, "", "", 0);
    test::WriteBytes(path_, morning.FormatLine() + lunch.FormatLine() + mark.FormatLine() + "garbage\r\n");
    const std::string appended =
        Record(Activity, Local(2024, 3, 5, 12, 0), kUser, "Beta", "Plan", 1).FormatLine();

    UserEntry entry(path_);
    prompts_.answers = {MessageAnswer::Yes};
    bool viewerSeen = false, editorSeen = false;
    test::WhenModal<CProtoViewer>([&](CProtoViewer& viewer) {
        viewerSeen = true;
        EXPECT_EQ(viewer.List()->model()->rowCount(), 2);  // the presence mark is not shown
        test::WhenModal<CProtoDlg>([&](CProtoDlg& editor) {
            editorSeen = true;
            // The end of work goes; meanwhile the client writes on.
            editor.List()->selectionModel()->select(editor.List()->model()->index(1, 0),
                                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
            QTest::mouseClick(editor.DeleteButton(), Qt::LeftButton);
            test::AppendBytes(path_, appended);
            QTest::mouseClick(editor.OkButton(), Qt::LeftButton);
        });
        QTest::mouseClick(viewer.EditButton(), Qt::LeftButton);
        if (viewer.isVisible()) viewer.reject();  // only when the save did not close it
    });
    OpenProtocolViewer(nullptr, entry, prompts_);

    EXPECT_TRUE(viewerSeen);
    EXPECT_TRUE(editorSeen);
    // Read errors were shown twice: when opening (with the path) and before editing.
    ASSERT_EQ(prompts_.texts.size(), 2u);
    EXPECT_EQ(prompts_.texts[0].text.rfind(path_ + "\r\n", 0), 0u);
    EXPECT_EQ(prompts_.texts[1].text.rfind(std::string(AbnormalEndNotice()), 0), 0u);
    EXPECT_EQ(ReadBytes(path_), morning.FormatLine() + appended);
    // The row was reloaded from the saved file: work goes on since 09:00.
    EXPECT_EQ(entry.userName, kUser);
    EXPECT_EQ(entry.workStart, morning.time);
    EXPECT_EQ(entry.projectText, "Beta");
}

TEST_F(OpenProtocolViewerTest, ClosingTheViewerReloadsTheRow) {
    const ProtoRecord record = Record(Activity, Local(2024, 3, 5, 9, 0), kUser, "Alpha", "Design", 3);
    test::WriteBytes(path_, record.FormatLine());
    UserEntry entry(path_);
    test::WhenModal<CProtoViewer>(
        [](CProtoViewer& viewer) { QTest::mouseClick(viewer.CloseButton(), Qt::LeftButton); });
    OpenProtocolViewer(nullptr, entry, prompts_);
    EXPECT_EQ(test::ReadBytes(path_), record.FormatLine());
    EXPECT_EQ(entry.userName, kUser);
    EXPECT_EQ(entry.projectText, "Alpha");
    EXPECT_TRUE(prompts_.messages.empty());
}

TEST_F(OpenProtocolViewerTest, AFileThatCannotBeReadShowsNoViewer) {
    UserEntry entry(folder_.File("nobody.wlg"));
    entry.projectText = "unchanged";
    bool viewerShown = false;
    // Should a viewer open after all, close it rather than hang.
    QTimer::singleShot(0, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            viewerShown = true;
            modal->close();
        }
    });
    OpenProtocolViewer(nullptr, entry, prompts_);
    QApplication::processEvents();
    EXPECT_FALSE(viewerShown);
    ASSERT_EQ(prompts_.messages.size(), 1u);
    EXPECT_EQ(prompts_.messages[0].text, std::string("Не удалось открыть файл "_w) + entry.protocolPath);
    EXPECT_EQ(prompts_.messages[0].icon, MessageIcon::Error);
    EXPECT_EQ(entry.projectText, "unchanged");  // no reload without a viewer
}

}  // namespace
}  // namespace kavus
