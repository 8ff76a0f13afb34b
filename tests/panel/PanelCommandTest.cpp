#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "PanelTestSupport.h"
#include "common/CliRun.h"
#include "common/TempDir.h"

namespace kavus {
namespace {

const std::string kData = std::string(KAVUS_TEST_DATA_DIR) + "/panel/";

using test::CliRun;

CliRun RunPanel(const std::string& args) { return test::RunCliLine("panel " + args); }

TEST(PanelCommand, PrintsTheRowsOfAFixtureFolder) {
    struct Case {
        const char* args;
        const char* expected;
    };
    const Case cases[] = {
        {"--now 20240305120000 --silence 60 --sort 3- --raw", "expected_sort3desc_silence60.cp1251"},
        {"--now 20240305120000", "expected_default.utf8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const CliRun r = RunPanel("--folder " + kData + "folder " + c.args);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, test::ReadBytes(kData + c.expected));
    }
}

// A lone LF is a byte that a protocol keeps in a name: shown as a line end,
// it would make up a row of its own, such as a forged row of another user.
TEST(PanelCommand, ALineFeedInANameStaysInItsRow) {
    test::TempDir dir;
    (void)dir.Write("anna.wlg", "1;20240305093000;Anna;Alpha;x\nIvanov;1;\r\n");
    const CliRun r = RunPanel("--folder " + dir.Root() + " --now 20240305120000");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
    EXPECT_NE(r.out.find("\nAnna;09:30;Alpha;09:30;x\xe2\x90\x8aIvanov;\n"), std::string::npos) << r.out;
    const CliRun raw = RunPanel("--folder " + dir.Root() + " --now 20240305120000 --raw");
    EXPECT_NE(raw.out.find("\r\nAnna;09:30;Alpha;09:30;x\nIvanov;\r\n"), std::string::npos) << raw.out;
}

TEST(PanelCommand, SortChoicesAreHeadingClicks) {
    struct Case {
        const char* sort;
        const char* heading;
    };
    const Case cases[] = {
        {"0", "Пользователь +;Начало работы;"},  {"0+", "Пользователь +;Начало работы;"},
        {"0-", "Пользователь -;Начало работы;"}, {"1+", "Пользователь;Начало работы +;"},
        {"1-", "Пользователь;Начало работы -;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sort);
        const CliRun r = RunPanel("--folder " + kData + "folder/ --now 20240305120000 --sort " + c.sort);
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(r.out.substr(0, r.out.find(';', r.out.find(';') + 1) + 1), c.heading);
    }
}

TEST(PanelCommand, BadArgumentsAndFoldersExitWithTwo) {
    const std::string folder = "--folder " + kData + "folder ";
    struct Case {
        std::string args;
        const char* message;  // a piece of what standard error must say
    };
    const Case cases[] = {
        {"", "не задана папка протоколов"},
        {"--folder", "у параметра --folder нет значения"},
        {"--folder /no/such/folder", "не папка"},
        {"--folder " + kData + "make_fixture.py", "не папка"},
        {folder + "extra", "лишний аргумент 'extra'"},
        {folder + "--colour", "неизвестный параметр --colour"},
        {folder + "--sort 5", "--sort:"},
        {folder + "--sort 1x", "--sort:"},
        {folder + "--now 2024030512", "--now:"},
        {folder + "--now 20241305120000", "--now:"},
        {folder + "--silence -5", "--silence: нужно число минут от 0 до 10080, а не '-5'"},
        {folder + "--silence 10081", "--silence:"},
        {folder + "--silence ten", "--silence:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const CliRun r = RunPanel(c.args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    const CliRun help = RunPanel("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("Использование: kavus-cli panel", 0), 0u) << help.out;
}

}  // namespace
}  // namespace kavus
