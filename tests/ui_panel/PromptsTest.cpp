/*
 * Drives the Qt prompts through real dialogs and checks the conversions around them: code page
 * 1251 text, file filters, native paths and the Russian locale. A modal prompt returns only once
 * its dialog is closed, so a test first hands a callback to test::WhenModalShown and then calls
 * the prompt. The callback copies what the dialog shows into locals captured by reference and
 * closes it; the comparisons follow in the test body. PATH and the default locale belong to the
 * whole process, so the tests that change them save the old value first and put it back.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "TestSupport.h"
#include "platform/Text1251.h"
#include "ui/QtPrompts.h"

namespace kavus {
namespace {

TEST(QtPrompts, TextsCrossTheEdgeBothWays) {
    const std::string cp1251(std::string("Не удалось открыть файл \"№1\""_w));
    EXPECT_EQ(FromCp1251(cp1251), QStringLiteral("Не удалось открыть файл \"№1\""));
    EXPECT_EQ(ToCp1251(FromCp1251(cp1251)), cp1251);
    // Neither character exists in code page 1251, so each becomes one question mark: two
    // characters in, two bytes out.
    EXPECT_EQ(ToCp1251(QStringLiteral("日本")), "??");
}

TEST(QtPrompts, FileFiltersFromTheBarNotation) {
    // The bar notation alternates description and patterns and ends with a double bar. Qt reads
    // the patterns from the parentheses, so they are added where the description has none, with
    // `*.txt;*.log` turned into `*.txt *.log`. Where the two disagree, as with `(*.old)` against
    // `*.csv`, the pattern part wins.
    const struct {
        const char* bar;
        const char* qt;
    } cases[] = {
        {"Файлы CSV (*.csv)|*.csv|Все файлы (*.*)|*.*||", "Файлы CSV (*.csv);;Все файлы (*.*)"},
        {"Тексты|*.txt;*.log||", "Тексты (*.txt *.log)"},
        {"Отчеты (*.old)|*.csv||", "Отчеты (*.csv)"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bar);
        EXPECT_EQ(QtFilterFromBarNotation(QString::fromUtf8(c.bar)), QString::fromUtf8(c.qt));
    }
}

TEST(QtPrompts, MessageBoxCarriesTheApplicationNameIconAndRussianButtons) {
    ASSERT_TRUE(InstallQtTranslations());
    QtPrompts prompts;
    QString title, text, yes, no;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    test::WhenModalShown([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        // A fatal assertion in here leaves only the lambda; the test body still goes on once the
        // prompt returns.
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        yes = box->button(QMessageBox::Yes)->text();
        no = box->button(QMessageBox::No)->text();
        // The click ends the modal call and decides the answer, so everything wanted from the box
        // has to be read before it.
        box->button(QMessageBox::No)->click();
    });
    const MessageAnswer answer = prompts.ShowMessage(std::string("Строка 1\r\n<Строка 2>"_w),
                                                     MessageIcon::Question, MessageButtons::YesNo);
    EXPECT_EQ(answer, MessageAnswer::No);
    EXPECT_EQ(title, QStringLiteral("KAVUS"));
    // The line break arrives as a single \n, and the angle brackets stay in the text instead of
    // being dropped as markup.
    EXPECT_EQ(text, QStringLiteral("Строка 1\n<Строка 2>"));
    EXPECT_EQ(icon, QMessageBox::Question);
    // Button texts may contain an ampersand marking the shortcut key, which is no part of the word
    // compared.
    EXPECT_EQ(QString(yes).remove(QLatin1Char('&')), QStringLiteral("Да"));
    EXPECT_EQ(QString(no).remove(QLatin1Char('&')), QStringLiteral("Нет"));
}

TEST(QtPrompts, SaveAsAddsTheDefaultExtension) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QtPrompts prompts;
    SaveAsRequest request;
    request.initialName = std::string("СтатИспВрем.csv"_w);
    request.defaultExtension = "csv";
    request.filterText = std::string("Файлы CSV (*.csv)|*.csv|Все файлы (*.*)|*.*||"_w);
    QStringList filters;
    QString proposed;
    test::WhenModalShown([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        filters = dialog->nameFilters();
        // The edit is found by the object name Qt's own widget dialog gives it. Without it
        // `proposed` stays empty and the last comparison of the first round fails.
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            proposed = name->text();
        dialog->setDirectory(dir.path());
        dialog->selectFile(QStringLiteral("отчет"));
        // accept() is protected in QFileDialog but public in QDialog; being virtual, the call
        // through the base still runs the file dialog's version.
        static_cast<QDialog*>(dialog)->accept();
    });
    std::string path;
    ASSERT_TRUE(prompts.AskSaveAsPath(request, path));
    // The path in the system's own form: \\ between the folders on Windows.
    EXPECT_EQ(NativePathToQString(path), QDir::toNativeSeparators(dir.path() + QStringLiteral("/отчет.csv")));
    EXPECT_EQ(filters, (QStringList{QStringLiteral("Файлы CSV (*.csv)"), QStringLiteral("Все файлы (*.*)")}));
    EXPECT_EQ(proposed, QStringLiteral("СтатИспВрем.csv"));

    // Cancelling is told by the return value alone: `path` still holds the answer of the first
    // round.
    test::WhenModalShown([](QWidget* modal) { static_cast<QDialog*>(modal)->reject(); });
    EXPECT_FALSE(prompts.AskSaveAsPath(request, path));
}

// The report's file types: choosing the workbook turns the proposed name's
// extension into .xlsx, and a name typed without one gets .xlsx too. The
// dialog opens in the folder asked for.
TEST(QtPrompts, SaveAsFollowsTheChosenFileTypeAndOpensInTheGivenFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QtPrompts prompts;
    SaveAsRequest request;
    request.initialName = std::string("СтатИспВрем.csv"_w);
    request.defaultExtension = "csv";
    request.filterText =
        std::string("Файлы CSV (*.csv)|*.csv|Книга Excel (*.xlsx)|*.xlsx|Все файлы (*.*)|*.*||"_w);
    // The folder goes in as an encoded file system path, unlike the name and the filter, which are
    // built with _w.
    request.initialFolder = QFile::encodeName(dir.path()).toStdString();
    struct Case {
        const char* name;
        QString typed;  // empty: keep the proposed name
        QString expected;
    };
    const Case cases[] = {
        {"proposed name", QString(), QStringLiteral("/СтатИспВрем.xlsx")},
        {"typed without extension", QStringLiteral("итоги"), QStringLiteral("/итоги.xlsx")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString shownFolder, renamed;
        test::WhenModalShown([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            shownFolder = dialog->directory().absolutePath();
            auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            ASSERT_NE(types, nullptr);
            // As a person picks it: the combo box hands on the text.
            QTest::keyClick(types, Qt::Key_Down);
            // The CSV type stands first at index 0, so one press of Down lands on the workbook at
            // index 1.
            ASSERT_EQ(types->currentIndex(), 1);
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            // Read before anything is typed, so both cases expect the proposed name with its
            // extension already changed.
            renamed = name->text();
            // `итоги` has no extension and the request's default is csv, yet .xlsx is expected:
            // the chosen type goes before the default.
            if (!c.typed.isEmpty()) dialog->selectFile(c.typed);
            static_cast<QDialog*>(dialog)->accept();
        });
        std::string path;
        ASSERT_TRUE(prompts.AskSaveAsPath(request, path));
        EXPECT_EQ(shownFolder, QDir(dir.path()).absolutePath());
        EXPECT_EQ(renamed, QStringLiteral("СтатИспВрем.xlsx"));
        EXPECT_EQ(path, QStringToNativePath(QDir::toNativeSeparators(dir.path() + c.expected)));
    }
}

}  // namespace
}  // namespace kavus

namespace kavus {
namespace {

// What a message box shown by `show` said; empty when none came up.
QString MessageShownBy(const std::function<void()>& show) {
    QString text;
    test::WhenModalShown([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        // Another kind of modal widget is not clicked here and leaves the text empty, which the
        // caller's comparison then reports.
        if (box == nullptr) return;
        text = box->text();
        box->button(QMessageBox::Ok)->click();
    });
    show();
    // Handles events still pending after show() has returned, while `text`, which the callback
    // holds by reference, is still alive.
    QCoreApplication::processEvents();
    return text;
}

TEST(QtPrompts, FileThatCannotBeOpenedIsToldWithItsPath) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QtPrompts prompts;
    // The folder exists but the file is never created, so only the last part of the path is
    // missing.
    const std::string missing = QFile::encodeName(dir.filePath(QStringLiteral("kavus.chm"))).toStdString();
    EXPECT_EQ(MessageShownBy([&] { prompts.ShellOpen(missing); }),
              FromCp1251(FileNotFoundText(missing)).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));

#ifndef _WIN32
    // A desktop whose default for the file's type is none.
    const QString report = dir.filePath(QStringLiteral("report.csv"));
    QFile file(report);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QFile tool(dir.filePath(QStringLiteral("xdg-mime")));
    ASSERT_TRUE(tool.open(QIODevice::WriteOnly));
    tool.write("#!/bin/sh\nexit 0\n");
    tool.close();
    tool.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    // PATH is replaced, not extended, so a lookup by name finds the script above and none of the
    // system's tools.
    qputenv("PATH", QFile::encodeName(dir.path()));
    const std::string reportPath = QFile::encodeName(report).toStdString();
    const QString shown = MessageShownBy([&] { prompts.ShellOpen(reportPath); });
    // Restored before the checks, so a failing comparison cannot leave the other tests with the
    // shortened PATH.
    qputenv("PATH", path);
    EXPECT_EQ(shown,
              FromCp1251(NoProgramText(reportPath)).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    EXPECT_TRUE(shown.contains(report));
#endif
}

TEST(QtPrompts, RussianWhateverTheSystemLocale) {
    // As on a machine set to English.
    const QLocale before;
    // Set before UseRussianEverywhere(), so the Russian seen below must come from that call even
    // on a Russian machine. The widgets are created after it because they take the default locale
    // when constructed.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    ASSERT_TRUE(UseRussianEverywhere());
    QCalendarWidget calendar;
    QDateEdit picker;
    EXPECT_EQ(calendar.locale().language(), QLocale::Russian);
    EXPECT_EQ(picker.locale().language(), QLocale::Russian);
    EXPECT_EQ(calendar.locale().standaloneMonthName(1), QStringLiteral("январь"));
    EXPECT_EQ(calendar.locale().dayName(1, QLocale::ShortFormat), QStringLiteral("пн"));
    // The button's text comes from the translations, not from QLocale, so this checks a second
    // thing that has to be Russian.
    QDialogButtonBox buttons(QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')),
              QStringLiteral("Отмена"));
    QFileDialog dialog;
    EXPECT_EQ(dialog.locale().language(), QLocale::Russian);
    QLocale::setDefault(before);
}

}  // namespace
}  // namespace kavus
