// A protocol's text read piece by piece gives exactly the text, and so the
// lines, of the whole read, wherever the pieces end.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/TempDir.h"
#include "protocol/LineScan.h"
#include "protocol/ProtocolRead.h"

namespace kavus {
namespace {

struct Parts final : ProtocolPieceSink {
    std::vector<std::string> parts;
    // Appended to the file at the first part: a client writing meanwhile.
    std::string appendAtFirstPart;
    std::string path;

    void Restart() override { parts.clear(); }
    bool Take(std::string_view lines) override {
        if (parts.empty() && !appendAtFirstPart.empty()) {
            std::ofstream out(path, std::ios::binary | std::ios::app);
            out << appendAtFirstPart;
        }
        parts.emplace_back(lines);
        return true;
    }
    std::string Joined() const {
        std::string all;
        for (const std::string& p : parts) all += p;
        return all;
    }
};

// Each line with its marks, as a scan of the text cuts it.
std::vector<std::string> ScannedLines(const std::vector<std::string>& texts) {
    std::vector<std::string> lines;
    for (const std::string& text : texts) {
        LineScanner scanner(text);
        std::string_view line;
        LineMarks marks;
        while (scanner.Next(line, marks)) {
            std::string described(line);
            described += '|';
            for (std::uint32_t k = 0; k < marks.count; ++k) described += std::to_string(marks.at[k]) + ",";
            described += marks.quotes ? "q" : "-";
            described += marks.complete ? "c" : "-";
            lines.push_back(described);
        }
    }
    return lines;
}

std::string UpToNul(const std::string& bytes) { return bytes.substr(0, bytes.find('\0')); }

TEST(ProtocolText, PiecesGiveTheWholeTextAndItsLinesWhereverTheyEnd) {
    const std::string nul(1, '\0');
    const std::string longLine = "1;20240305090000;U;" + std::string(300, 'P') + ";\"T;\"\"x\"\"\";1;";
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"one line without an end", "1;20240305090000;U;P;T;1;"},
        {"lines, a mark and a damaged line",
         "1;20240305090000;U;P;T;1;\r\n3;20240305091000;U;P;T;1;\r\n1;2024030509x000;U;P;T;1;\r\n"
         "2;20240305100000;U;P;T;1;\r\n"},
        {"quotes and an open quote", "1;20240305090000;\"U;\"\"\";P;T;1;\r\n1;20240305091000;U;\"P\r\n"},
        {"lone CR and LF inside lines, a CR before the CR LF",
         "1;20240305090000;U;P\n;T;1;\r\n1;2024\r0305091000;U;P;T;1;\r\r\n\n\r\n"},
        {"ends in a lone CR", "1;20240305090000;U;P;T;1;\r\n1;20240305091000;U;P;T;1;\r"},
        {"a line longer than the piece", "1;20240305085900;U;P;T;1;\r\n" + longLine + "\r\n" + longLine},
        {"a NUL inside a line, a line end after it",
         "1;20240305090000;U;P;T;1;\r\n1;20240305091000;U;Q" + nul + "T;1;\r\n1;20240305092000;U;R;T;1;\r\n"},
        {"a NUL right after a CR LF",
         "1;20240305090000;U;P;T;1;\r\n" + nul + "1;20240305091000;U;Q;T;1;\r\n"},
        {"a NUL between CR and LF", "1;20240305090000;U;P;T;1;\r" + nul + "\n1;20240305091000;U;Q;T;1;"},
        {"a NUL first", nul + "1;20240305090000;U;P;T;1;\r\n"},
        {"a NUL inside the last line, a hole after it",
         "1;20240305090000;U;P;T;1;\r\n1;20240305091000;U;Q" + std::string(9000, '\0')},
        {"blank lines only", "  \r\n\t\r\n\r\n"},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.Write("p.wlg", c.bytes);
        const std::string text = UpToNul(c.bytes);
        const std::vector<std::string> expected = ScannedLines({text});
        for (std::size_t piece = 1; piece <= c.bytes.size() + 2; piece += piece < 80 ? 1 : 37) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            Parts sink;
            TextPieceBuffer buffer;
            ASSERT_TRUE(ReadProtocolText(path, sink, buffer, piece));
            EXPECT_EQ(sink.Joined(), text);
            for (std::size_t k = 0; k + 1 < sink.parts.size(); ++k)
                ASSERT_TRUE(sink.parts[k].ends_with("\r\n")) << "part " << k;
            EXPECT_EQ(ScannedLines(sink.parts), expected);
            // Only what a piece and the longest line need.
            EXPECT_LE(buffer.size(), 2 * (piece + c.bytes.size()) + 2 * 4096);
        }
    }
}

// A file that grows while it is read (a client appending): its last line,
// when no CR LF ends what was read, is the client's unfinished one and
// waits for the next read, as with a whole read.
TEST(ProtocolText, AFileThatGrowsMeanwhileLeavesItsUnfinishedLastLine) {
    const std::string nul(1, '\0');
    struct Case {
        const char* name;
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"an unfinished line", "1;A;\r\n1;B", "1;A;\r\n"},
        {"a finished line", "1;A;\r\n1;B;\r\n", "1;A;\r\n1;B;\r\n"},
        {"a NUL, no line end after it", "1;A;\r\n1;B" + nul + "x", "1;A;\r\n"},
        {"a NUL, a line end after it", "1;A;\r\n1;B" + nul + "x\r\ny", "1;A;\r\n1;B"},
        {"a NUL, a line end far after it", "1;A;\r\n1;B" + nul + std::string(40, 'x') + "\r\ny",
         "1;A;\r\n1;B"},
        {"a NUL at a line's start", "1;A;\r\n" + nul + "x\r\ny", "1;A;\r\n"},
        {"a NUL, a line end behind a hole", "1;A;\r\n1;B" + std::string(9000, '\0') + "\r\ny", "1;A;\r\n1;B"},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        for (std::size_t piece = 1; piece <= 6; ++piece) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            Parts sink;
            sink.path = dir.Write("p.wlg", c.bytes);
            sink.appendAtFirstPart = "3;C;\r\n";
            TextPieceBuffer buffer;
            ASSERT_TRUE(ReadProtocolText(sink.path, sink, buffer, piece));
            EXPECT_EQ(sink.Joined(), c.text);
        }
    }
}

TEST(ProtocolText, WhatCannotBeReadFails) {
    test::TempDir dir;
    Parts sink;
    TextPieceBuffer buffer;
    EXPECT_FALSE(ReadProtocolText(dir.File("missing.wlg"), sink, buffer));
    EXPECT_FALSE(ReadProtocolText(dir.Root(), sink, buffer));
}

}  // namespace
}  // namespace kavus
