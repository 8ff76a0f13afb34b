/*
 * Checks the window that shows a message text in an editor, both opened directly and through
 * QtPrompts::ShowText. The texts go in as Windows-1251 bytes with CR LF breaks and are compared as
 * Unicode with plain LF, the form QPlainTextEdit returns. Tests that run the window queue an
 * action with WhenModal first, because exec() and ShowText return only once that action has closed
 * it.
 */
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <string>

#include "common/ModalDriver.h"
#include "platform/Text1251.h"
#include "reports/qt/TextMessageDlg.h"
#include "ui/DialogUnits.h"
#include "ui/QtPrompts.h"

namespace kavus {
namespace {

using test::WhenModal;

TEST(TextMessageDlg, ShowsTheTextWithCrLfBreaksUnderTheCaption) {
    const std::string text = std::string("Не удалось открыть файл "_w) + "/x/a.wlg\r\n" +
                             std::string("строка; с \"кавычками\"\tи табом"_w) + "\r\nlast\r\n";
    CTextMessageDlg dlg(std::string("Ошибка при обработке протоколов"_w), text);
    EXPECT_EQ(dlg.windowTitle(), FromCp1251("Ошибка при обработке протоколов"_w));
    EXPECT_EQ(dlg.size(), DluSize(532, 250));
    // Equal limits are what keeps the user from resizing the window.
    EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());
    auto* edit = dlg.findChild<QPlainTextEdit*>(QStringLiteral("edit1015"));
    ASSERT_NE(edit, nullptr);
    // The final break is kept, "last\r\n" becoming "last\n", and the quotes and the tab pass
    // through unchanged.
    EXPECT_EQ(edit->toPlainText(), FromCp1251("Не удалось открыть файл "_w) + QStringLiteral("/x/a.wlg\n") +
                                       FromCp1251("строка; с \"кавычками\"\tи табом"_w) +
                                       QStringLiteral("\nlast\n"));
    EXPECT_EQ(edit->lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_FALSE(edit->isReadOnly());
    EXPECT_EQ(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(edit->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    auto* ok = dlg.findChild<QPushButton*>(QStringLiteral("button1"));
    auto* cancel = dlg.findChild<QPushButton*>(QStringLiteral("button2"));
    ASSERT_TRUE(ok && cancel);
    EXPECT_TRUE(ok->isDefault());
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_EQ(cancel->text(), FromCp1251("Отмена"_w));
}

TEST(TextMessageDlg, EveryWayOfClosingJustCloses) {
    const struct {
        const char* name;
        std::function<void(CTextMessageDlg&)> close;
    } ways[] = {
        {"OK", [](CTextMessageDlg& d) { d.findChild<QPushButton*>(QStringLiteral("button1"))->click(); }},
        {"Отмена", [](CTextMessageDlg& d) { d.findChild<QPushButton*>(QStringLiteral("button2"))->click(); }},
        {"Enter in the text",
         [](CTextMessageDlg& d) {
             auto* edit = d.findChild<QPlainTextEdit*>(QStringLiteral("edit1015"));
             // The key goes to the editor and not to the dialog, since an editor would normally
             // take Enter as a new line; the window has to act on it first.
             QTest::keyClick(edit, Qt::Key_Return);
         }},
        {"Esc", [](CTextMessageDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"close box", [](CTextMessageDlg& d) { d.close(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        const std::string text = "line 1\r\nline 2";
        CTextMessageDlg dlg("caption", text);
        WhenModal<CTextMessageDlg>([&](CTextMessageDlg& d) { way.close(d); });
        dlg.exec();
        EXPECT_FALSE(dlg.isVisible());
        // Enter closes instead of breaking the line.
        EXPECT_EQ(dlg.findChild<QPlainTextEdit*>(QStringLiteral("edit1015"))->toPlainText(),
                  QStringLiteral("line 1\nline 2"));
    }
}

TEST(TextMessageDlg, SeveralThousandLinesScrollInAWindowOfFixedSize) {
    std::string text;
    constexpr int kLines = 20000;
    for (int i = 0; i < kLines; ++i) {
        text +=
            std::string("Обнаружена непрерывная активность пользователя \"User"_w) + std::to_string(i) +
            std::string(
                "\" с 05/03/2024 09:30:00 в течение 12 ч. 5 мин. Проект: \"Alpha\", задача: \"Design\"."_w);
        // No break follows the last line: it would start one more, empty block, and blockCount()
        // would give 20001 instead of 20000.
        if (i + 1 < kLines) text += "\r\n";
    }
    // Declared outside the block so that the values read from the open window outlive the dialog.
    QSize shownSize;
    int blocks = 0;
    int scrollMax = 0;
    {
        CTextMessageDlg dlg(std::string("Предупреждения при обработке протоколов"_w), text);
        const QSize before = dlg.size();
        WhenModal<CTextMessageDlg>([&](CTextMessageDlg& d) {
            auto* edit = d.findChild<QPlainTextEdit*>(QStringLiteral("edit1015"));
            blocks = edit->blockCount();
            edit->verticalScrollBar()->setValue(edit->verticalScrollBar()->maximum());
            scrollMax = edit->verticalScrollBar()->maximum();
            shownSize = d.size();
            d.accept();
        });
        dlg.exec();
        EXPECT_EQ(shownSize, before);
    }
    EXPECT_EQ(blocks, kLines);
    // A maximum above zero means the text is taller than the view, so it scrolls while the window
    // keeps its size.
    EXPECT_GT(scrollMax, 0);
}

TEST(TextMessageDlg, PromptsShowTextRunsTheWindow) {
    QString caption;
    QString shown;
    // ShowText makes its own dialog and hands nothing back, so the texts are copied out while the
    // window is open; reject() then lets ShowText return.
    WhenModal<CTextMessageDlg>([&](CTextMessageDlg& d) {
        caption = d.windowTitle();
        shown = d.findChild<QPlainTextEdit*>(QStringLiteral("edit1015"))->toPlainText();
        d.reject();
    });
    QtPrompts prompts;
    prompts.ShowText(std::string("Ошибка при чтении протокола"_w), "a\r\nb");
    EXPECT_EQ(caption, FromCp1251("Ошибка при чтении протокола"_w));
    EXPECT_EQ(shown, QStringLiteral("a\nb"));
}

}  // namespace
}  // namespace kavus
