#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UiViewerSupport.h"
#include "platform/Clock.h"
#include "platform/Text1251.h"
#include "viewer/qt/ProtoDatePicker.h"
#include "viewer/qt/ProtoDlg.h"

namespace kavus {
namespace {

using test::Local;
using test::Record;
using test::ScriptedPrompts;

std::vector<std::string> Tasks(const ProtoEditor& editor) {
    std::vector<std::string> tasks;
    for (const ProtoRecord& r : editor.GetRecords()) tasks.push_back(r.task);
    return tasks;
}

class ProtoDlgTest : public ::testing::Test {
protected:
    ProtoDlgTest() {
        for (const ProtoRecord& r : records_) editor_.AddRecord(r);
        dialog_ = std::make_unique<CProtoDlg>(editor_, prompts_);
        dialog_->show();
        QApplication::processEvents();
    }

    QTreeView& List() { return *dialog_->List(); }
    void ClickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QRect rect = List().visualRect(List().model()->index(row, 0));
        QTest::mouseClick(List().viewport(), Qt::LeftButton, modifiers, rect.center());
    }
    int SelectedCount() { return static_cast<int>(List().selectionModel()->selectedRows().size()); }
    void Type(QLineEdit* edit, const char* text) {
        edit->clear();
        QTest::keyClicks(edit, QString::fromLatin1(text));
    }

    const TimeValue now_ = Local(2024, 3, 5, 18, 0);
    FixedClock clock_{now_};
    ScopedClock useClock_{clock_};
    const std::vector<ProtoRecord> records_ = {Record(Activity, Local(2024, 3, 5, 7, 5), "U", "P", "a", 1),
                                               Record(Activity, Local(2024, 3, 5, 9, 0), "U", "P", "b", 1),
                                               Record(Activity, Local(2024, 3, 5, 10, 0), "U", "P", "c", 1),
                                               Record(WorkFinished, Local(2024, 3, 5, 10, 0), "d", "", "", 0),
                                               Record(Activity, Local(2024, 3, 5, 11, 30), "U", "P", "e", 1)};
    ScriptedPrompts prompts_;
    ProtoEditor editor_{std::string("Иванов"_w)};
    std::unique_ptr<CProtoDlg> dialog_;
};

TEST_F(ProtoDlgTest, OpensWithNothingSelectedAndFollowsTheSelection) {
    EXPECT_EQ(dialog_->windowTitle(), QStringLiteral("Редактирование протокола пользователя: Иванов"));
    EXPECT_EQ(List().model()->rowCount(), 5);
    EXPECT_FALSE(List().selectionModel()->hasSelection());
    EXPECT_FALSE(dialog_->ChangeButton()->isEnabled());
    EXPECT_FALSE(dialog_->DeleteButton()->isEnabled());
    EXPECT_TRUE(dialog_->HourEdit()->text().isEmpty());
    EXPECT_TRUE(dialog_->MinuteEdit()->text().isEmpty());
    EXPECT_EQ(dialog_->DatePicker()->GetValue(), now_);
    EXPECT_EQ(dialog_->DatePicker()->date(), QDate(2024, 3, 5));
    EXPECT_TRUE(dialog_->OkButton()->isDefault());

    ClickRow(0);
    EXPECT_TRUE(dialog_->ChangeButton()->isEnabled());
    EXPECT_TRUE(dialog_->DeleteButton()->isEnabled());
    EXPECT_EQ(dialog_->HourEdit()->text(), QStringLiteral("7"));
    EXPECT_EQ(dialog_->MinuteEdit()->text(), QStringLiteral("5"));
    EXPECT_EQ(dialog_->DatePicker()->GetValue(), records_[0].time);

    // Three rows: no change, but deletion; the edits keep what they showed.
    ClickRow(2, Qt::ControlModifier);
    ClickRow(4, Qt::ControlModifier);
    EXPECT_EQ(SelectedCount(), 3);
    EXPECT_EQ(dialog_->GetSingleSelection(), -1);
    EXPECT_FALSE(dialog_->ChangeButton()->isEnabled());
    EXPECT_TRUE(dialog_->DeleteButton()->isEnabled());
    EXPECT_EQ(dialog_->HourEdit()->text(), QStringLiteral("7"));

    dialog_->DeleteButton()->setFocus();
    QTest::keyClick(dialog_->DeleteButton(), Qt::Key_Space);
    EXPECT_EQ(Tasks(editor_), (std::vector<std::string>{"b", ""}));
    EXPECT_EQ(List().model()->rowCount(), 2);
    EXPECT_EQ(SelectedCount(), 0);
    EXPECT_FALSE(dialog_->ChangeButton()->isEnabled());
    EXPECT_FALSE(dialog_->DeleteButton()->isEnabled());
    EXPECT_TRUE(editor_.IsModified());
    // The keyboard goes on in the list, and Enter there is still OK.
    EXPECT_EQ(dialog_->focusWidget(), &List());
    EXPECT_TRUE(dialog_->OkButton()->isDefault());
}

TEST_F(ProtoDlgTest, TheDeleteKeyInTheListRemovesTheSelectedRowsAsTheButtonDoes) {
    List().setFocus();
    // Nothing selected: the key does nothing, as the disabled button.
    QTest::keyClick(&List(), Qt::Key_Delete);
    EXPECT_EQ(List().model()->rowCount(), 5);
    EXPECT_FALSE(editor_.IsModified());

    ClickRow(1);
    ClickRow(3, Qt::ControlModifier);
    QTest::keyClick(&List(), Qt::Key_Delete);
    EXPECT_EQ(Tasks(editor_), (std::vector<std::string>{"a", "c", "e"}));
    EXPECT_EQ(SelectedCount(), 0);
    EXPECT_FALSE(dialog_->DeleteButton()->isEnabled());
    EXPECT_TRUE(editor_.IsModified());

    // In the hour edit the key edits the text, and deletes no record.
    ClickRow(0);
    Type(dialog_->HourEdit(), "12");
    dialog_->HourEdit()->setCursorPosition(0);
    QTest::keyClick(dialog_->HourEdit(), Qt::Key_Delete);
    EXPECT_EQ(dialog_->HourEdit()->text(), QStringLiteral("2"));
    EXPECT_EQ(List().model()->rowCount(), 3);
}

TEST_F(ProtoDlgTest, AChangeMovesTheRecordAndSelectsItAtItsNewPlace) {
    ClickRow(0);
    Type(dialog_->HourEdit(), "10");
    Type(dialog_->MinuteEdit(), " 0");
    QTest::mouseClick(dialog_->ChangeButton(), Qt::LeftButton);
    // After both 10:00 records, before 11:30.
    EXPECT_EQ(Tasks(editor_), (std::vector<std::string>{"b", "c", "", "a", "e"}));
    EXPECT_EQ(dialog_->GetSingleSelection(), 3);
    EXPECT_EQ(List().model()->data(List().model()->index(3, 0)).toString(),
              QStringLiteral("05/03/2024 10:00"));
    EXPECT_EQ(List().model()->data(List().model()->index(3, 4)).toString(), QStringLiteral("Иванов"));
    EXPECT_EQ(dialog_->HourEdit()->text(), QStringLiteral("10"));
    EXPECT_EQ(dialog_->MinuteEdit()->text(), QStringLiteral("0"));
    EXPECT_TRUE(editor_.IsModified());
    EXPECT_TRUE(prompts_.messages.empty());
}

TEST_F(ProtoDlgTest, ThePickedDateKeepsTheTimeOfDayItWasSetTo) {
    ClickRow(2);                                        // 10:00
    dialog_->DatePicker()->setDate(QDate(2024, 3, 1));  // as the calendar does
    EXPECT_EQ(dialog_->DatePicker()->GetValue(), Local(2024, 3, 1, 10, 0));
    Type(dialog_->HourEdit(), "8");
    Type(dialog_->MinuteEdit(), "15");
    QTest::mouseClick(dialog_->ChangeButton(), Qt::LeftButton);
    EXPECT_EQ(editor_.GetRecord(0).time, Local(2024, 3, 1, 8, 15));
    EXPECT_EQ(editor_.GetRecord(0).task, "c");
}

TEST_F(ProtoDlgTest, RejectedChangesRestoreTheRowAndItsSelection) {
    struct Case {
        const char* name;
        const char* hour;
        const char* minute;
        std::string message;
    };
    const Case cases[] = {
        {"hour 24", "24", "0", std::string("Час не может быть меньше 0 и больше 23"_w)},
        {"hour -1", "-1", "0", std::string("Час не может быть меньше 0 и больше 23"_w)},
        {"minute 60", "9", "60", std::string("Минута не может быть меньше 0 и больше 60"_w)},
        {"after now", "18", "1", std::string("Время начала больше текущего"_w)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts_.messages.clear();
        ClickRow(2);
        Type(dialog_->HourEdit(), c.hour);
        Type(dialog_->MinuteEdit(), c.minute);
        QTest::mouseClick(dialog_->ChangeButton(), Qt::LeftButton);
        ASSERT_EQ(prompts_.messages.size(), 1u);
        EXPECT_EQ(prompts_.messages[0].text, c.message);
        EXPECT_EQ(prompts_.messages[0].icon, MessageIcon::Error);
        EXPECT_EQ(prompts_.messages[0].buttons, MessageButtons::Ok);
        EXPECT_EQ(editor_.GetRecords(), records_);
        EXPECT_EQ(List().model()->rowCount(), 5);
        EXPECT_EQ(dialog_->GetSingleSelection(), 2);
        EXPECT_EQ(dialog_->HourEdit()->text(), QStringLiteral("10"));
        EXPECT_EQ(dialog_->MinuteEdit()->text(), QStringLiteral("0"));
        EXPECT_TRUE(dialog_->ChangeButton()->isEnabled());
        EXPECT_FALSE(editor_.IsModified());
    }
}

TEST_F(ProtoDlgTest, ClosePaths) {
    enum class Then { Accepted, Rejected, Open };
    struct Case {
        const char* name;
        bool modify;
        std::deque<MessageAnswer> answers;
        std::function<void(CProtoDlg&)> act;
        bool asks;
        Then then;
    };
    const auto ok = [](CProtoDlg& d) { QTest::mouseClick(d.OkButton(), Qt::LeftButton); };
    const auto enter = [](CProtoDlg& d) { QTest::keyClick(d.List(), Qt::Key_Return); };
    const auto cancel = [](CProtoDlg& d) { QTest::mouseClick(d.CancelButton(), Qt::LeftButton); };
    const auto esc = [](CProtoDlg& d) { QTest::keyClick(d.List(), Qt::Key_Escape); };
    const auto closeBox = [](CProtoDlg& d) { d.close(); };
    const Case cases[] = {
        {"OK", true, {}, ok, false, Then::Accepted},
        {"Enter", false, {}, enter, false, Then::Accepted},
        {"Cancel button after a change", true, {}, cancel, false, Then::Rejected},
        {"Esc unmodified", false, {}, esc, false, Then::Rejected},
        {"Esc modified, Yes", true, {MessageAnswer::Yes}, esc, true, Then::Accepted},
        {"Esc modified, No", true, {MessageAnswer::No}, esc, true, Then::Rejected},
        {"Esc modified, Cancel", true, {MessageAnswer::Cancel}, esc, true, Then::Open},
        {"close box modified, Yes", true, {MessageAnswer::Yes}, closeBox, true, Then::Accepted},
        {"close box unmodified", false, {}, closeBox, false, Then::Rejected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProtoEditor editor("User1");
        for (const ProtoRecord& r : records_) editor.AddRecord(r);
        ScriptedPrompts prompts;
        prompts.answers = c.answers;
        CProtoDlg dialog(editor, prompts);
        dialog.show();
        QApplication::processEvents();
        if (c.modify) {
            dialog.List()->selectionModel()->select(dialog.List()->model()->index(1, 0),
                                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
            QTest::mouseClick(dialog.DeleteButton(), Qt::LeftButton);
            ASSERT_TRUE(editor.IsModified());
        }
        c.act(dialog);
        if (c.asks) {
            ASSERT_EQ(prompts.messages.size(), 1u);
            EXPECT_EQ(prompts.messages[0].text, std::string("Сохранить изменения?"_w));
            EXPECT_EQ(prompts.messages[0].icon, MessageIcon::None);
            EXPECT_EQ(prompts.messages[0].buttons, MessageButtons::YesNoCancel);
        } else {
            EXPECT_TRUE(prompts.messages.empty());
        }
        EXPECT_EQ(dialog.isVisible(), c.then == Then::Open);
        if (c.then != Then::Open) {
            EXPECT_EQ(dialog.result(), c.then == Then::Accepted ? QDialog::Accepted : QDialog::Rejected);
        }
    }
}

TEST(ProtoDlgEmpty, BothButtonsDisabledAndOkStillCloses) {
    ScriptedPrompts prompts;
    ProtoEditor editor("User1");
    CProtoDlg dialog(editor, prompts);
    dialog.show();
    QApplication::processEvents();
    EXPECT_EQ(dialog.List()->model()->rowCount(), 0);
    EXPECT_FALSE(dialog.ChangeButton()->isEnabled());
    EXPECT_FALSE(dialog.DeleteButton()->isEnabled());
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace kavus
