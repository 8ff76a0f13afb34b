// F1: every window opens the page of the guide that tells about it, and a
// window of its own opened from it (a message box) that of its owner.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/HelpPages.h"
#include "common/MapStore.h"
#include "common/PanelWindowFixture.h"
#include "common/ScriptedPrompts.h"
#include "panel/qt/AboutDlg.h"
#include "panel/qt/ConfDlg.h"
#include "panel/qt/KAVUSDlg.h"
#include "pictures/qt/ChartDlg.h"
#include "pictures/qt/TimelineDlg.h"
#include "reports/qt/ProtoRptDlg.h"
#include "reports/qt/TypeRptDlg.h"
#include "ui/ContextHelp.h"
#include "viewer/EditHistory.h"
#include "viewer/ProtoEditor.h"
#include "viewer/qt/EditHistoryDlg.h"
#include "viewer/qt/ProtoDlg.h"
#include "viewer/qt/ProtoViewer.h"

namespace kavus {
namespace {

class ContextHelp : public test::PanelWindowFixture {
protected:
    ContextHelp() {
        InstallContextHelp([this](const QString& page) { pages.push_back(page); });
    }
    ~ContextHelp() override { InstallContextHelp({}); }

    // F1 where the keyboard is in that window; the page it asked for.
    std::string PageOfF1In(QWidget& window) {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QWidget* at = window.focusWidget() != nullptr ? window.focusWidget() : &window;
        pages.clear();
        QTest::keyClick(at, Qt::Key_F1);
        QCoreApplication::processEvents();
        window.hide();
        return pages.size() == 1 ? pages.front().toStdString() : std::to_string(pages.size()) + " pages";
    }

    std::vector<QString> pages;
    test::MapStore sizes;
    ProtoEditor editor{"user"};
    EditHistory history{"/nonexistent-history"};
};

TEST_F(ContextHelp, F1InEveryWindowOpensItsOwnPage) {
    struct Case {
        const char* page;
        std::function<std::unique_ptr<QWidget>()> make;
    };
    const Case cases[] = {
        {"panel.html", [&] { return MakePanel(); }},
        {"panel.html#settings", [&] { return std::make_unique<CConfDlg>(prompts); }},
        {"index.html", [] { return std::make_unique<CAboutDlg>(); }},
        {"reports.html#stats", [] { return std::make_unique<CTypeRptDlg>(); }},
        {"reports.html#consolidated", [] { return std::make_unique<CProtoRptDlg>(); }},
        {"viewer.html", [&] { return std::make_unique<CProtoViewer>("user", "/x/user.wlg", prompts); }},
        {"viewer.html#edit", [&] { return std::make_unique<CProtoDlg>(editor, prompts); }},
        {"viewer.html#history",
         [&] { return std::make_unique<CEditHistoryDlg>(history, "/x/user.wlg", prompts); }},
        {"pictures.html#timeline",
         [&] { return std::make_unique<CTimelineDlg>([] { return UserEntryList(); }, &sizes); }},
        {"pictures.html#charts",
         [&] {
             return std::make_unique<CChartDlg>(
                 QStringLiteral("chart"), [](double) { return Picture(); }, nullptr, &sizes);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        const std::unique_ptr<QWidget> window = c.make();
        EXPECT_EQ(PageOfF1In(*window), c.page);
    }

    // A message box of the viewer has no page of its own: the viewer's.
    CProtoViewer viewer("user", "/x/user.wlg", prompts);
    QMessageBox box(QMessageBox::Warning, QStringLiteral("KAVUS"), QStringLiteral("text"), QMessageBox::Ok,
                    &viewer);
    EXPECT_EQ(PageOfF1In(box), "viewer.html");

    // Only F1 itself: Shift+F1 is Qt's "what's this".
    CTypeRptDlg dialog;
    dialog.show();
    pages.clear();
    QTest::keyClick(&dialog, Qt::Key_F1, Qt::ShiftModifier);
    QCoreApplication::processEvents();
    EXPECT_TRUE(pages.empty());
}

#ifndef _WIN32
TEST_F(ContextHelp, ThePageOfTheGuideBesideTheProgramOrTheWholeGuide) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string program = (dir.path() + QStringLiteral("/kavus")).toStdString();
    const QString guide = dir.path() + QStringLiteral("/help");
    // No guide at all: the help command's own message, with its path.
    EXPECT_TRUE(HelpPageTarget(program, QStringLiteral("viewer.html#edit")).isEmpty());
    OpenHelpPage(prompts, program, QStringLiteral("viewer.html#edit"));
    EXPECT_EQ(prompts.opened,
              (std::vector<std::string>{(guide + QStringLiteral("/index.html")).toStdString()}));

    ASSERT_TRUE(QDir().mkpath(guide));
    for (const char* name : {"index.html", "viewer.html"}) {
        QFile page(guide + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    }
    const QString address = QUrl::fromLocalFile(guide + QStringLiteral("/viewer.html")).toString();
    EXPECT_EQ(HelpPageTarget(program, QStringLiteral("viewer.html#edit")).toStdString(),
              (address + QStringLiteral("#edit")).toStdString());
    EXPECT_EQ(HelpPageTarget(program, QStringLiteral("viewer.html")).toStdString(), address.toStdString());
    prompts.opened.clear();
    OpenHelpPage(prompts, program, QStringLiteral("viewer.html#edit"));
    EXPECT_EQ(prompts.opened, (std::vector<std::string>{(address + QStringLiteral("#edit")).toStdString()}));
    // A page the guide lacks: its start page rather than nothing.
    prompts.opened.clear();
    OpenHelpPage(prompts, program, QStringLiteral("reports.html#stats"));
    EXPECT_EQ(prompts.opened,
              (std::vector<std::string>{(guide + QStringLiteral("/index.html")).toStdString()}));

    // Where the help viewer shows the guide: the topic inside the help file
    // beside the program, whatever pages lie beside it; none without it.
    const bool helpFile = true;
    EXPECT_TRUE(HelpPageTarget(program, QStringLiteral("viewer.html#edit"), helpFile).isEmpty());
    QFile compiled(dir.path() + QStringLiteral("/kavus.chm"));
    ASSERT_TRUE(compiled.open(QIODevice::WriteOnly));
    EXPECT_EQ(HelpPageTarget(program, QStringLiteral("viewer.html#edit"), helpFile).toStdString(),
              (dir.path() + QStringLiteral("/kavus.chm::/viewer.html#edit")).toStdString());
    EXPECT_EQ(HelpPageTarget(program, QStringLiteral("viewer.html#edit"), !helpFile).toStdString(),
              (address + QStringLiteral("#edit")).toStdString());
}
#endif

}  // namespace
}  // namespace kavus
