#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>

#include "UiViewerSupport.h"
#include "common/CliRun.h"
#include "platform/Clock.h"
#include "platform/Text1251.h"
#include "ui/QtPrompts.h"
#include "viewer/ProtocolViewing.h"
#include "viewer/qt/EditHistoryDlg.h"
#include "viewer/qt/ProtoViewer.h"

namespace kavus {
namespace {

using test::ReadBytes;
using test::Record;
using test::WriteBytes;

TEST(EditHistoryDlg, ListsTheEditsAndRestoresTheChosenBackup) {
    test::TempDir folder;
    test::TempDir data;
    const std::string path = folder.File("user.wlg");
    const std::string original =
        Record(Activity, test::Local(2024, 3, 5, 8, 0), "U", "A;1", "T", 0).FormatLine() +
        Record(Activity, test::Local(2024, 3, 5, 9, 0), "U", "B", "T", 0).FormatLine();
    WriteBytes(path, original);
    FixedClock clock(test::Local(2024, 3, 5, 13, 0));
    ScopedClock use(clock);
    const EditHistory history(data.Path());
    test::ScriptedPrompts prompts;
    prompts.answers = {MessageAnswer::Yes};
    ASSERT_EQ(EditProtocol(
                  path, "U", prompts,
                  [](ProtoEditor& editor) {
                      editor.DeleteRecords({0});
                      return true;
                  },
                  &history),
              EditOutcome::Saved);
    const std::string appended =
        Record(WorkFinished, test::Local(2024, 3, 5, 12, 0), "U", "", "", 0).FormatLine();
    test::AppendBytes(path, appended);

    // The command-line tool prints the same log.
    const test::CliRun run = test::RunCli({"history", "--raw", "--data", data.Path(), path});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("удалена запись"_w), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("A;1"), std::string::npos);

    CEditHistoryDlg dialog(history, path, prompts);
    ASSERT_EQ(dialog.List()->count(), 1);
    EXPECT_TRUE(dialog.List()->item(0)->text().contains(FromCp1251("удалена запись"_w)));
    prompts.answers = {MessageAnswer::Yes};
    dialog.OnRestore();
    EXPECT_TRUE(dialog.Restored());
    EXPECT_EQ(ReadBytes(path), original + appended);
    EXPECT_EQ(dialog.List()->count(), 2);  // the restore is listed too

    // The viewer offers it beside its own buttons.
    CProtoViewer viewer("U", path, prompts);
    ASSERT_NE(viewer.HistoryButton(), nullptr);
    EXPECT_EQ(viewer.HistoryButton()->text(), FromCp1251("История правок"_w));
}

}  // namespace
}  // namespace kavus
