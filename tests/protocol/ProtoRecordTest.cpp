#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/Files.h"
#include "common/LocalTimes.h"
#include "common/ProtoLines.h"
#include "common/TempDir.h"
#include "common/TimeZone.h"
#include "platform/Text1251.h"
#include "protocol/CsvFields.h"
#include "protocol/ProtoRecord.h"

namespace kavus {
namespace {

using test::Local;
using test::Record;

const std::string kDatePrefix(std::string("неверный формат строки: неверный формат даты: ["_w));

std::string DateError(const std::string& stamp, std::string_view suffix) {
    return kDatePrefix + stamp + std::string(suffix);
}

TEST(ProtoRecordLine, WorkedExampleReadsAndWritesBack) {
    const std::vector<std::string> fields = {"1", "20240305093000", "User1", "Alpha", "Design", "3"};
    ProtoRecord r;
    std::string error;
    ASSERT_TRUE(r.ParseFields(fields, error)) << error;
    EXPECT_TRUE(error.empty());
    // 09:30 in Moscow (UTC+3) is 06:30 UTC.
    EXPECT_EQ(r, Record(Activity, 1709620200, "User1", "Alpha", "Design", InternalProject));
    EXPECT_EQ(r.FormatLine(), "1;20240305093000;User1;Alpha;Design;3;\r\n");
}

TEST(ProtoRecordParse, FieldsTable) {
    const std::string statusPrefix(std::string("неверный формат строки: неверное значение статуса: ["_w));
    const std::string tooFew(std::string("неверный формат строки: недостаточно полей"_w));
    struct Case {
        const char* name;
        std::vector<std::string> fields;
        std::string error;  // empty: accepted
        int status;
        int projectType;
    };
    const std::string stamp = "20240305093000";
    const std::vector<Case> cases = {
        {"five fields", {"2", stamp, "u", "p", "t"}, "", 2, 0},
        {"seven fields", {"3", stamp, "u", "p", "t", "4", "junk"}, "", 3, 4},
        {"four fields", {"1", stamp, "u", "p"}, tooFew, 0, 0},
        {"no fields", {}, tooFew, 0, 0},
        {"status 0", {"0", stamp, "u", "p", "t"}, statusPrefix + "0]", 0, 0},
        {"status 4", {"4", stamp, "u", "p", "t"}, statusPrefix + "4]", 0, 0},
        {"status x", {"x", stamp, "u", "p", "t"}, statusPrefix + "x]", 0, 0},
        {"status huge",
         {"99999999999999999999", stamp, "u", "p", "t"},
         statusPrefix + "99999999999999999999]",
         0,
         0},
        {"status 2abc", {"2abc", stamp, "u", "p", "t"}, "", 2, 0},
        {"status with sign", {"+1", stamp, "u", "p", "t"}, "", 1, 0},
        {"status before stamp", {"9", "bad", "u", "p", "t"}, statusPrefix + "9]", 0, 0},
        {"bad stamp", {"1", "2024", "u", "p", "t"}, DateError("2024", "] (не 12 и не 14 символов)"_w), 0, 0},
        {"type 7", {"1", stamp, "u", "p", "t", "7"}, "", 1, 0},
        {"type -1", {"1", stamp, "u", "p", "t", "-1"}, "", 1, 0},
        {"type abc", {"1", stamp, "u", "p", "t", "abc"}, "", 1, 0},
        {"type 3", {"1", stamp, "u", "p", "t", "3"}, "", 1, 3},
        {"type empty", {"1", stamp, "u", "p", "t", ""}, "", 1, 0},
        {"type overflowing", {"1", stamp, "u", "p", "t", "18446744073709551619"}, "", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A rejected line must leave whatever the record held.
        const ProtoRecord before = Record(3, 42, "old", "oldp", "oldt", 1);
        ProtoRecord r = before;
        std::string error = "stale";
        const bool ok = r.ParseFields(c.fields, error);
        if (c.error.empty()) {
            ASSERT_TRUE(ok) << error;
            EXPECT_TRUE(error.empty());
            EXPECT_EQ(r, Record(c.status, 1709620200, "u", "p", "t", c.projectType));
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error, c.error);
            EXPECT_EQ(r, before);
        }
        // The view overload used by loading must agree.
        const std::vector<std::string_view> views(c.fields.begin(), c.fields.end());
        ProtoRecord v = before;
        std::string viewError;
        LocalTimeConverter converter;
        EXPECT_EQ(v.ParseFields(views, viewError, converter), ok);
        EXPECT_EQ(v, r);
        if (!ok) {
            EXPECT_EQ(viewError, error);
        }
    }
}

TEST(ProtoRecordParse, StampTable) {
    struct Case {
        const char* name;
        std::string text;
        std::string_view suffix;  // empty: accepted
        LocalFields local;        // what an accepted stamp means
    };
    const std::vector<Case> cases = {
        {"14 digits", "20240305093015", {}, {2024, 3, 5, 9, 30, 15}},
        {"12 digits", "202403050930", {}, {2024, 3, 5, 9, 30, 0}},
        {"30 February, leap year", "202402301200", {}, {2024, 3, 1, 12, 0, 0}},
        {"30 February, common year", "20230230120000", {}, {2023, 3, 2, 12, 0, 0}},
        {"31 April", "20240431090000", {}, {2024, 5, 1, 9, 0, 0}},
        {"blanks in groups", "2024 3 5093000", {}, {2024, 3, 5, 9, 30, 0}},
        {"colon after a digit", "20240305093:00", {}, {2024, 3, 5, 9, 3, 0}},
        {"colon before a digit", "2024030509:000", {}, {2024, 3, 5, 9, 0, 0}},
        {"slash in the month", "2024/305093000", "]. Такого месяца не бывает"_w, {}},
        {"last second of the range", "30010101025959", {}, {3001, 1, 1, 2, 59, 59}},
        {"first second of the range", "19700101030000", {}, {1970, 1, 1, 3, 0, 0}},
        {"13 characters", "2024030509300", "] (не 12 и не 14 символов)"_w, {}},
        {"13 characters, year 1899", "1899030509300", "] (не 12 и не 14 символов)"_w, {}},
        {"empty", "", "] (не 12 и не 14 символов)"_w, {}},
        {"year 1899", "189903050930", "]. Год меньше 1900"_w, {}},
        {"month 13", "20241305093000", "]. Такого месяца не бывает"_w, {}},
        {"month letters", "2024ab05093000", "]. Такого месяца не бывает"_w, {}},
        {"day 0", "20240300093000", "]. Такого дня не бывает"_w, {}},
        {"day 32", "20240132093000", "]. Такого дня не бывает"_w, {}},
        {"hour 24 minute 60", "202403052460", "]. Такого часа не бывает"_w, {}},
        {"hour 23 minute 60", "202403052360", "] Такой минуты не бывает"_w, {}},
        {"second 60", "20240305235960", "] Такой секунды не бывает"_w, {}},
        {"second -1", "202403050930-1", "] Такой секунды не бывает"_w, {}},
        {"before 1970 UTC", "19700101025959", "]. Дата вне допустимого диапазона"_w, {}},
        {"year 1969", "19690601120000", "]. Дата вне допустимого диапазона"_w, {}},
        {"after the range", "30010101030000", "]. Дата вне допустимого диапазона"_w, {}},
    };
    LocalTimeConverter converter;  // shared by all rows, as in one load
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string plainError = "stale";
        std::string cachedError = "stale";
        const TimeValue plain = ParseStamp(c.text, plainError);
        const TimeValue cached = ParseStamp(c.text, cachedError, converter);
        if (c.suffix.empty()) {
            EXPECT_TRUE(plainError.empty()) << plainError;
            TimeValue expected = -1;
            ASSERT_TRUE(FromLocalFields(c.local, expected));
            EXPECT_EQ(plain, expected);
        } else {
            EXPECT_EQ(plainError, DateError(c.text, c.suffix));
            EXPECT_EQ(plain, 0);
        }
        EXPECT_EQ(cached, plain);
        EXPECT_EQ(cachedError, plainError);
    }
}

TEST(ProtoRecordParse, StampAfterAStampOfTheSameDateIsParsedAsAlone) {
    // The stamp before leaves its day remembered; the stamp after must come
    // out as a parse of it alone does, value and message.
    struct Case {
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"20240305090000", "20240305235959"}, {"20240305090000", "202403052359"},
        {"202403050900", "20240305000000"},   {"20240305090000", "20240305240000"},
        {"20240305090000", "202403052400"},   {"20240305090000", "20240305096000"},
        {"20240305090000", "20240305095960"}, {"20240305090000", "2024030509a000"},
        {"20240305090000", "2024030509 000"}, {"20240305090000", "2024030509300"},
        {"20240305090000", "20240306090000"}, {"20240231120000", "20240231130000"},
        {"20240305250000", "20240305100000"}, {"30001231120000", "30001231235959"},
        {"20241027013000", "20241027023000"}, {"20241027033000", "20241027023000"},
        {"20240331013000", "20240331023000"}, {"20240331033000", "20240331013000"},
        {"19700101030000", "19700101025959"}, {"20240305090000", "20240305090000"},
    };
    for (const char* zone : {"Europe/Moscow", "Europe/Berlin"}) {
        const test::ScopedZone scoped(zone);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(zone) + " " + c.before + " then " + c.after);
            StampDay day;
            std::string error;
            std::string alone;
            EXPECT_EQ(ParseStamp(c.before, error, day), ParseStamp(c.before, alone));
            EXPECT_EQ(error, alone);
            EXPECT_EQ(ParseStamp(c.after, error, day), ParseStamp(c.after, alone));
            EXPECT_EQ(error, alone);
        }
    }
}

TEST(ProtoRecordParse, LeapDayRollsOverToFirstOfMarch) {
    std::string error;
    EXPECT_EQ(ParseStamp("202402301200", error), Local(2024, 3, 1, 12, 0));
    EXPECT_EQ(FormatDisplayDateTime(ParseStamp("202402301200", error), true), "01/03/2024 12:00:00");
}

TEST(ProtoRecordParse, RepeatedHourGivesEarlierInstantWhateverCameBefore) {
    test::ScopedZone zone("Europe/Berlin");
    // 02:30 on 27 October 2024 happens twice in Berlin: first at 00:30 UTC
    // (summer time), then at 01:30 UTC.
    const TimeValue earlier = 1729989000;
    for (const char* before : {"20240701120000", "20241201120000", "20241027033000", "20241027013000"}) {
        SCOPED_TRACE(before);
        LocalTimeConverter converter;
        std::string error;
        ParseStamp(before, error, converter);
        ParseStamp(before, error);
        EXPECT_EQ(ParseStamp("20241027023000", error, converter), earlier) << error;
        EXPECT_EQ(ParseStamp("20241027023000", error), earlier) << error;
    }
}

TEST(ProtoRecordParse, AtolTable) {
    // The POSIX conversion of the C library is the reference; it saturates on
    // overflow, which atol itself would leave undefined.
    const std::vector<std::string> cases = {
        "",
        "0",
        "12",
        "  12",
        "\t-7",
        "\n\v\f\r 3",
        "+5",
        "-0",
        "12abc",
        "abc",
        "- 5",
        "+-5",
        "0x10",
        "007",
        "2147483648",
        "-2147483649",
        "9223372036854775807",
        "9223372036854775808",
        "-9223372036854775808",
        "-9223372036854775809",
        "99999999999999999999999999",
        "-99999999999999999999999999",
        "00000000000000000000000000000042",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE("[" + text + "]");
        EXPECT_EQ(AtolValue(text), std::strtol(text.c_str(), nullptr, 10));
    }
    EXPECT_EQ(AtolValue("99999999999999999999"), LONG_MAX);
    EXPECT_EQ(AtolValue("-99999999999999999999"), LONG_MIN);
    // A view is not a C string: digits after its end are not part of it.
    EXPECT_EQ(AtolValue(std::string_view("1234", 2)), 12);
}

TEST(ProtoRecordLine, WrittenLineReadsBackEqual) {
    const TimeValue t = Local(2024, 3, 5, 9, 30, 7);
    struct Case {
        const char* name;
        ProtoRecord record;
        std::string line;
        ProtoRecord readBack;
    };
    const std::vector<Case> cases = {
        {"plain", Record(2, t, "u", "p", "t", 0), "2;20240305093007;u;p;t;0;\r\n",
         Record(2, t, "u", "p", "t", 0)},
        {"semicolons and quotes are quoted", Record(1, t, "a;b", "say \"hi\"", "\"", 4),
         "1;20240305093007;\"a;b\";\"say \"\"hi\"\"\";\"\"\"\";4;\r\n",
         Record(1, t, "a;b", "say \"hi\"", "\"", 4)},
        {"blanks are not quoted and are lost", Record(3, t, " u ", "\tp", "t\r\n", 1),
         "3;20240305093007; u ;\tp;t\r\n;1;\r\n", Record(3, t, "u", "p", "t", 1)},
        {"Windows-1251 text", Record(1, t, std::string("Иванов"_w), std::string("Альфа"_w), "", 2),
         "1;20240305093007;" + std::string("Иванов;Альфа"_w) + ";;2;\r\n",
         Record(1, t, std::string("Иванов"_w), std::string("Альфа"_w), "", 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.record.FormatLine(), c.line);
        std::string appended = "x";
        c.record.AppendLine(appended);
        EXPECT_EQ(appended, "x" + c.line);

        std::vector<std::string> fields;
        std::string splitError;
        ASSERT_TRUE(SplitCsvLine(TrimBlanks(c.line), fields, splitError));
        ProtoRecord back;
        std::string error;
        ASSERT_TRUE(back.ParseFields(fields, error)) << error;
        EXPECT_EQ(back, c.readBack);
    }
}

TEST(ProtoRecordLine, TwelveDigitStampIsWrittenWithSeconds) {
    ProtoRecord r;
    std::string error;
    ASSERT_TRUE(r.ParseFields(std::vector<std::string>{"1", "202403050930", "u", "p", "t"}, error));
    EXPECT_EQ(r.FormatLine(), "1;20240305093000;u;p;t;0;\r\n");
}

TEST(ProtoRecordText, ColumnsAndTimeForms) {
    const TimeValue t = Local(2024, 3, 5, 9, 30, 7);
    const ProtoRecord finished = Record(WorkFinished, t, "user", "proj", "task", 1);
    const std::vector<std::pair<int, std::string>> columns = {
        {0, "05/03/2024 09:30"},
        {1, "proj"},
        {2, "task"},
        {3, std::string("Работа завершена"_w)},
        {4, "user"},
        {5, ""},
        {-1, ""},
    };
    for (const auto& [index, text] : columns) {
        SCOPED_TRACE(index);
        EXPECT_EQ(finished.GetColumnText(index), text);
    }
    for (const int status : {Activity, Presence}) {
        ProtoRecord r = finished;
        r.status = status;
        EXPECT_EQ(r.GetColumnText(3), "");
    }

    EXPECT_EQ(FormatStamp(t), "20240305093007");
    EXPECT_EQ(FormatDisplayDate(t), "05/03/2024");
    EXPECT_EQ(FormatDisplayTime(t, false), "09:30");
    EXPECT_EQ(FormatDisplayTime(t, true), "09:30:07");
    EXPECT_EQ(FormatDisplayDateTime(t, true), "05/03/2024 09:30:07");
    for (const TimeValue bad : {TimeValue{-1}, kMaxConvertibleTime + 1}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(FormatStamp(bad), "");
        EXPECT_EQ(FormatDisplayDate(bad), "");
        EXPECT_EQ(FormatDisplayTime(bad, true), "");
        EXPECT_EQ(FormatDisplayDateTime(bad, false), "");
    }
}

TEST(ProtoRecordText, ProjectTypeTexts) {
    const std::vector<std::pair<int, std::string>> cases = {
        {0, std::string("Не определен"_w)},
        {1, std::string("Рабочее время"_w)},
        {2, std::string("Личное время"_w)},
        {3, std::string("Внутренний проект"_w)},
        {4, std::string("Внешний проект"_w)},
        {5, ""},
        {-1, ""},
    };
    for (const auto& [code, text] : cases) {
        SCOPED_TRACE(code);
        EXPECT_EQ(GetProjectTypeText(code), text);
    }
}

}  // namespace
}  // namespace kavus
