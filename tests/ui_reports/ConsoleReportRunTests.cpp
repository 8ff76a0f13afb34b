/*
 * Runs the console's reports through their real dialogs and compares the files with what the
 * command line tool writes for the same choices. The fixture fixes the clock, sets the warning
 * limit and loads three sample protocols. ExpectConsoleAsCli answers the dialog, runs the report,
 * runs the tool with matching options, then compares file bytes and messages. Other tests cover
 * cancelling, the folder that the save dialog starts in, and the whole chain of windows with no
 * scripted prompts.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "app/ConsoleReports.h"
#include "common/CliRun.h"
#include "common/Files.h"
#include "common/ModalDriver.h"
#include "common/QtTestMain.h"
#include "common/ScriptedPrompts.h"
#include "common/SettingsScope.h"
#include "panel/AppSettings.h"
#include "panel/UserEntryList.h"
#include "platform/Clock.h"
#include "platform/Text1251.h"
#include "reports/qt/ProtoRptDlg.h"
#include "reports/qt/ReportDatePicker.h"
#include "reports/qt/TextMessageDlg.h"
#include "reports/qt/TypeRptDlg.h"
#include "ui/QtPrompts.h"

namespace kavus {
namespace {

using test::ScriptedPrompts;
using test::WhenModal;

const std::string kFolder = std::string(KAVUS_TEST_DATA_DIR) + "/report_runs/protocols/";

// Everything after the first line, which holds the minute the file was made.
std::string AfterFirstLine(const std::string& bytes) {
    const auto end = bytes.find("\r\n");
    // Skips the two characters of the line end itself; a file without one gives an empty string.
    return end == std::string::npos ? std::string() : bytes.substr(end + 2);
}

struct CliResult {
    // Not a success code, so a result that was never filled in cannot pass for a good run.
    int exitCode = -1;
    std::string file;
    std::string errors;
};

// The limit of 8 hours must equal the fixture's TooLongWorkTimeout, or the warnings would differ.
// The quotes protect the paths from the command line's own splitting, and each command has its own
// output name, so a second run of one command replaces its earlier file.
CliResult RunCli(const std::string& command, const std::string& options, const std::string& dir) {
    const std::string out = dir + "/cli-" + command + ".csv";
    const test::CliRun run = test::RunCliLine(command + " --folder '" + kFolder + "' --warn-hours 8 --out '" +
                                              out + "' " + options);
    return {run.exitCode, test::ReadBytes(out), run.err};
}

// What the CLI prints for the windows the console showed (on POSIX).
std::string AsCliErrors(const ScriptedPrompts& prompts) {
    std::string shown;
    for (const auto& call : prompts.calls) {
        // Questions and save prompts have no counterpart in the tool's error output, so only text
        // windows count.
        if (call.kind != "text") continue;
        // The terminal gets the platform's line ends.
        std::string text;
        for (std::size_t i = 0; i < call.second.size(); ++i)
            if (call.second.compare(i, 2, "\r\n") != 0) text += call.second[i];
        // Each window's text ends its own line on the terminal, so a missing line feed is added.
        if (text.empty() || text.back() != '\n') text += "\n";
        // The windows carry CP1251 text, while the tool's output is UTF-8.
        shown += Cp1251ToUtf8(text);
    }
    return shown;
}

// The console's settings for one test: warnings above 8 hours.
class ConsoleReportRun : public ::testing::Test {
protected:
    void SetUp() override {
        // Given in hours here, like the 8 in RunCli's --warn-hours.
        CurrentSettings().TooLongWorkTimeout = 8;
        ASSERT_TRUE(dir_.isValid());
        list_.Refresh(kFolder);
        // Guards against a wrong data folder, with which the reports would have little or nothing
        // to compare.
        ASSERT_EQ(list_.size(), 3u);
    }

    std::string Dir() const { return dir_.path().toStdString(); }

    // Runs the report in the console, its dialog answered by choose and then
    // "Создать", and the same report through kavus-cli with cliOptions: the
    // two files are the same but for their first line, and the console's
    // text windows said what the command printed. The console's file is left
    // in console, what it asked in prompts.
    template <class Dialog>
    void ExpectConsoleAsCli(const std::function<void(Dialog&)>& choose,
                            ReportOutcome (*run)(std::span<const std::string>, Prompts&),
                            const std::string& command, const std::string& cliOptions,
                            ScriptedPrompts& prompts, std::string& console) {
        // Each case starts from the dialog's own start, not the last case's choices.
        test::ClearConsoleSettings();
        prompts.savePath = Dir() + "/console.csv";
        // The handler has to be in place before run is called, since run blocks in the dialog.
        // Choices are made first and button1 is clicked last, because the click ends the dialog.
        WhenModal<Dialog>([choose](Dialog& d) {
            choose(d);
            d.template findChild<QPushButton*>(QStringLiteral("button1"))->click();
        });
        EXPECT_EQ(run(list_.ProtocolPaths(), prompts), ReportOutcome::Written);
        const CliResult cli = RunCli(command, cliOptions, Dir());
        // Stops here if the tool failed, as its file would then be no standard to compare with.
        ASSERT_EQ(cli.exitCode, 0) << cli.errors;
        console = test::ReadBytes(prompts.savePath);
        // The first line is left out because it holds the time of writing, and the fixed clock of
        // this process need not match the tool's.
        EXPECT_EQ(AfterFirstLine(console), AfterFirstLine(cli.file));
        EXPECT_EQ(AsCliErrors(prompts), cli.errors);
    }

    // 7 March 2024 15:00:00 Moscow time: the dialogs start at 29 February.
    FixedClock clock_{1709812800};
    // Refers to clock_ and so must be declared after it.
    ScopedClock scoped_{clock_};
    test::SettingsScope settings_;
    QTemporaryDir dir_;
    UserEntryList list_;
};

void ChooseByText(QDialog& d, const char* combo, std::string_view cp1251) {
    auto* box = d.findChild<QComboBox*>(QString::fromLatin1(combo));
    ASSERT_NE(box, nullptr);
    // The names start below "<все>", which a name may read like.
    int index = 1;
    while (index < box->count() && box->itemText(index) != FromCp1251(cp1251)) ++index;
    // The search stops at the end of the list when the name is missing, so this catches an unknown
    // name before the box is set to a row that does not exist.
    ASSERT_LT(index, box->count()) << combo;
    box->setCurrentIndex(index);
}

// The start of the period belongs to picker1018 and its end to picker1020.
void SetPeriod(QDialog& d, QDate from, QDate to) {
    d.findChild<CReportDatePicker*>(QStringLiteral("picker1018"))->setDate(from);
    d.findChild<CReportDatePicker*>(QStringLiteral("picker1020"))->setDate(to);
}

void Tick(QDialog& d, const char* check, bool on) {
    d.findChild<QCheckBox*>(QString::fromLatin1(check))->setChecked(on);
}

// Each case pairs choices in the dialog with the options that should mean the same. A change to
// one half needs the matching change to the other.
TEST_F(ConsoleReportRun, ConsolidatedWritesWhatTheCommandLineWrites) {
    const struct {
        const char* name;
        std::function<void(CProtoRptDlg&)> choose;
        std::string cliOptions;
    } cases[] = {
        {"as the dialog starts", [](CProtoRptDlg&) {}, "--from 2024-02-29 --to 2024-03-07"},
        {"one project by user and task, own period",
         [](CProtoRptDlg& d) {
             ChooseByText(d, "combo1008", "Альфа"_w);
             // With these two boxes off, the two that remain on have to be user and task, as
             // --fields says.
             Tick(d, "check1003", false);
             Tick(d, "check1005", false);
             SetPeriod(d, QDate(2024, 3, 1), QDate(2024, 3, 5));
         },
         "--from 2024-03-01 --to 2024-03-05 --project Альфа --fields user,task"},
        {"the user named <все>, no fields",
         [](CProtoRptDlg& d) {
             // This is a user whose name reads like the entry for everyone. ChooseByText starts
             // below that entry and so finds the user, and the quotes in the options keep the
             // angle brackets away from the shell.
             ChooseByText(d, "combo1010", "<все>"_w);
             // All four boxes off corresponds to --fields none.
             for (const char* c : {"check1003", "check1004", "check1005", "check1006"}) Tick(d, c, false);
         },
         "--from 2024-02-29 --to 2024-03-07 --user '<все>' --fields none"},
        {"a quoted project by date",
         [](CProtoRptDlg& d) {
             // The quotation marks in the name try the quoting in the file as well as the handling
             // of options.
             ChooseByText(d, "combo1008", "Quote \"q\""_w);
             ChooseByText(d, "combo1009", "Task"_w);
         },
         "--from 2024-02-29 --to 2024-03-07 --project 'Quote \"q\"' --task Task"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPrompts prompts;
        std::string console;
        ExpectConsoleAsCli(c.choose, &RunConsolidatedInConsole, "consolidated", c.cliOptions, prompts,
                           console);
        // The line that the comparison skips is checked here against the fixed clock: 1709812800
        // is 15:00 in Moscow on 7 March 2024.
        EXPECT_EQ(console.substr(0, console.find("\r\n")), "07/03/2024 15:00");
        EXPECT_NE(console.find("Итого"_w), std::string::npos);
        EXPECT_EQ(prompts.lastRequest.initialName, std::string("Консолидированный.csv"_w));
    }
}

TEST_F(ConsoleReportRun, UsageStatisticsWritesWhatTheCommandLineWrites) {
    const struct {
        const char* name;
        std::function<void(CTypeRptDlg&)> choose;
        std::string cliOptions;
    } cases[] = {
        {"as the dialog starts", [](CTypeRptDlg&) {}, "--from 2024-02-29 --to 2024-03-07"},
        {"one user, one day",
         [](CTypeRptDlg& d) {
             ChooseByText(d, "combo1010", "Иванов"_w);
             // The same day at both ends is a period of one day, so the end date is included.
             SetPeriod(d, QDate(2024, 3, 4), QDate(2024, 3, 4));
         },
         "--from 2024-03-04 --to 2024-03-04 --user Иванов"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPrompts prompts;
        std::string console;
        ExpectConsoleAsCli(c.choose, &RunUsageStatisticsInConsole, "stats", c.cliOptions, prompts, console);
        // The load errors come first, then the dialog, "save as", the
        // warnings of the long day, and the question about opening the file.
        EXPECT_EQ(prompts.Kinds(), (std::vector<std::string>{"text", "saveas", "text", "message"}));
        EXPECT_EQ(prompts.calls.front().first, std::string("Ошибка при обработке протоколов"_w));
        // Index 2, because the save prompt stands between the two text windows.
        EXPECT_EQ(prompts.calls[2].first, std::string("Предупреждения при обработке протоколов"_w));
        EXPECT_EQ(prompts.calls.back().first, std::string("Открыть созданный файл?"_w));
    }
}

TEST_F(ConsoleReportRun, CancelledDialogsLeaveNoFile) {
    {
        SCOPED_TRACE("parameter dialog");
        ScriptedPrompts prompts;
        // A usable path is set although it should not be asked for: if the run went on after the
        // cancel, a file would appear and the empty folder check below would fail.
        prompts.savePath = Dir() + "/never.csv";
        WhenModal<CTypeRptDlg>([](CTypeRptDlg& d) { d.reject(); });
        EXPECT_EQ(RunUsageStatisticsInConsole(list_.ProtocolPaths(), prompts), ReportOutcome::Cancelled);
        // The load errors are shown before the dialog, so this one window comes even when the user
        // then cancels.
        EXPECT_EQ(prompts.Kinds(), std::vector<std::string>{"text"});
    }
    {
        SCOPED_TRACE("save as");
        ScriptedPrompts prompts;
        // The dialog is accepted this time, and savePath is left unset, so the run ends at the
        // save prompt.
        WhenModal<CProtoRptDlg>([](CProtoRptDlg& d) { d.accept(); });
        EXPECT_EQ(RunConsolidatedInConsole(list_.ProtocolPaths(), prompts), ReportOutcome::Cancelled);
        EXPECT_EQ(prompts.Kinds(), (std::vector<std::string>{"text", "saveas"}));
    }
    // Covers both cancelled runs above, since they share the folder.
    EXPECT_TRUE(QDir(dir_.path()).isEmpty());
    {
        SCOPED_TRACE("no protocol at all");
        ScriptedPrompts prompts;
        // With no protocols the run ends before any window, so no dialog handler is armed here.
        EXPECT_EQ(RunUsageStatisticsInConsole({}, prompts), ReportOutcome::NothingToDo);
        EXPECT_TRUE(prompts.calls.empty());
    }
}

TEST_F(ConsoleReportRun, SaveAsOpensWhereTheLastWrittenReportWent) {
    test::ClearConsoleSettings();
    const std::string written = Dir() + "/written";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(written)));
    // Does one whole run and returns the folder that the save prompt was told to start in, which
    // reflects the runs before it.
    const auto run = [this](const std::string& savePath, ReportOutcome expected) {
        ScriptedPrompts prompts;
        prompts.savePath = savePath;
        WhenModal<CTypeRptDlg>([](CTypeRptDlg& d) { d.accept(); });
        EXPECT_EQ(RunUsageStatisticsInConsole(list_.ProtocolPaths(), prompts), expected);
        return prompts.lastRequest.initialFolder;
    };
    // The starting folder of this first run is not checked; the run is there to leave a folder
    // behind.
    run(written + "/first.csv", ReportOutcome::Written);
    // A folder that cannot take the file is not offered next time.
    EXPECT_EQ(run(Dir() + "/missing/second.csv", ReportOutcome::CreateFailed), written);
    // Still the first folder: the failed run into the missing one did not replace it.
    EXPECT_EQ(run(written + "/third.csv", ReportOutcome::Written), written);
}

// The panel's own command with every real window of the console.
TEST_F(ConsoleReportRun, PanelCommandRunsTheRealWindows) {
    const std::string chosen = Dir() + "/chosen";  // typed without extension
    QString errorsCaption;
    QString warningsCaption;
    QString initialName;
    QStringList filters;
    QString suffix;
    bool confirms = false;
    QString question;
    // The windows come one after another: load errors, parameters, save, warnings, question. Each
    // handler arms the next one before it closes its own window, because the next window opens as
    // soon as the run goes on. Arming too late would leave a window open with nobody to answer it.
    WhenModal<CTextMessageDlg>([&](CTextMessageDlg& errors) {
        errorsCaption = errors.windowTitle();
        WhenModal<CTypeRptDlg>([&](CTypeRptDlg& params) {
            WhenModal<QFileDialog>([&](QFileDialog& save) {
                // fileNameEdit is the name field of Qt's own file dialog; a native system dialog
                // would have no such child.
                initialName = save.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
                filters = save.nameFilters();
                suffix = save.defaultSuffix();
                // The option is a negative one: when it is not set, the dialog asks before
                // replacing a file.
                confirms = !save.testOption(QFileDialog::DontConfirmOverwrite);
                WhenModal<CTextMessageDlg>([&](CTextMessageDlg& warnings) {
                    warningsCaption = warnings.windowTitle();
                    WhenModal<QMessageBox>([&](QMessageBox& box) {
                        question = box.text();
                        // Answering No lets the run end without opening the file in another
                        // program.
                        box.button(QMessageBox::No)->click();
                    });
                    warnings.findChild<QPushButton*>(QStringLiteral("button2"))->click();
                });
                save.selectFile(QString::fromStdString(chosen));
                // QFileDialog declares accept as protected, while QDialog has it public. The call
                // is virtual, so the file dialog's own version still runs, including its default
                // suffix.
                static_cast<QDialog&>(save).accept();
            });
            params.findChild<QPushButton*>(QStringLiteral("button1"))->click();
        });
        errors.findChild<QPushButton*>(QStringLiteral("button1"))->click();
    });
    QtPrompts windows(nullptr);
    EXPECT_EQ(RunUsageStatisticsInConsole(list_.ProtocolPaths(), windows), ReportOutcome::Written);

    EXPECT_EQ(errorsCaption, FromCp1251("Ошибка при обработке протоколов"_w));
    EXPECT_EQ(initialName, FromCp1251("СтатИспВрем.csv"_w));
    EXPECT_EQ(filters, (QStringList{FromCp1251("Файлы CSV (*.csv)"_w), FromCp1251("Книга Excel (*.xlsx)"_w),
                                    FromCp1251("Все файлы (*.*)"_w)}));
    EXPECT_EQ(suffix, QStringLiteral("csv"));
    EXPECT_TRUE(confirms);
    EXPECT_EQ(warningsCaption, FromCp1251("Предупреждения при обработке протоколов"_w));
    EXPECT_EQ(question, FromCp1251("Открыть созданный файл?"_w));

    // The parameter dialog was accepted untouched, so the tool gets the period that the dialog
    // starts with.
    const CliResult cli = RunCli("stats", "--from 2024-02-29 --to 2024-03-07", Dir());
    ASSERT_EQ(cli.exitCode, 0);
    // The name was typed as "chosen", so finding the file with .csv shows that the default suffix
    // was added.
    EXPECT_EQ(AfterFirstLine(test::ReadBytes(chosen + ".csv")), AfterFirstLine(cli.file));
}

}  // namespace
}  // namespace kavus
