// Reading protocols in place for the reports gives exactly what reading them
// through CLogParser records gives: intervals, names, name lists and errors.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "ReportTestSupport.h"
#include "common/CliRun.h"
#include "reports/IntervalStore.h"

namespace kavus {
namespace {

// Names are compared id by id, so both readers must meet new names in the same order. Only then
// does comparing plain ids in the intervals below prove that the names agree. A failed ASSERT
// leaves this helper alone, and the calling test goes on.
void ExpectSameStore(const IntervalStore& expected, const IntervalStore& got) {
    EXPECT_EQ(got.loadErrors, expected.loadErrors);
    ASSERT_EQ(got.names.size(), expected.names.size());
    for (NameId id = 0; id < expected.names.size(); ++id)
        ASSERT_EQ(got.names.Name(id), expected.names.Name(id));
    EXPECT_EQ(got.users, expected.users);
    EXPECT_EQ(got.projects, expected.projects);
    EXPECT_EQ(got.tasks, expected.tasks);
    // The lengths must agree before the loop, which indexes both lists by the length of the
    // expected one.
    ASSERT_EQ(got.intervals.size(), expected.intervals.size());
    for (std::size_t i = 0; i < expected.intervals.size(); ++i) {
        const CompactInterval& e = expected.intervals[i];
        const CompactInterval& g = got.intervals[i];
        ASSERT_TRUE(g.time == e.time && g.duration == e.duration && g.user == e.user &&
                    g.project == e.project && g.task == e.task && g.projectType == e.projectType)
            << "interval " << i;
    }
}

// Every file read the reference way, combined as a one-thread gather does.
IntervalStore ReferenceGather(const std::vector<std::string>& paths) {
    // Each file gets a store of its own, which is absorbed in the order of the paths, so ids and
    // load errors depend on that order. Sorting comes last, and intervals with equal times must
    // end up in the same order as the gather puts them.
    IntervalStore store;
    for (const std::string& path : paths) {
        IntervalStore one;
        LoadProtocolIntoByRecords(path, one);
        store.Absorb(one);
    }
    store.SortByTime();
    return store;
}

void ExpectSameGather(const std::vector<std::string>& paths, bool withErrors) {
    const IntervalStore expected = ReferenceGather(paths);
    // Two empty stores would be equal as well, so the reference must hold something. The next
    // check makes sure that the input has load errors when the caller meant it to, and none
    // otherwise.
    ASSERT_FALSE(expected.intervals.empty());
    ASSERT_EQ(!expected.loadErrors.empty(), withErrors);
    // The reference is built once and compared with both runs, so the number of threads may not
    // affect ids, order or errors.
    for (const unsigned threads : {1u, 4u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        IntervalStore got;
        ASSERT_TRUE(GatherIntervals(paths, got, GatherOptions{threads, {}, {}}));
        ExpectSameStore(expected, got);
    }
}

TEST(FastGather, FixtureFoldersGiveTheSameStore) {
    for (const char* folder : {"consolidated_example", "stats_example"}) {
        SCOPED_TRACE(folder);
        ExpectSameGather(test::ProtocolsIn(test::DataPath(folder)), false);
    }
}

TEST(FastGather, GeneratedFolderWithDamagedLinesGivesTheSameStore) {
    test::TempDir dir;
    std::vector<std::string> paths =
        test::GenerateProtocols(dir.File("protocols"), "--users 30 --days 60 --seed 7 --now 20240405143000");
    // The loop below takes the first six paths and picks positions by the size of their files, so
    // the generator has to have delivered before it starts.
    ASSERT_EQ(paths.size(), 30u);

    // Beside the generator's own damage, a few copies with bytes that split
    // lines and fields in every way: quotes, separators, line ends, NULs.
    std::mt19937 random(11);
    // The NUL is built by count, because a string made from the literal "\0" would be empty and
    // change nothing.
    const std::string nasty[] = {
        "\"", ";", "\r\n", "\n", "\r", std::string(1, '\0'), " ", "9", "\"\"", std::string("й"_w)};
    for (std::size_t k = 0; k < 6; ++k) {
        std::string bytes = test::ReadBytes(paths[k]);
        for (int m = 0; m < 60; ++m) {
            const std::size_t at = random() % bytes.size();
            // Most mutations after the first NUL would be cut away unseen.
            const std::string& piece = nasty[random() % (m < 55 ? 9 : 10)];
            // About a third of the changes first remove one to four bytes. When that happens near
            // the end, the file may become shorter than the chosen position, so the insertion
            // below is held to the new size.
            if (random() % 3 == 0) bytes.erase(at, 1 + random() % 4);
            bytes.insert(std::min(at, bytes.size()), piece);
        }
        const std::string path = dir.File("mutated" + std::to_string(k) + ".wlg");
        test::WriteBytes(path, bytes);
        paths.push_back(path);
    }
    // This path is never written. It adds a load error for a file that cannot be read, beside
    // those from damaged lines, and the files around it must still be gathered.
    paths.push_back(dir.File("missing.wlg"));
    ExpectSameGather(paths, true);
}

TEST(FastGather, TrickyProtocolsGiveTheSameStore) {
    // The user name has blanks in it, and the project has quotes and a semicolon. The first case
    // puts the project between quotes without doubling its own, so both readers have to agree on
    // where such a field ends.
    const std::string u = std::string("Пользователь Длинное Имя"_w);
    const std::string p = std::string("Проект \"Север\"; этап 2"_w);
    const std::string nul(1, '\0');
    struct Case {
        const char* name;
        std::string bytes;
    };
    // No case states what its lines should give. The reader by records decides that at run time,
    // so a case can hold lines of any shape, and adding one needs no worked result. What is tested
    // is agreement between the two readers, not the meaning of a damaged line.
    const Case cases[] = {
        {"quoted names with separators and quotes",
         "1;20240305090000;\"" + u + "\";\"P;1\";\"T \"\"x\"\"\";1;\r\n" + "1;20240305093000;\"" + u +
             "\";\"" + p + "\";T;3;\r\n2;20240305100000;\"" + u + "\";\"\";\"\";0;\r\n"},
        {"unterminated quotes",
         "1;20240305090000;U;P;T;1;\r\n1;20240305091000;\"U;P;T;1;\r\n"
         "1;20240305092000;U;P;T;1;x;\"y\r\n1;20240305093000;U;P;\"T\r\n"
         "1;20240305094000;U;P;\"\r\n2;20240305100000;U;P;T;1;\r\n"},
        {"quotes inside unquoted fields and quoted numbers",
         "1;20240305090000;U\"x;P;T;1;\r\n\"1\";\"20240305091000\";\"U\";P;T;\"2\";\r\n"
         "1;20240305092000;\"U\"z;P;T;1;\r\n1;20240305093000;\"\"\"\";P;T;1;\r\n"},
        {"blanks and empty lines",
         "\r\n   \r\n  1 ;\t20240305090000 ; U ; P ; T ; 1 ;  \r\n\t\r\n"
         "1;20240305093000; ; ;;1;\r\n \" 1\";20240305094000;U;P;T;1;\r\n"},
        {"few and many fields",
         "1;20240305090000;U;P;T\r\n1;20240305091000;U;P\r\n1;20240305092000;U;P;T;\r\n"
         "1;20240305093000;U;P;T;4;5;6;7;8;\"9\";\r\n1\r\n;;;;;;\r\n1;20240305094000;U;P;T;1"},
        {"12-digit and odd stamps",
         "1;202403050900;U;P;T;1;\r\n1;2024030509150;U;P;T;1;\r\n1;2024 3050920;U;P;T;1;\r\n"
         "1;20240305093x00;U;P;T;1;\r\n1;2024+305094000;U;P;T;1;\r\n1;20240305099900;U;P;T;1;\r\n"},
        {"stamps out of range",
         "1;18991231235959;U;P;T;1;\r\n1;19000101000000;U;P;T;1;\r\n"
         "1;20241301000000;U;P;T;1;\r\n1;20240232000000;U;P;T;1;\r\n"
         "1;20240305250000;U;P;T;1;\r\n1;30010101000000;U;P;T;1;\r\n"
         "1;99991231235959;U;P;T;1;\r\n1;20240231120000;U;P;T;1;\r\n"},
        {"the first second of time is a zero time",
         "1;19700101030000;U;A;T;1;\r\n1;19700101030000;U;B;T;1;\r\n"
         "1;19700101030001;U;C;T;1;\r\n"},
        {"statuses and project types",
         "01;20240305090000;U;P;T;07;\r\n 2;20240305091000;U;P;T;-1;\r\n"
         "4;20240305092000;U;P;T;1;\r\n0;20240305093000;U;P;T;1;\r\n"
         "-1;20240305094000;U;P;T;1;\r\nx;20240305095000;U;P;T;1;\r\n"
         "1x;20240305100000;U;P;T;x;\r\n1;20240305101000;U;P;T;99999999999999999999;\r\n"},
        {"NUL bytes end the text",
         "1;20240305090000;U;P;T;1;\r\n1;20240305091000;U;Q" + nul + "T;1;\r\n1;20240305092000;U;R;T;1;\r\n"},
        {"out of order with equal times",
         "1;20240305120000;U;A;T;1;\r\n1;20240305090000;U;B;T;1;\r\n3;20240305090000;U;B;T;1;\r\n"
         "1;20240305090000;U;C;T;2;\r\n2;20240305110000;U;D;T;1;\r\n1;20240305080000;V;E;T;1;\r\n"
         "1;20240305120000;U;F;T;1;\r\n3;20240305130000;U;G;T;1;\r\n"},
        {"trailing presence mark ends the work",
         "1;20240305090000;U;P;T;1;\r\n3;20240305091000;U;P;T;1;\r\n3;20240305180000;U;P;T;1;\r\n"},
        {"only marks", "3;20240305090000;U;P;T;1;\r\n3;20240305091000;U;P;T;1;\r\n"},
        {"an activity last",
         "2;20240305080000;U;P;T;1;\r\n1;20240305090000;U;P;T;1;\r\n"
         "3;20240305091000;U;P;T;1;\r\n1;20240305100000;U;Q;T;1;\r\n"},
        {"line ends inside lines",
         "1;20240305090000;U;P\n;T;1;\r\n1;20240305091000;U;P;T\r;1;\r\n"
         "1;20240305092000;U;P;T;1;\r\r\n\n1;20240305093000;U;P;T;1;\r"},
        {"names after the stamp repeated from line to line, around lines that fail",
         "1;20240305090000;U;P;\"T \"\"q\"\"\";1;\r\n3;20240305091000;U;P;\"T \"\"q\"\"\";1;\r\n"
         "3;2024030509200x;U;P;\"T \"\"q\"\"\";1;\r\n1; 20240305093000 ;U;P;\"T \"\"q\"\"\";1;\r\n"
         "\"1\";20240305094000;U;P;\"T \"\"q\"\"\";1;\r\n1;20240305095000;U;P;\"T\r\n"
         "1;20240305100000;U;P;\"T\r\n1;20240305101000;U;Q;T;2;\r\n7;20240305102000;U;Q;T;2;\r\n"
         "1;20240305103000;U;Q;T;2;\r\n3;20240305104000;U;P;\"T \"\"q\"\"\";1;\r\n"
         "1;20240305105000;U;P;\"T \"\"q\"\"\";1;\r\n"},
        {"a line that repeats the one before after the stamp, made longer than any before (the buffer grows) "
         "by blanks",
         "1;20240305090000;U;P;T;1;\r\n3;20240305091000;U;P;T;1;\r\n3" + std::string(140000, ' ') +
             ";20240305092000;U;P;T;1;\r\n1;20240305093000;U;P;T;1;\r\n"},
        {"lines repeated after the stamp whose stamps fail, change the date or differ by a quote",
         "1;20240305090000;U;P;T;1;\r\n3;20240305091000;U;P;T;1;\r\n3;20240305240000;U;P;T;1;\r\n"
         "3;202403052400;U;P;T;1;\r\n3;20240305096000;U;P;T;1;\r\n3;20240305095960;U;P;T;1;\r\n"
         "3;2024030509a000;U;P;T;1;\r\n3;2024030509300;U;P;T;1;\r\n8;20240305092000;U;P;T;1;\r\n"
         "3;20240305093000;U;P;T;1;\r\n3;20240306000000;U;P;T;1;\r\n3;20240306235959;U;P;T;1;\r\n"
         "3;202403062359;U;P;T;1;\r\n1;20240306100000;U;P;\"T\";1;\r\n3;20240306101000;U;P;T;1;\r\n"
         "1;20240306102000;U;P;T;\"1\";\r\n3;20240306103000;U;P;T;1;\r\n3;20250306103000;U;P;T;1;\r\n"
         "3;20240231120000;U;P;T;1;\r\n3;20240301120500;U;P;T;1;\r\n2;20240306110000;U;P;T;1;\r\n"},
        {"lines that repeat the one before after the stamp but for a blank, a lone CR or LF, or a quote",
         "1;20240305090000;U;\"P;Q\";T;1;\r\n3;20240305091000;U;\"P;Q\";T;1;\r\n"
         " 3;20240305092000;U;\"P;Q\";T;1;\r\n3;20240305093000 ;U;\"P;Q\";T;1;\r\n"
         "3;20240305094000;U;\"P;Q\";T;1; \n3;20240305095000;U;\"P;Q\";T;1;\r"
         "3;20240305100000;U;\"P;Q\";T;1;\r\n3;20240305101000;U;\"P;Q\"\";T;1;\r\n"
         "3;202403051020;U;\"P;Q\";T;1;\r\n3;20240305103000;U;\"P;Q\";T;1;"},
        {"lines repeated after the stamp over the nights the clocks change",
         "1;20241026230000;U;P;T;1;\r\n3;20241027020000;U;P;T;1;\r\n3;20241027023000;U;P;T;1;\r\n"
         "3;20241027030000;U;P;T;1;\r\n3;20241027033000;U;P;T;1;\r\n1;20240331013000;U;Q;T;1;\r\n"
         "3;20240331023000;U;Q;T;1;\r\n3;20240331033000;U;Q;T;1;\r\n2;20240331040000;U;Q;T;1;\r\n"},
        {"activities taken up again, more of them than a reader keeps in mind, with presence marks between",
         [] {
             const char* rests[] = {
                 "U;A;T;1;",       "U;B;T;1;", "U;A;S;2;", "V;A;T;1;", "U;\"C \"\"x\"\"\";T;3;",
                 "U;\"D;E\";T;4;", "U;A;T;2;", "U;A;T;",   "U;F;T;1;", "U;G;T;1;",
                 "U;H;T;1;",       "U;I;T;1;", "U;J;T;0;"};
             // The seed is fixed, and one draw is made for every fourth line, so the same
             // activities return in the same irregular order on each run. There are 13 different
             // line ends to choose from.
             std::mt19937 random(5);
             std::string s;
             std::size_t rest = 0;
             for (int i = 0; i < 400; ++i) {
                 char head[32];
                 // Lines are seven minutes apart. The last one, at 399 * 7 = 2793 minutes, is
                 // 22:33 on the second day, so the dates run from 5 to 6 March and the file
                 // crosses midnight once.
                 const int minutes = i * 7;
                 std::snprintf(head, sizeof head, "%d;202403%02d%02d%02d00;",
                               i % 4 == 0    ? 1
                               : i % 29 == 0 ? 2
                                             : 3,
                               5 + minutes / 1440, minutes / 60 % 24, minutes % 60);
                 if (i % 4 == 0) rest = random() % std::size(rests);
                 s += std::string(head) + rests[rest] + "\r\n";
             }
             return s;
         }()},
        {"nothing at all", ""},
        {"blanks only", "  \r\n\t\r\n"},
        {"the same names many times",
         [] {
             std::string s;
             for (int i = 0; i < 500; ++i) {
                 char line[96];
                 // User, project, task and type repeat with periods 2, 7, 13 and 5, so few names
                 // occur in many combinations and rarely twice running. Hours follow i % 24 and
                 // days i / 24, which keeps the 500 times rising up to 21 March.
                 std::snprintf(line, sizeof line, "%d;202403%02d%02d%02d00;U%d;P%d;T%d;%d;\r\n", 1 + i % 3,
                               1 + i / 24 % 28, i % 24, i % 60, i % 2, i % 7, i % 13, i % 5);
                 s += line;
             }
             return s;
         }()},
    };

    test::TempDir dir;
    // The stamp 19700101030000 is second 0 in Moscow but 7200 in Berlin, so the case about a zero
    // time takes effect in the first zone only. The nights of 2024 on which the clocks change
    // matter only in Berlin, as Moscow did not change them that year.
    for (const char* zone : {"Europe/Moscow", "Europe/Berlin"}) {
        const test::ScopedZone scoped(zone);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(zone) + ": " + c.name);
            const std::string path = dir.File("p.wlg");
            test::WriteBytes(path, c.bytes);
            // The reference is read once per case and zone, after the file has been rewritten and
            // while the zone is in force, since stamps are read as local time.
            IntervalStore expected;
            LoadProtocolIntoByRecords(path, expected);
            // The file read in pieces that end anywhere: in a line, a CR LF,
            // a quoted field, a presence mark or a damaged line.
            for (const std::size_t piece :
                 {kProtocolTextPiece, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5},
                  std::size_t{8}, std::size_t{13}, std::size_t{29}, std::size_t{64}, std::size_t{300}}) {
                // With pieces of one byte a boundary falls between any two bytes, and the other
                // sizes move it through lines of different length. The result must not depend on
                // the size.
                SCOPED_TRACE("pieces of " + std::to_string(piece));
                // The store is new for each size, because loading into one that already holds
                // names would give other ids and more intervals.
                IntervalStore got;
                LoadProtocolInto(path, got, piece);
                ExpectSameStore(expected, got);
            }
        }
    }
    // DST: the night the clocks go forward and back, in and out of order.
    const test::ScopedZone berlin("Europe/Berlin");
    // In Berlin 02:30 on 31 March 2024 does not exist, and 02:30 on 27 October occurs twice. The
    // line for 02:15 comes after the one for 02:30, so times also run backwards within the doubled
    // hour. Both readers must settle on the same second for each.
    const std::string dst =
        "1;20240331013000;U;A;T;1;\r\n1;20240331023000;U;B;T;1;\r\n1;20240331033000;U;C;T;1;\r\n"
        "1;20241027023000;U;D;T;1;\r\n1;20241027021500;U;E;T;1;\r\n3;20241027030000;U;F;T;1;\r\n";
    const std::string path = dir.File("dst.wlg");
    test::WriteBytes(path, dst);
    IntervalStore expected, got;
    LoadProtocolIntoByRecords(path, expected);
    LoadProtocolInto(path, got);
    ExpectSameStore(expected, got);
    // Five of the six lines begin an activity, and the last is only a presence mark. The number
    // shows that no line was dropped by both readers alike, which comparing the stores would not
    // reveal.
    EXPECT_EQ(got.intervals.size(), 5u);
}

}  // namespace
}  // namespace kavus
