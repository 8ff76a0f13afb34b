// kavus-cli generate: the same seed gives the same folder, and every line it
// writes is either a good record or one of the damaged kinds it means to write.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/CliRun.h"
#include "common/Files.h"
#include "common/TempDir.h"
#include "common/TimeZone.h"
#include "platform/LocalTime.h"
#include "platform/Text1251.h"
#include "protocol/CsvFields.h"
#include "protocol/ProtoRecord.h"

namespace fs = std::filesystem;
using kavus::operator""_w;

namespace {

// Runs the generate command in temporary folders and judges the protocols it writes. Generate
// builds the command line, RunCli reduces a run to its exit code, and ReadFolder turns the result
// into a map that can be compared with another run's or walked line by line. Lines go through the
// program's own CSV splitter and record parser, and Classify sorts the parser's messages into
// kinds of damage. The last test judges the folder through the panel command instead, with
// CountPanel sorting its rows by state.
int RunCli(const std::string& arguments) { return kavus::test::RunCliLine(arguments).exitCode; }

// Keys are bare file names, so folders in different places can compare equal, and the map's order
// does not depend on that of the directory.
std::map<std::string, std::string> ReadFolder(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(folder)) {
        files[e.path().filename().string()] = kavus::test::ReadBytes(e.path().string());
    }
    return files;
}

// The generator makes the folder itself, so it goes inside the temporary one.
std::string FolderIn(const kavus::test::TempDir& dir) { return dir.File("protocols"); }

std::string Generate(const kavus::test::TempDir& dir, const std::string& options) {
    return "generate --folder " + FolderIn(dir) + " " + options;
}

// Against a, b changes just the number of threads, c the seed and shorter the number of days; all
// four end at the same now.
TEST(Generate, SameSeedSameFilesAndDaysDependOnlyOnTheirDate) {
    kavus::test::TempDir a, b, c, shorter;
    ASSERT_EQ(RunCli(Generate(a, "--users 12 --days 40 --seed 5 --now 20240305143000")), 0);
    ASSERT_EQ(RunCli(Generate(b, "--users 12 --days 40 --seed 5 --now 20240305143000 --threads 3")), 0);
    ASSERT_EQ(RunCli(Generate(c, "--users 12 --days 40 --seed 6 --now 20240305143000")), 0);
    ASSERT_EQ(RunCli(Generate(shorter, "--users 12 --days 15 --seed 5 --now 20240305143000")), 0);
    const auto fa = ReadFolder(FolderIn(a)), fb = ReadFolder(FolderIn(b)), fc = ReadFolder(FolderIn(c)),
               fs15 = ReadFolder(FolderIn(shorter));
    ASSERT_EQ(fa.size(), 12u);
    EXPECT_TRUE(fa == fb) << "the number of threads must not change the files";
    ASSERT_EQ(fc.size(), 12u);
    int same = 0;
    // count comes first because at throws for a missing name; each match adds 1.
    for (const auto& [name, text] : fa) same += fc.count(name) && fc.at(name) == text;
    EXPECT_EQ(same, 0) << "another seed must give other protocols";
    // A day's lines depend only on the seed, the user and the date, so the
    // shorter range is the end of the longer one.
    ASSERT_EQ(fs15.size(), 12u);
    for (const auto& [name, text] : fs15) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fa.count(name));
        const std::string& longer = fa.at(name);
        // Guards the subtraction below, which would wrap round for a shorter text. With 100 and 30
        // bytes the comparison starts at 70.
        ASSERT_GE(longer.size(), text.size());
        EXPECT_EQ(longer.compare(longer.size() - text.size(), text.size(), text), 0);
    }
}

// The order is used: the values from TooFewFields to Unterminated are damage that must occur, so a
// new kind belongs in that range, and KindCount sizes the array of tallies.
enum Kind {
    Good,
    TooFewFields,
    BadStatus,
    StampLength,
    BadMonth,
    BadDay,
    BadHour,
    BadMinute,
    BadSecond,
    Year1900,
    Unterminated,
    Unknown,
    KindCount
};

// The refused value stands between the brackets and varies, so date messages are matched by their
// beginning and end. A text that fits nothing becomes Unknown, which fails the test instead of
// being tallied as some other damage.
Kind Classify(std::string_view message) {
    if (message == "неверный формат строки: недостаточно полей"_w) return TooFewFields;
    if (message.starts_with("неверный формат строки: неверное значение статуса: ["_w)) return BadStatus;
    if (!message.starts_with("неверный формат строки: неверный формат даты: ["_w)) return Unknown;
    const std::pair<std::string_view, Kind> suffixes[] = {
        {"] (не 12 и не 14 символов)"_w, StampLength}, {"]. Год меньше 1900"_w, Year1900},
        {"]. Такого месяца не бывает"_w, BadMonth},    {"]. Такого дня не бывает"_w, BadDay},
        {"]. Такого часа не бывает"_w, BadHour},       {"] Такой минуты не бывает"_w, BadMinute},
        {"] Такой секунды не бывает"_w, BadSecond},
    };
    for (const auto& [suffix, kind] : suffixes) {
        if (message.ends_with(suffix)) return kind;
    }
    return Unknown;
}

// In a zone with daylight saving, across its change to summer time.
TEST(Generate, EveryLineIsAGoodRecordOrAnIntendedDamage) {
    // Has to come before now is computed: 10:30 must mean the same moment here as in the command's
    // --now.
    const kavus::test::ScopedZone zone("Europe/Berlin");

    kavus::test::TempDir folder;
    ASSERT_EQ(RunCli(Generate(folder, "--users 60 --days 120 --seed 11 --now 20240402103000")), 0);
    kavus::TimeValue now = 0;
    ASSERT_TRUE(kavus::FromLocalFields({2024, 4, 2, 10, 30, 0}, now));
    const kavus::TimeValue today = kavus::StartOfLocalDay(now);

    long counts[KindCount] = {};
    long lines = 0, shortStamps = 0, fiveFields = 0, usersWithToday = 0, diedDays = 0, cyrillicUsers = 0,
         quotedFields = 0;
    std::size_t bytes = 0;
    // Indexed by the parsed project type, which must therefore stay within 0 to 4; the status
    // likewise within 0 to 3 for the array below.
    bool types[5] = {};
    long statuses[4] = {};
    std::map<std::string, int> workingDays;
    for (const auto& [name, text] : ReadFolder(FolderIn(folder))) {
        SCOPED_TRACE(name);
        bytes += text.size();
        ASSERT_GE(text.size(), 2u);
        // With this end assured, the search below finds a line end for each line, the last
        // included.
        ASSERT_EQ(text.substr(text.size() - 2), "\r\n");
        kavus::TimeValue previous = 0;
        std::string user;
        bool sawToday = false;
        std::string lastDay;
        int lastStatus = 0;
        std::size_t p = 0;
        while (p < text.size()) {
            const std::size_t q = text.find("\r\n", p);
            ASSERT_NE(q, std::string::npos);
            const std::string line = text.substr(p, q - p);
            p = q + 2;
            // The search stops at the pair, so a lone CR or LF could still hide inside a line.
            ASSERT_EQ(line.find('\n'), std::string::npos);
            ASSERT_EQ(line.find('\r'), std::string::npos);
            ++lines;
            std::vector<std::string> fields;
            std::string splitError, message;
            const bool split = kavus::SplitCsvLine(line, fields, splitError);
            kavus::ProtoRecord r;
            const bool parsed = r.ParseFields(fields, message);
            // Tested before parsed, since such a line still parses and would pass for a good one.
            // Neither it nor a damaged line reaches the time order and day counts below.
            if (!split) {
                ++counts[Unterminated];
                EXPECT_TRUE(parsed) << "a line cut inside a quote still carries its record: " << line;
                continue;
            }
            if (!parsed) {
                const Kind k = Classify(message);
                EXPECT_NE(k, Unknown) << kavus::Cp1251ToUtf8(message);
                ++counts[k];
                continue;
            }
            ++counts[Good];
            // A semicolon that survives the splitting stood inside quotes, as in "a;b"; a quote
            // mark in the text is counted as well.
            for (const auto& f : fields) quotedFields += f.find_first_of(";\"") != std::string::npos;
            // Stamps of 12 characters and lines of five fields are accepted short forms, so they
            // are tallied among the good records.
            shortStamps += fields[1].size() == 12;
            fiveFields += fields.size() == 5;
            EXPECT_GE(r.time, previous) << "good lines are in time order: " << line;
            EXPECT_LE(r.time, now);
            previous = r.time;
            if (user.empty()) user = r.user;
            EXPECT_EQ(r.user, user) << "one user per protocol";
            types[r.projectType] = true;
            ++statuses[r.status];
            sawToday = sawToday || r.time >= today;
            // The date is the first 8 characters in both stamp forms: 202403051000 and
            // 20240305100000 give 20240305.
            const std::string day = fields[1].substr(0, 8);
            if (day != lastDay) {
                // A new date closes the day before: if its last good line was a presence mark,
                // that day had no proper end. A file's last day is not counted, as no later date
                // follows it.
                if (!lastDay.empty() && lastStatus == kavus::Presence) ++diedDays;
                ++workingDays[name];
                lastDay = day;
            }
            lastStatus = r.status;
        }
        usersWithToday += sawToday;
        // In Windows-1251 the letters А to я lie at 0xC0 to 0xFF. Without the cast, a signed char
        // holding 0xC0 would be -64 and fail the test.
        cyrillicUsers += std::any_of(user.begin(), user.end(),
                                     [](char c) { return static_cast<unsigned char>(c) >= 0xC0; });
    }

    for (int k = TooFewFields; k <= Unterminated; ++k) {
        SCOPED_TRACE(k);
        EXPECT_GT(counts[k], 0) << "every kind of damage appears";
        // Whole division: with 400,000 lines each kind must stay under 200.
        EXPECT_LT(counts[k], lines / 2000) << "damage stays rare";
    }
    EXPECT_EQ(counts[Unknown], 0);
    EXPECT_GT(shortStamps, 0);
    EXPECT_GT(fiveFields, 0);
    for (bool t : types) EXPECT_TRUE(t) << "all five project types";
    EXPECT_GT(statuses[kavus::WorkFinished], 0);
    EXPECT_GT(statuses[kavus::Presence], statuses[kavus::Activity]);
    EXPECT_GT(diedDays, 0) << "some days end in presence marks";
    EXPECT_GT(usersWithToday, 40) << "the last day runs up to now";
    EXPECT_GT(cyrillicUsers, 20);
    EXPECT_GT(quotedFields, 0);

    // About 80 lines and 5 KB per user and working day.
    long days = 0;
    // A day counts if it has at least one good line, while lines and bytes include the damaged
    // ones. The checks allow 65 to 95 lines and 4200 to 5800 bytes a day.
    for (const auto& [n, d] : workingDays) days += d;
    ASSERT_GT(days, 0);
    EXPECT_NEAR(static_cast<double>(lines) / days, 80, 15);
    EXPECT_NEAR(static_cast<double>(bytes) / days, 5000, 800);
}

TEST(Generate, BadArgumentsExitWithTwo) {
    kavus::test::TempDir folder;
    // The help case shows that --help needs no folder. In the case before 1970, 20000 days reach
    // back past the 19723 that lie between 1 January 1970 and the given now.
    const struct {
        const char* name;
        std::string arguments;
        int exitCode;
    } cases[] = {
        {"help", "generate --help", 0},
        {"no folder", "generate --users 2 --days 2", 2},
        {"no users", Generate(folder, "--days 2"), 2},
        {"zero users", Generate(folder, "--users 0 --days 2"), 2},
        {"days not a number", Generate(folder, "--users 2 --days 2x"), 2},
        {"bad now", Generate(folder, "--users 2 --days 2 --now 20241301000000"), 2},
        {"bad seed", Generate(folder, "--users 2 --days 2 --seed abc"), 2},
        {"before 1970", Generate(folder, "--users 2 --days 20000 --now 20240101000000"), 2},
        {"unknown option", Generate(folder, "--users 2 --days 2 --fast"), 2},
        {"stray argument", Generate(folder, "--users 2 --days 2 extra"), 2},
        {"value missing", Generate(folder, "--users 2 --days"), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunCli(c.arguments), c.exitCode);
    }
    EXPECT_FALSE(fs::exists(FolderIn(folder))) << "nothing is written on bad arguments";
}

}  // namespace

namespace {

// Rows with an empty state are in rows alone, so the other three need not add up to it.
struct PanelCounts {
    int atWork = 0;    // a current project
    int finished = 0;  // "Работа завершена"
    int silent = 0;  // "Работа завершена (нет данных)": the client stopped without an end
    int rows = 0;
};

PanelCounts CountPanel(const std::string& folder, const std::string& now) {
    const auto run = kavus::test::RunCliLine("panel --raw --silence 40 -f " + folder + " --now " + now);
    // ASSERT cannot be used in a function that returns a value, so after a failed run the counting
    // still goes on.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    PanelCounts counts;
    std::istringstream lines(run.out);
    std::string line;
    std::getline(lines, line);  // the headings
    while (std::getline(lines, line)) {
        // getline stops at LF and would leave the CR in the last field.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> fields;
        std::string error;
        EXPECT_TRUE(kavus::SplitCsvLine(line, fields, error)) << line;
        if (fields.size() < 3) continue;
        ++counts.rows;
        const std::string state = kavus::Cp1251ToUtf8(fields[2]);
        // Both end texts are tested first; any other text in the column is taken for a current
        // project.
        if (state == "Работа завершена")
            ++counts.finished;
        else if (state == "Работа завершена (нет данных)")
            ++counts.silent;
        else if (!state.empty())
            ++counts.atWork;
    }
    return counts;
}

}  // namespace

TEST(Generate, FullSwingPutsTodayInFullSwingAtAnyHour) {
    kavus::test::TempDir dir;
    const std::string folder = FolderIn(dir);
    // A Saturday early in the morning, a weekday afternoon, a weekday late at night.
    for (const char* now : {"20240309061500", "20240305160000", "20240306230000"}) {
        SCOPED_TRACE(now);
        // Protocols of the previous round must not be counted with the new ones.
        fs::remove_all(folder);
        ASSERT_EQ(RunCli(Generate(dir, std::string("--users 40 --days 5 --full-swing --now ") + now)), 0);
        const PanelCounts c = CountPanel(folder, now);
        EXPECT_EQ(c.rows, 40);
        EXPECT_GE(c.atWork, 20);
        EXPECT_GE(c.finished, 1);
        EXPECT_GE(c.silent, 1);
    }
    // Without it the same Saturday morning is empty.
    fs::remove_all(folder);
    ASSERT_EQ(RunCli(Generate(dir, "--users 40 --days 5 --now 20240309061500")), 0);
    // The moment is that of the first round above, so the difference comes from --full-swing.
    EXPECT_EQ(CountPanel(folder, "20240309061500").atWork, 0);
}
