// Reports and panel rows when protocols vanish or cannot be read, and report
// files that cannot be created or fill the disk: the other protocols are
// still reported, the person is told once, and nothing is half done silently.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "FaultSupport.h"
#include "panel/UserEntryList.h"
#include "platform/Clock.h"
#include "platform/FileAccess.h"
#include "platform/Text1251.h"
#include "protocol/LogParser.h"
#include "reports/ReportRun.h"

namespace kavus::test {
namespace {

using RunReport = ReportOutcome (*)(std::span<const std::string>, ReportContext&);

struct ReportKind {
    const char* name;
    RunReport run;
};
const ReportKind kReports[] = {{"statistics", RunUsageStatisticsReport},
                               {"consolidated", RunConsolidatedReport}};

// Three users' protocols of 5 March 2024, one hour of work each.
class ProtocolFolder : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* user : {"Anna", "Boris", "Clara"}) {
            const std::string lines =
                Line(Activity, Local(2024, 3, 5, 9, 0), user, "Alpha", "Design", 3) +
                Line(WorkFinished, Local(2024, 3, 5, 10, 0), user, "Alpha", "Design", 3);
            paths_.push_back(folder_.Write(std::string(user) + ".wlg", lines));
        }
        ASSERT_TRUE(list_.Refresh(folder_.Path()));
        ASSERT_EQ(list_.size(), 3u);
        const TimeValue day = Local(2024, 3, 5, 0, 0);
        prompts_.usage = UsageStatisticsParams{day, day, ""};
        prompts_.consolidated = ConsolidatedParams{};
        prompts_.consolidated->startTime = day;
        prompts_.consolidated->endTime = day;
        prompts_.savePath = folder_.File("report.csv");
    }

    std::string PathOf(const char* user) const { return folder_.File(std::string(user) + ".wlg"); }

    // Runs the report; its file, and the one text window it showed.
    ReportOutcome Run(const ReportKind& kind, std::string& file, std::string& shown) {
        prompts_.texts.clear();
        prompts_.messages.clear();
        ReportContext context{prompts_, 0, {}, {}};
        const ReportOutcome outcome = kind.run(list_.ProtocolPaths(), context);
        file = std::filesystem::is_regular_file(prompts_.savePath) ? ReadBytes(prompts_.savePath)
                                                                   : std::string();
        shown = prompts_.texts.empty()
                    ? std::string()
                    : prompts_.texts.front().caption + "\r\n" + prompts_.texts.front().text;
        EXPECT_LE(prompts_.texts.size(), 1u);
        return outcome;
    }

    FixedClock clock_{Local(2024, 3, 6, 12, 0)};  // the header's creation time stays put
    ScopedClock useClock_{clock_};
    TempDir folder_{"kavus-faults-"};
    std::vector<std::string> paths_;
    UserEntryList list_;
    ScriptedReportPrompts prompts_;
};

std::string OpenFailure(const std::string& path) {
    return std::string("Не удалось открыть файл "_w) + PathToCp1251(path) + "\r\n";
}

// A protocol that goes between the panel's refresh and the report, or that
// can no longer be read: named in the load error window, the others reported.
TEST_F(ProtocolFolder, ProtocolLostAfterTheRefreshIsNamedAndTheOthersAreReported) {
    const std::string boris = PathOf("Boris");
    struct Loss {
        const char* name;
        std::function<bool()> apply;  // false: cannot be done here
    };
    const Loss losses[] = {
        {"vanished", [&] { return std::filesystem::remove(boris); }},
        {"unreadable",
         [&] {
             // root reads whatever the mode bits say; a folder of the same name
             // cannot be read as a file by anybody.
             if (::geteuid() == 0)
                 return std::filesystem::remove(boris) && std::filesystem::create_directory(boris);
             return ::chmod(boris.c_str(), 0) == 0;
         }},
        // A pipe would block a plain open until somebody writes to it.
        {"replaced by a pipe",
         [&] { return std::filesystem::remove(boris) && ::mkfifo(boris.c_str(), 0644) == 0; }},
    };
    const std::string boot = ReadBytes(boris);
    for (const Loss& loss : losses) {
        SCOPED_TRACE(loss.name);
        ASSERT_TRUE(loss.apply());
        for (const ReportKind& kind : kReports) {
            SCOPED_TRACE(kind.name);
            std::string file, shown;
            EXPECT_EQ(Run(kind, file, shown), ReportOutcome::Written);
            EXPECT_EQ(shown, std::string("Ошибка при обработке протоколов"_w) + "\r\n" + OpenFailure(boris));
            EXPECT_TRUE(Contains(file, "Anna"));
            EXPECT_TRUE(Contains(file, "Clara"));
            EXPECT_FALSE(Contains(file, "Boris"));
        }
        // The panel row says the same, the other rows stay as they were.
        for (UserEntry& entry : list_.entries) {
            const bool lost = entry.protocolPath == boris;
            EXPECT_EQ(entry.Reload(), !lost);
            if (lost) {
                EXPECT_EQ(entry.projectText, std::string("Не удалось открыть файл "_w) + PathToCp1251(boris));
                EXPECT_EQ(entry.userName, "Boris");  // from the refresh before
            } else {
                EXPECT_EQ(entry.projectText, "");  // 5 March is not today
            }
        }
        // Back as it was for the next kind of loss.
        std::filesystem::remove_all(boris);
        folder_.Write("Boris.wlg", boot);
    }
}

TEST_F(ProtocolFolder, ReportFileThatCannotBeCreatedIsToldAndNothingIsAsked) {
    const std::string kept = folder_.Write("locked.csv", "kept\r\n");
    const int holder = ::open(kept.c_str(), O_WRONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);  // another program writes it
    struct Target {
        const char* name;
        std::string path;
    };
    const Target targets[] = {
        {"missing folder", folder_.File("no-such-folder/report.csv")},
        {"a folder", folder_.Path()},
        {"held by a writer", kept},
    };
    for (const Target& target : targets) {
        SCOPED_TRACE(target.name);
        for (const ReportKind& kind : kReports) {
            SCOPED_TRACE(kind.name);
            prompts_.savePath = target.path;
            std::string file, shown;
            EXPECT_EQ(Run(kind, file, shown), ReportOutcome::CreateFailed);
            EXPECT_EQ(prompts_.MessageTexts(),
                      std::vector<std::string>{std::string("Не удалось открыть (создать) файл"_w)});
        }
    }
    EXPECT_EQ(ReadBytes(kept), "kept\r\n");
    ::close(holder);
}

// A disk that fills up: "Не удалось записать файл", no question about opening
// the file, and what was written is the beginning of the whole report.
TEST_F(ProtocolFolder, ReportOnAFullDiskIsToldAndKeepsWhatWasWritten) {
    for (const ReportKind& kind : kReports) {
        SCOPED_TRACE(kind.name);
        std::string whole, shown;
        ASSERT_EQ(Run(kind, whole, shown), ReportOutcome::Written);
        ASSERT_GT(whole.size(), 100u);

        for (const std::size_t capacity :
             {std::size_t{0}, std::size_t{1}, std::size_t{60}, whole.size() - 1}) {
            SCOPED_TRACE(capacity);
            std::string stored;
            ReportContext context{prompts_, 0, {}, [&](const std::string&) -> std::unique_ptr<ReportFile> {
                                      return std::make_unique<FillingReportFile>(stored, capacity);
                                  }};
            prompts_.messages.clear();
            EXPECT_EQ(kind.run(list_.ProtocolPaths(), context), ReportOutcome::WriteFailed);
            EXPECT_EQ(prompts_.MessageTexts(),
                      std::vector<std::string>{std::string("Не удалось записать файл"_w)});
            EXPECT_EQ(stored, whole.substr(0, capacity));
        }
        if (::access("/dev/full", W_OK) == 0) {
            prompts_.savePath = "/dev/full";
            prompts_.messages.clear();
            ReportContext context{prompts_, 0, {}, {}};
            EXPECT_EQ(kind.run(list_.ProtocolPaths(), context), ReportOutcome::WriteFailed);
            EXPECT_EQ(prompts_.MessageTexts(),
                      std::vector<std::string>{std::string("Не удалось записать файл"_w)});
            prompts_.savePath = folder_.File("report.csv");
        }
    }
}

long MaxResidentKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A protocol of more than 4 GiB (sparse, so that it costs no disk) is refused
// at once, by every reader, without its length being allocated.
TEST_F(ProtocolFolder, ProtocolOverFourGibIsRefusedWithoutReadingIt) {
    const std::string huge = PathOf("Boris");
    {
        const std::string head = ReadBytes(huge);
        const int fd = ::open(huge.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kMaxReadableFileLength + 100)), 0);
        ASSERT_EQ(::pwrite(fd, head.data(), head.size(), static_cast<off_t>(kMaxReadableFileLength)),
                  static_cast<ssize_t>(head.size()));
        ::close(fd);
    }
    const long before = MaxResidentKiB();

    CLogParser parser;
    std::string errors;
    EXPECT_FALSE(parser.LoadProtocol(huge, errors));
    EXPECT_TRUE(parser.records.empty());
    EXPECT_EQ(errors, "");
    bool wholeFile = true;
    EXPECT_FALSE(parser.ReadFileTail(huge, TailStep, wholeFile));
    std::string bytes;
    EXPECT_FALSE(ReadFileTail(huge, 1000, bytes, wholeFile));
    EXPECT_TRUE(bytes.empty());

    for (const ReportKind& kind : kReports) {
        SCOPED_TRACE(kind.name);
        std::string file, shown;
        EXPECT_EQ(Run(kind, file, shown), ReportOutcome::Written);
        EXPECT_EQ(shown, std::string("Ошибка при обработке протоколов"_w) + "\r\n" + OpenFailure(huge));
        EXPECT_TRUE(Contains(file, "Anna"));
        EXPECT_TRUE(Contains(file, "Clara"));
    }
    UserEntry row(huge);
    EXPECT_FALSE(row.Reload());
    EXPECT_EQ(row.projectText, std::string("Не удалось открыть файл "_w) + PathToCp1251(huge));

    EXPECT_LT(MaxResidentKiB() - before, 256 * 1024) << "a refused protocol must not be held in memory";
}

}  // namespace
}  // namespace kavus::test
