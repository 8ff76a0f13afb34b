/*
 * Checks how typed integers are parsed and how the settings dialog loads, validates and hands back
 * its values. A dialog test fills a SettingsDialogData, passes it to Initialize, changes widgets
 * and clicks buttons, then looks at result(), Data() and the messages collected by
 * ScriptedPrompts. The dialog is neither shown nor run modally: click() acts at once, so each
 * check can directly follow the step it belongs to.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include "TestSupport.h"
#include "panel/SettingsReadBack.h"
#include "panel/qt/ConfDlg.h"
#include "platform/Text1251.h"
#include "ui/QtPrompts.h"

namespace kavus {
namespace {

using test::ScriptedPrompts;

// Compared as whole texts, so the wording counts too. The upper limit is inclusive: the cases
// below accept 600 and refuse 601.
const std::string kNotInteger = "Please enter an integer.";
const std::string kOutOfRange = "Please enter an integer between 1 and 600.";

TEST(SettingsReadBack, IntegerFieldsTakeSignDigitsAndBlanks) {
    struct Case {
        const char* text;
        bool ok;
        std::int32_t value;
    };
    // Spaces and tabs may surround the number, a newline may not, and the sign must touch the
    // digits: `-1` reads, `- 5` does not. Leading zeros stay decimal, so `007` is 7. Both ends of
    // the 32-bit range are accepted and one above the top is refused; the twenty nines would
    // overflow even 64 bits. The lowest value is written as a subtraction because 2147483648 does
    // not fit a 32-bit int literal.
    const Case cases[] = {
        {"5", true, 5},
        {" \t+600\t ", true, 600},
        {"-1", true, -1},
        {"007", true, 7},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"", false, 0},
        {"  ", false, 0},
        {"+", false, 0},
        {"- 5", false, 0},
        {"5 5", false, 0},
        {"1.5", false, 0},
        {"0x10", false, 0},
        {"12a", false, 0},
        {"\n5", false, 0},
        {"2147483648", false, 0},
        {"99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Differs from each expected value, so a parse that reports success without storing
        // anything is noticed. After a refusal the value is left unchecked.
        std::int32_t value = 12345;
        EXPECT_EQ(ParseDialogInteger(c.text, value), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
}

// The dialog as a first start shows it, with the fields a test changes.
struct DialogCase {
    const char* name;
    // Runs after Initialize, which fills the fields and would overwrite an earlier change.
    std::function<void(CConfDlg&)> edit;
    const std::string* message;  // null: accepted
    // The widget expected to have the focus after a refusal. It is null for accepted cases, where
    // it is not called.
    std::function<QWidget*(CConfDlg&)> focus;
};

class SettingsDialogTest : public ::testing::Test {
protected:
    // For the period, the timeout and the threshold -1 means switched off, and the edit then shows
    // a proposal. For width and height it is an ordinary value, shown and returned as -1.
    SettingsDialogData FirstStart() const {
        SettingsDialogData data;
        data.folderText = "/srv/protocols/";
        data.refreshPeriod = -1;
        data.silenceTimeout = -1;
        data.warningThreshold = -1;
        data.width = -1;
        data.height = -1;
        return data;
    }
    // Records messages and folder titles instead of opening windows, and takes the replies to the
    // folder chooser from folderAnswers.
    ScriptedPrompts prompts;
};

TEST_F(SettingsDialogTest, FirstStartShowsProposalsWithTheirEditsDisabled) {
    CConfDlg dialog(prompts);
    dialog.Initialize(FirstStart());
    EXPECT_EQ(dialog.windowTitle(), FromCp1251("Настройки"_w));
    EXPECT_EQ(dialog.FolderEdit()->text(), QStringLiteral("/srv/protocols/"));
    // Each row ties a check box to the edit it controls and to the number proposed while the
    // stored value is -1.
    const struct {
        QCheckBox* check;
        QLineEdit* edit;
        const char* proposal;
    } rows[] = {{dialog.RefreshCheck(), dialog.RefreshEdit(), "5"},
                {dialog.SilenceCheck(), dialog.SilenceEdit(), "40"},
                {dialog.WarningCheck(), dialog.WarningEdit(), "8"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.proposal);
        EXPECT_FALSE(row.check->isChecked());
        EXPECT_FALSE(row.edit->isEnabled());
        EXPECT_EQ(row.edit->text(), QString::fromLatin1(row.proposal));
    }
    EXPECT_EQ(dialog.WidthEdit()->text(), QStringLiteral("-1"));
    EXPECT_EQ(dialog.HeightEdit()->text(), QStringLiteral("-1"));
    EXPECT_TRUE(prompts.messages.empty());

    // OK hands back the folder, the unchecked boxes and the size as shown.
    dialog.OkButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const SettingsDialogData& data = dialog.Data();
    EXPECT_EQ(data.folderText, "/srv/protocols/");
    EXPECT_FALSE(data.refreshChecked || data.silenceChecked || data.warningChecked);
    EXPECT_EQ(data.width, -1);
    EXPECT_EQ(data.height, -1);
}

TEST_F(SettingsDialogTest, CheckBoxesEnableTheirEditsAndTheEditsKeepTheirValues) {
    SettingsDialogData stored = FirstStart();
    stored.refreshPeriod = 15;
    // Zero counts as switched off just like -1: the edit starts disabled and, once the box is
    // checked, shows the proposal 40 instead of 0.
    stored.silenceTimeout = 0;
    stored.warningThreshold = 3;
    CConfDlg dialog(prompts);
    dialog.Initialize(stored);
    EXPECT_TRUE(dialog.RefreshCheck()->isChecked());
    EXPECT_TRUE(dialog.RefreshEdit()->isEnabled());
    EXPECT_EQ(dialog.RefreshEdit()->text(), QStringLiteral("15"));
    EXPECT_FALSE(dialog.SilenceEdit()->isEnabled());
    EXPECT_EQ(dialog.WarningEdit()->text(), QStringLiteral("3"));

    dialog.RefreshCheck()->click();  // off
    EXPECT_FALSE(dialog.RefreshEdit()->isEnabled());
    // Switching off only disables the edit. The 15 stays in it and comes back through Data()
    // beside a cleared refreshChecked, so a caller has to look at the flag and not at the number
    // alone.
    EXPECT_EQ(dialog.RefreshEdit()->text(), QStringLiteral("15"));
    dialog.SilenceCheck()->click();  // on
    EXPECT_TRUE(dialog.SilenceEdit()->isEnabled());
    EXPECT_EQ(dialog.SilenceEdit()->text(), QStringLiteral("40"));

    dialog.OkButton()->click();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.Data().refreshChecked);
    EXPECT_EQ(dialog.Data().refreshPeriod, 15);
    EXPECT_TRUE(dialog.Data().silenceChecked);
    EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(SettingsDialogTest, OkChecksTheFieldsInOrderAndKeepsTheDialogOpen) {
    // Makes an edit step from a getter of the dialog. Field and text are captured by value because
    // the step runs long after this call has returned; the text pointers refer to string literals,
    // which stay valid.
    auto set = [](QLineEdit* (CConfDlg::*field)() const, const char* text) {
        return [field, text](CConfDlg& d) { (d.*field)()->setText(QString::fromLatin1(text)); };
    };
    auto both = [](std::function<void(CConfDlg&)> a, std::function<void(CConfDlg&)> b) {
        return [a, b](CConfDlg& d) {
            a(d);
            b(d);
        };
    };
    // The order cases break two fields at once, and the message and focus show which check came
    // first. With period `0` and silence `x`, the period reads as an integer, the silence field
    // then fails, and `Please enter an integer.` appears before the range is ever tested.
    const DialogCase cases[] = {
        {"period not a number", set(&CConfDlg::RefreshEdit, "five"), &kNotInteger,
         [](CConfDlg& d) { return d.RefreshEdit(); }},
        {"period 0", set(&CConfDlg::RefreshEdit, "0"), &kOutOfRange,
         [](CConfDlg& d) { return d.RefreshEdit(); }},
        {"period 601", set(&CConfDlg::RefreshEdit, "601"), &kOutOfRange,
         [](CConfDlg& d) { return d.RefreshEdit(); }},
        {"period 600", set(&CConfDlg::RefreshEdit, " 600 "), nullptr, nullptr},
        {"empty silence", set(&CConfDlg::SilenceEdit, ""), &kNotInteger,
         [](CConfDlg& d) { return d.SilenceEdit(); }},
        {"height", set(&CConfDlg::HeightEdit, "1.5"), &kNotInteger,
         [](CConfDlg& d) { return d.HeightEdit(); }},
        {"width", set(&CConfDlg::WidthEdit, "wide"), &kNotInteger, [](CConfDlg& d) { return d.WidthEdit(); }},
        {"threshold", set(&CConfDlg::WarningEdit, "8h"), &kNotInteger,
         [](CConfDlg& d) { return d.WarningEdit(); }},
        // Order: the silence timeout is read before the period's range is
        // tested, the range before the height, the width before the threshold.
        {"silence before range", both(set(&CConfDlg::RefreshEdit, "0"), set(&CConfDlg::SilenceEdit, "x")),
         &kNotInteger, [](CConfDlg& d) { return d.SilenceEdit(); }},
        {"range before height", both(set(&CConfDlg::RefreshEdit, "700"), set(&CConfDlg::HeightEdit, "x")),
         &kOutOfRange, [](CConfDlg& d) { return d.RefreshEdit(); }},
        {"width before threshold", both(set(&CConfDlg::WarningEdit, "x"), set(&CConfDlg::WidthEdit, "y")),
         &kNotInteger, [](CConfDlg& d) { return d.WidthEdit(); }},
        {"any size is fine", both(set(&CConfDlg::WidthEdit, "-77"), set(&CConfDlg::HeightEdit, "99999")),
         nullptr, nullptr},
    };
    for (const DialogCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh recorder for each case, so that the count of messages starts at zero; the
        // fixture's own would add up over the loop.
        ScriptedPrompts local;
        SettingsDialogData stored = FirstStart();
        // All boxes checked, so that every edit can take the focus.
        stored.refreshPeriod = 5;
        stored.silenceTimeout = 40;
        stored.warningThreshold = 8;
        CConfDlg dialog(local);
        dialog.Initialize(stored);
        c.edit(dialog);
        dialog.OkButton()->click();
        if (c.message == nullptr) {
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_TRUE(local.messages.empty());
            continue;
        }
        // A dialog that has not been finished reports Rejected, so this shows that OK did not
        // accept it.
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        // Exactly one message: checking stops at the first field that fails, even when a second
        // one is wrong too.
        ASSERT_EQ(local.messages.size(), 1u);
        EXPECT_EQ(local.messages[0].text, *c.message);
        EXPECT_EQ(local.messages[0].icon, MessageIcon::Warning);
        EXPECT_EQ(local.messages[0].buttons, MessageButtons::Ok);
        // Asks the dialog for its own focus child, which is known even while the window is not
        // active on the screen.
        EXPECT_EQ(dialog.focusWidget(), c.focus(dialog));
    }
}

TEST_F(SettingsDialogTest, PeriodOutOfRangeIsRefusedAlsoWhenSwitchedOff) {
    // Stored above 600: the complaint comes as the dialog opens.
    SettingsDialogData stored = FirstStart();
    // Being positive, 700 switches the period on, so the box starts checked and the click below
    // turns it off.
    stored.refreshPeriod = 700;
    CConfDlg dialog(prompts);
    dialog.Initialize(stored);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, kOutOfRange);

    dialog.RefreshCheck()->click();  // off: the edit is disabled but still checked
    dialog.OkButton()->click();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    // The complaint from opening is still in the list, so only the newest message is compared.
    EXPECT_EQ(prompts.messages.back().text, kOutOfRange);
    // The disabled edit cannot take the focus; its check box leads to it.
    EXPECT_EQ(dialog.focusWidget(), dialog.RefreshCheck());

    // Disabling blocks the user's typing, not setText, so the value can be corrected while the box
    // stays off.
    dialog.RefreshEdit()->setText(QStringLiteral("600"));
    // Messages from the earlier steps remain, so success is judged by the count not growing.
    const std::size_t before = prompts.messages.size();
    dialog.OkButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(prompts.messages.size(), before);
    EXPECT_FALSE(dialog.Data().refreshChecked);
    EXPECT_EQ(dialog.Data().refreshPeriod, 600);
}

TEST_F(SettingsDialogTest, FolderButtonChoosesAFolderAndKeepsTheTextWhenCancelled) {
    CConfDlg dialog(prompts);
    dialog.Initialize(FirstStart());
    // Typed but not stored: it survives the button only if the fields are read before the dialog
    // is filled again with the chosen folder.
    dialog.WidthEdit()->setText(QStringLiteral("900"));
    // Used up in order, one for each time the chooser opens; the empty second answer stands for a
    // cancelled choice.
    prompts.folderAnswers = {std::string("/data/Протоколы"_w), ""};

    dialog.FolderButton()->click();
    ASSERT_EQ(prompts.folderTitles.size(), 1u);
    EXPECT_EQ(prompts.folderTitles[0], std::string("Выберите каталог"_w));
    EXPECT_EQ(dialog.FolderEdit()->text(), FromCp1251("/data/Протоколы"_w));
    EXPECT_EQ(dialog.WidthEdit()->text(), QStringLiteral("900"));  // shown again as read

    dialog.FolderButton()->click();  // cancelled
    EXPECT_EQ(dialog.FolderEdit()->text(), FromCp1251("/data/Протоколы"_w));

    // A field that does not read stops the button before the chooser, so
    // nothing typed is thrown away.
    dialog.HeightEdit()->setText(QStringLiteral("tall"));
    dialog.FolderButton()->click();
    // Still the two from the clicks above: the third click ended at the unreadable height without
    // opening the chooser.
    EXPECT_EQ(prompts.folderTitles.size(), 2u);
    EXPECT_EQ(prompts.messages.back().text, kNotInteger);
    EXPECT_EQ(dialog.HeightEdit()->text(), QStringLiteral("tall"));
}

}  // namespace
}  // namespace kavus
