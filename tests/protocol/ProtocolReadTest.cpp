// A protocol read in pieces delivers what a whole read delivers.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/TempDir.h"
#include "protocol/ProtocolRead.h"

namespace kavus {
namespace {

struct Collected final : ProtocolPieceSink {
    std::vector<std::string> pieces;
    std::function<void()> onFirstPiece;

    bool Take(std::string_view bytes) override {
        if (pieces.empty() && onFirstPiece) onFirstPiece();
        pieces.emplace_back(bytes);
        return true;
    }
    void Restart() override { pieces.clear(); }

    std::string Joined() const {
        std::string all;
        for (const std::string& piece : pieces) all += piece;
        return all;
    }
};

TEST(ProtocolReadInPieces, PiecesEndAtLineEndsAndJoinToTheWholeRead) {
    const std::vector<std::pair<const char*, std::string>> texts = {
        {"empty", ""},
        {"lines", "1;a\r\n2;b\r\n3;c\r\n"},
        {"no line end at the end", "1;a\r\n2;b"},
        {"lone CRs and LFs", "1;\ra\n\r\n\r\r\n\n\r2;b\r\r"},
        {"a line longer than many pieces", "1;a\r\n" + std::string(100, 'x') + "\r\n2;b\r\n"},
        {"a line without any end", std::string(50, ';')},
    };
    test::TempDir dir;
    for (const auto& [label, text] : texts) {
        const std::string path = dir.Write("p.wlg", text);
        std::string whole;
        bool wholeFile = false;
        ASSERT_TRUE(ReadProtocolBytes(path, kWholeProtocol, whole, wholeFile));
        for (const std::size_t pieceBytes : {1, 2, 3, 5, 7, 64}) {
            SCOPED_TRACE(std::string(label) + ", pieces of " + std::to_string(pieceBytes));
            Collected sink;
            ASSERT_TRUE(ReadProtocolInPieces(path, sink, pieceBytes));
            EXPECT_EQ(sink.Joined(), whole);
            for (std::size_t i = 0; i + 1 < sink.pieces.size(); ++i) {
                ASSERT_GE(sink.pieces[i].size(), 2u);
                EXPECT_EQ(sink.pieces[i].substr(sink.pieces[i].size() - 2), "\r\n");
            }
        }
    }
}

// A client appending while the protocol is read: the line it had not
// finished when the read began is left for the next read, as a whole read
// leaves it; a protocol that did not grow keeps its last line.
TEST(ProtocolReadInPieces, ALineStillBeingWrittenWaitsForTheNextRead) {
    test::TempDir dir;
    const std::string path = dir.Write("p.wlg", "1;a\r\n2;b\r\n3;unfinish");
    Collected growing;
    growing.onFirstPiece = [&path] {
        std::ofstream(path, std::ios::binary | std::ios::app) << "ed\r\n4;d\r\n";
    };
    ASSERT_TRUE(ReadProtocolInPieces(path, growing, 4));
    EXPECT_EQ(growing.Joined(), "1;a\r\n2;b\r\n");

    Collected still;
    ASSERT_TRUE(ReadProtocolInPieces(path, still, 4));
    EXPECT_EQ(still.Joined(), "1;a\r\n2;b\r\n3;unfinished\r\n4;d\r\n");

    const std::string ragged = dir.Write("r.wlg", "1;a\r\n2;b");
    Collected kept;
    ASSERT_TRUE(ReadProtocolInPieces(ragged, kept, 4));
    EXPECT_EQ(kept.Joined(), "1;a\r\n2;b");

    Collected missing;
    EXPECT_FALSE(ReadProtocolInPieces(dir.File("missing.wlg"), missing, 4));
}

}  // namespace
}  // namespace kavus
