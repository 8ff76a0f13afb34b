#pragma once

// The one way a protocol's bytes are read. Every reader goes through it: the
// full records of the viewer, the check and the editor, the light views of
// the reports, and the panel's tail.
//
// A rewrite killed half way leaves its rollback copy beside a protocol that
// holds part of the new content. Before a read, such a copy is resolved under
// the protocol's lock, as an edit would resolve it. When the lock cannot be
// had in a short wait (a client appending, a rewrite still running, no right
// to write), the read delivers the content that the resolution would leave.
// Either way a reader sees the old or the new protocol, never a mix.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/FileAccess.h"

namespace kavus {

inline constexpr std::uint64_t kWholeProtocol = ~std::uint64_t{0};

// The protocol's bytes, or its last maxTailBytes bytes (kWholeProtocol for
// all of them). wholeFile tells whether out begins at the protocol's start.
// A line that a client is still writing (the file grew during the read and
// out ends inside a line) is left for the next read. False when the protocol
// cannot be read or is 4 GiB or longer.
[[nodiscard]] bool ReadProtocolBytes(const std::string& path, std::uint64_t maxTailBytes, std::string& out,
                                     bool& wholeFile);

// Two rules of what a read takes from a protocol's bytes, for every reader.

// The text ends at the first NUL byte: its length.
std::size_t TextLength(std::string_view bytes);

// Of the bytes that end a protocol as read, how many a read keeps: all of
// them, unless they end inside a line and the file grew since it was opened
// (grew(), asked only then): a client is still writing that line, which
// waits for the next read. Then they are kept up to their last CR LF, none
// when they hold no CR LF.
template <typename Grew>
std::size_t KeptLength(std::string_view bytes, Grew&& grew) {
    if (bytes.empty() || bytes.ends_with("\r\n") || !grew()) return bytes.size();
    const std::size_t crlf = bytes.rfind("\r\n");
    return crlf == std::string_view::npos ? 0 : crlf + 2;
}

// What a read of a protocol in pieces hands its content to, in order.
class ProtocolPieceSink {
public:
    virtual ~ProtocolPieceSink() = default;
    // The next bytes of the content; every piece but the last ends with a
    // line end (CR LF). False ends the read, which then fails.
    [[nodiscard]] virtual bool Take(std::string_view bytes) = 0;
    // What was taken so far is void: the read starts over.
    virtual void Restart() = 0;
};

inline constexpr std::size_t kProtocolPieceBytes = std::size_t{8} << 20;

// ReadProtocolBytes of the whole protocol, its content handed over in pieces
// of about pieceBytes as it is read, so that a reader that parses each piece
// never holds the whole file. Content that resolving a rewrite's leftovers
// leaves comes as one piece. False as ReadProtocolBytes.
[[nodiscard]] bool ReadProtocolInPieces(const std::string& path, ProtocolPieceSink& sink,
                                        std::size_t pieceBytes = kProtocolPieceBytes);

// A piece that the copy from the system and the pass over it both find in
// the processor's second-level cache.
inline constexpr std::size_t kProtocolTextPiece = std::size_t{128} << 10;

// The memory that ReadProtocolText reads its pieces into, aligned to the
// page; kept by its caller from one protocol to the next.
class TextPieceBuffer {
public:
    char* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    // At least size bytes, the keep bytes from keepFrom kept where they are;
    // false when memory ran out (then the buffer is empty).
    [[nodiscard]] bool Grow(std::size_t size, std::size_t keepFrom, std::size_t keep);
    void Release();

private:
    struct Free {
        void operator()(char* p) const;
    };
    std::unique_ptr<char[], Free> data_;
    std::size_t size_ = 0;
};

// ReadProtocolInPieces of the text that readers take from a protocol: its
// content up to its first NUL byte, and a piece of a line before that NUL its
// last line unless the whole read would drop it. The pieces are read into
// buffer, each piece handed over while it is still in the processor's cache;
// the memory is a piece and the longest line.
[[nodiscard]] bool ReadProtocolText(const std::string& path, ProtocolPieceSink& sink, TextPieceBuffer& buffer,
                                    std::size_t pieceBytes = kProtocolTextPiece);

// Reads of parts of a protocol, for a reader that keeps what it read before
// and reads only what follows (the panel). It offers only what a plain read
// would deliver: while a rewrite's leftovers lie beside the protocol, Open
// refuses, and the reader goes through ReadProtocolBytes instead.
class ProtocolPartReader {
public:
    [[nodiscard]] bool Open(const std::string& path);
    const FileStamp& Stamp() const { return stamp_; }
    // Bytes [from, to) of the protocol as it was at Open.
    [[nodiscard]] bool Read(std::uint64_t from, std::uint64_t to, std::string& out) const;
    // The same into memory of at least to - from bytes at dest.
    [[nodiscard]] bool ReadInto(std::uint64_t from, std::uint64_t to, char* dest) const;
    // True when the protocol grew since Open: a line that a client is still
    // writing may end what was read.
    bool GrewSinceOpen() const;
    // After the reads: whether what they delivered can be trusted to be the
    // protocol's content, that is whether no rewrite can have run meanwhile.
    bool Settled() const;

private:
    std::string path_;
    std::unique_ptr<PartReadFile> file_;
    FileStamp stamp_;
};

// Whether a rewrite's copy or temporary file lies beside the protocol.
bool RewriteLeftoversBeside(const std::string& path);

// The protocol's stamp, without reading it.
[[nodiscard]] bool ProtocolStamp(const std::string& path, FileStamp& out);

}  // namespace kavus
