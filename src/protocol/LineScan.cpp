#include "protocol/LineScan.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <limits>

#include "platform/Memory.h"
#include "protocol/CsvFields.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define KAVUS_SCAN_X86 1
#endif

namespace kavus {

namespace {

// The bytes of one 64-byte block that matter to cutting lines and fields,
// one bit per byte.
struct BlockMasks {
    std::uint64_t marks;    // ";" and '"'
    std::uint64_t quotes;   // '"'
    std::uint64_t feeds;    // LF
    std::uint64_t returns;  // CR
};

using MaskBlocks = void (*)(const char* data, std::size_t blocks, BlockMasks* masks);

void MaskBlocksScalar(const char* data, std::size_t blocks, BlockMasks* masks) {
    for (std::size_t b = 0; b < blocks; ++b) {
        const char* block = data + b * 64;
        BlockMasks m{0, 0, 0, 0};
        for (unsigned j = 0; j < 64; ++j) {
            const char c = block[j];
            m.marks |= static_cast<std::uint64_t>((c == ';') | (c == '"')) << j;
            m.quotes |= static_cast<std::uint64_t>(c == '"') << j;
            m.feeds |= static_cast<std::uint64_t>(c == '\n') << j;
            m.returns |= static_cast<std::uint64_t>(c == '\r') << j;
        }
        masks[b] = m;
    }
}

#if defined(__SSE2__)
void MaskBlocksSse2(const char* data, std::size_t blocks, BlockMasks* masks) {
    const __m128i semicolons = _mm_set1_epi8(';');
    const __m128i quotes = _mm_set1_epi8('"');
    const __m128i feeds = _mm_set1_epi8('\n');
    const __m128i returns = _mm_set1_epi8('\r');
    const auto bits = [](__m128i hits, unsigned part) {
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits)) & 0xFFFFu)
               << (part * 16);
    };
    for (std::size_t b = 0; b < blocks; ++b) {
        BlockMasks m{0, 0, 0, 0};
        for (unsigned part = 0; part < 4; ++part) {
            const __m128i chunk =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + b * 64 + part * 16));
            const __m128i quoteHits = _mm_cmpeq_epi8(chunk, quotes);
            m.marks |= bits(_mm_or_si128(_mm_cmpeq_epi8(chunk, semicolons), quoteHits), part);
            m.quotes |= bits(quoteHits, part);
            m.feeds |= bits(_mm_cmpeq_epi8(chunk, feeds), part);
            m.returns |= bits(_mm_cmpeq_epi8(chunk, returns), part);
        }
        masks[b] = m;
    }
}
#endif

#if defined(KAVUS_SCAN_X86)
__attribute__((target("avx2"))) inline std::uint64_t Bits(__m256i lowHits, __m256i highHits) {
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(lowHits))) |
           static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(highHits))) << 32;
}

// Compiled for AVX2 without the whole build needing it; called only when the
// processor says it has it.
__attribute__((target("avx2"))) void MaskBlocksAvx2(const char* data, std::size_t blocks, BlockMasks* masks) {
    const __m256i semicolons = _mm256_set1_epi8(';');
    const __m256i quotes = _mm256_set1_epi8('"');
    const __m256i feeds = _mm256_set1_epi8('\n');
    const __m256i returns = _mm256_set1_epi8('\r');
    for (std::size_t b = 0; b < blocks; ++b) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + b * 64));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + b * 64 + 32));
        const __m256i lowQuotes = _mm256_cmpeq_epi8(low, quotes);
        const __m256i highQuotes = _mm256_cmpeq_epi8(high, quotes);
        BlockMasks& m = masks[b];
        m.marks = Bits(_mm256_or_si256(_mm256_cmpeq_epi8(low, semicolons), lowQuotes),
                       _mm256_or_si256(_mm256_cmpeq_epi8(high, semicolons), highQuotes));
        m.quotes = Bits(lowQuotes, highQuotes);
        m.feeds = Bits(_mm256_cmpeq_epi8(low, feeds), _mm256_cmpeq_epi8(high, feeds));
        m.returns = Bits(_mm256_cmpeq_epi8(low, returns), _mm256_cmpeq_epi8(high, returns));
    }
}
#endif

bool PathAvailable(ScanPath path) {
    switch (path) {
        case ScanPath::Scalar:
            return true;
        case ScanPath::Sse2:
#if defined(__SSE2__)
            return true;
#else
            return false;
#endif
        case ScanPath::Avx2:
#if defined(KAVUS_SCAN_X86)
            // The path may be chosen from a static initializer, before the
            // library's own start-up has looked at the processor.
            __builtin_cpu_init();
            return __builtin_cpu_supports("avx2") != 0;
#else
            return false;
#endif
    }
    return false;
}

ScanPath BestPath() {
    if (PathAvailable(ScanPath::Avx2)) return ScanPath::Avx2;
    if (PathAvailable(ScanPath::Sse2)) return ScanPath::Sse2;
    return ScanPath::Scalar;
}

MaskBlocks FunctionOf(ScanPath path) {
    switch (path) {
        case ScanPath::Scalar:
            break;
        case ScanPath::Sse2:
#if defined(__SSE2__)
            return MaskBlocksSse2;
#else
            break;
#endif
        case ScanPath::Avx2:
#if defined(KAVUS_SCAN_X86)
            return MaskBlocksAvx2;
#else
            break;
#endif
    }
    return MaskBlocksScalar;
}

using NextLineFunction = bool (*)(LineScanner& scanner, std::string_view& line, LineMarks& marks);
bool NextPortable(LineScanner& s, std::string_view& line, LineMarks& marks);
#if defined(KAVUS_SCAN_X86)
bool NextAvx2(LineScanner& s, std::string_view& line, LineMarks& marks);
#endif

NextLineFunction NextOf(ScanPath path) {
#if defined(KAVUS_SCAN_X86)
    if (path == ScanPath::Avx2) return NextAvx2;
#endif
    (void)path;
    return NextPortable;
}

struct Dispatch {
    std::atomic<ScanPath> path{BestPath()};
    std::atomic<MaskBlocks> masks{FunctionOf(BestPath())};
    std::atomic<NextLineFunction> next{NextOf(BestPath())};
};

Dispatch& TheDispatch() {
    static Dispatch dispatch;
    return dispatch;
}

}  // namespace

namespace scan_internal {

ScanPath ActivePath() { return TheDispatch().path.load(std::memory_order_relaxed); }

bool ForcePath(ScanPath path) {
    if (!PathAvailable(path)) return false;
    TheDispatch().masks.store(FunctionOf(path), std::memory_order_relaxed);
    TheDispatch().next.store(NextOf(path), std::memory_order_relaxed);
    TheDispatch().path.store(path, std::memory_order_relaxed);
    return true;
}

void ResetPath() { (void)ForcePath(BestPath()); }

}  // namespace scan_internal

namespace {

// The set bits of mask as offsets from base, appended at out; the number
// written. Eight are written whatever the count (the slots past it are
// spare), so that the common block costs no branch per bit.
// The set bits of a word, counted in the word itself: without a popcnt
// instruction in the build, std::popcount is a library call.
constexpr std::size_t CountBits(std::uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<std::size_t>((x * 0x0101010101010101ull) >> 56);
}

template <bool kHardwareBits>
inline std::size_t Count(std::uint64_t x) {
    if constexpr (kHardwareBits) {
        return static_cast<std::size_t>(__builtin_popcountll(x));
    } else {
        return CountBits(x);
    }
}

template <bool kHardwareBits>
inline std::size_t Flatten(std::uint64_t mask, std::uint32_t base, std::uint32_t* out) {
    const std::size_t count = Count<kHardwareBits>(mask);
    for (std::size_t k = 0; k < 8; ++k) {
        out[k] = base + static_cast<std::uint32_t>(std::countr_zero(mask));
        mask &= mask - 1;
    }
    for (std::size_t k = 8; k < count; ++k) {
        out[k] = base + static_cast<std::uint32_t>(std::countr_zero(mask));
        mask &= mask - 1;
    }
    return count;
}

}  // namespace

// The window's masks: each block's marks and quotes, and the LFs whose byte
// before is a CR, also across the block's and the window's start.
struct WindowFill {
    [[gnu::always_inline]] static inline bool Fill(LineScanner& s, MaskBlocks maskBlocks) {
        const std::size_t size = s.text_.size();
        s.windowBase_ = s.started_ ? s.windowEnd_ : 0;
        s.started_ = true;
        s.blocks_ = 0;
        if (s.windowBase_ >= size) return false;
        const std::size_t remaining = size - s.windowBase_;
        const std::size_t full = std::min(remaining / LineScanner::kBlock, LineScanner::kWindowBlocks);
        BlockMasks masks[LineScanner::kWindowBlocks];
        maskBlocks(s.text_.data() + s.windowBase_, full, masks);
        std::size_t blocks = full;
        if (full < LineScanner::kWindowBlocks && remaining % LineScanner::kBlock != 0) {
            // The last bytes, padded with NULs, which are none of the four.
            char tail[LineScanner::kBlock] = {};
            std::memcpy(tail, s.text_.data() + s.windowBase_ + full * LineScanner::kBlock,
                        remaining - full * LineScanner::kBlock);
            maskBlocks(tail, 1, masks + full);
            ++blocks;
        }
        s.windowEnd_ = std::min(size, s.windowBase_ + blocks * LineScanner::kBlock);
        std::uint64_t carry = s.returnBefore_ ? 1 : 0;
        for (std::size_t b = 0; b < blocks; ++b) {
            const BlockMasks& m = masks[b];
            s.ends_[b] = m.feeds & ((m.returns << 1) | carry);
            carry = m.returns >> 63;
            s.marks_[b] = m.marks;
            s.quotes_[b] = m.quotes;
        }
        s.blocks_ = blocks;
        s.returnBefore_ = carry != 0;
        return true;
    }
};

// One line taken off the window's masks, with the bit counting of the build
// or, where the processor has them, of its own instructions.
struct LineTake {
    // The set bits of mask as offsets base + bit, appended to the line's
    // marks; count grows by all of them, the marks past the capacity are
    // not kept.
    template <bool kHardwareBits>
    [[gnu::always_inline]] static inline void Take(std::uint64_t mask, std::uint32_t base, LineMarks& marks,
                                                   std::size_t& count) {
        const std::size_t n = Count<kHardwareBits>(mask);
        if (count <= LineMarks::kCapacity && count + n <= LineMarks::kCapacity + 8) {
            (void)Flatten<kHardwareBits>(mask, base, marks.at + count);
        } else {
            for (std::size_t k = count; mask != 0; ++k, mask &= mask - 1) {
                if (k < LineMarks::kCapacity)
                    marks.at[k] = base + static_cast<std::uint32_t>(std::countr_zero(mask));
            }
        }
        count += n;
    }

    template <bool kHardwareBits, class Fill>
    [[gnu::always_inline]] static inline bool Next(LineScanner& s, std::string_view& line, LineMarks& marks,
                                                   Fill&& fill) {
        constexpr std::size_t kBlock = LineScanner::kBlock;
        constexpr std::size_t kNoMore = ~std::size_t{0};
        const char* const data = s.text_.data();
        const std::size_t size = s.text_.size();
        if (!s.started_) fill(s);
        while (s.lineStart_ < size) {
            // The line starts inside the window or just past its end.
            const std::size_t start = s.lineStart_;
            std::size_t count = 0;
            std::uint64_t quotes = 0;
            std::size_t end = size;
            std::size_t from = start - s.windowBase_;
            const std::size_t first = from / kBlock;
            if (first + 1 < s.blocks_) {
                // Nearly every line ends in the block it starts in or in the
                // next one: both are taken without a branch on which.
                const std::uint64_t live = ~std::uint64_t{0} << (from % kBlock);
                const std::uint64_t ends = s.ends_[first] & live;
                const std::uint64_t inFirst = std::uint64_t{0} - static_cast<std::uint64_t>(ends != 0);
                const std::uint64_t nextEnds = s.ends_[first + 1] & ~inFirst;
                // Below the LF (its CR is the line's end); the whole block
                // where there is none.
                const std::uint64_t before = live & ((ends & (~ends + 1)) - 1);
                const std::uint64_t nextBefore = ((nextEnds & (~nextEnds + 1)) - 1) & ~inFirst;
                const auto base = static_cast<std::uint32_t>(s.windowBase_ + first * kBlock - start);
                Take<kHardwareBits>(s.marks_[first] & before, base, marks, count);
                Take<kHardwareBits>(s.marks_[first + 1] & nextBefore,
                                    base + static_cast<std::uint32_t>(kBlock), marks, count);
                quotes = (s.quotes_[first] & before) | (s.quotes_[first + 1] & nextBefore);
                if ((ends | nextEnds) != 0) {
                    const std::size_t at =
                        ends != 0
                            ? first * kBlock + static_cast<std::size_t>(std::countr_zero(ends))
                            : (first + 1) * kBlock + static_cast<std::size_t>(std::countr_zero(nextEnds));
                    end = s.windowBase_ + at - 1;
                    from = kNoMore;
                } else {
                    from = (first + 2) * kBlock;
                }
            }
            while (from != kNoMore) {
                bool found = false;
                std::uint64_t live = ~std::uint64_t{0} << (from % kBlock);
                for (std::size_t b = from / kBlock; b < s.blocks_; ++b, live = ~std::uint64_t{0}) {
                    // Offsets from the line's start, modulo 2^32: the bits
                    // before the start are not live.
                    const auto base = static_cast<std::uint32_t>(s.windowBase_ + b * kBlock - start);
                    const std::uint64_t ends = s.ends_[b] & live;
                    if (ends != 0) {
                        // The LF's CR is the line's end; it lies at or after
                        // the line's start, as the byte before a line's start
                        // is a LF.
                        const std::uint64_t before = live & ((ends & (~ends + 1)) - 1);
                        Take<kHardwareBits>(s.marks_[b] & before, base, marks, count);
                        quotes |= s.quotes_[b] & before;
                        end =
                            s.windowBase_ + b * kBlock + static_cast<std::size_t>(std::countr_zero(ends)) - 1;
                        found = true;
                        break;
                    }
                    Take<kHardwareBits>(s.marks_[b] & live, base, marks, count);
                    quotes |= s.quotes_[b] & live;
                }
                // Else the line goes on past this window.
                if (found || !fill(s)) break;
                from = 0;
            }
            s.lineStart_ = end + 2;
            line = std::string_view(data + start, end - start);
            // Nearly every line begins with its status and ends with a
            // separator: nothing to trim.
            if (line.empty() || IsCsvBlank(line.front()) || IsCsvBlank(line.back())) {
                line = TrimBlanks(line);
                if (line.empty()) continue;
            }
            bool complete = count <= LineMarks::kCapacity;
            count = std::min(count, LineMarks::kCapacity);
            if (end - start > std::numeric_limits<std::uint32_t>::max()) {
                // Offsets would not fit: the line is cut the slow way.
                count = 0;
                complete = false;
            }
            // Trimming takes only blanks, so every mark lies inside the line.
            const auto lead =
                static_cast<std::uint32_t>(static_cast<std::size_t>(line.data() - data) - start);
            if (lead != 0) {
                for (std::size_t k = 0; k < count; ++k) marks.at[k] -= lead;
            }
            marks.count = static_cast<std::uint32_t>(count);
            marks.quotes = quotes != 0;
            marks.complete = complete;
            return true;
        }
        return false;
    }
};

namespace {

bool NextPortable(LineScanner& s, std::string_view& line, LineMarks& marks) {
    const MaskBlocks maskBlocks = TheDispatch().masks.load(std::memory_order_relaxed);
    return LineTake::Next<false>(s, line, marks,
                                 [maskBlocks](LineScanner& w) { return WindowFill::Fill(w, maskBlocks); });
}

#if defined(KAVUS_SCAN_X86)
__attribute__((target("avx2,popcnt,bmi,bmi2"))) bool NextAvx2(LineScanner& s, std::string_view& line,
                                                              LineMarks& marks) {
    return LineTake::Next<true>(s, line, marks,
                                [](LineScanner& w) { return WindowFill::Fill(w, MaskBlocksAvx2); });
}
#endif

}  // namespace

LineScanner::NextLine LineScanner::NextFunction() {
    return TheDispatch().next.load(std::memory_order_relaxed);
}

namespace {

// The blanks at both ends of [begin, end) of data cut away.
inline std::string_view TrimmedRange(const char* data, std::size_t begin, std::size_t end) {
    return TrimBlanks(std::string_view(data + begin, end - begin));
}

// CutCsvField's rules walked over the marks of a line with quotes.
FieldCut CutQuotedMarkedFields(std::string_view line, const LineMarks& marks, LineFields& out) {
    constexpr std::size_t kUsed = LineFields::kUsed;
    out.count = 0;
    const char* const data = line.data();
    const std::size_t size = line.size();
    const std::size_t total = marks.count;
    // The index one past the last quote among the marks.
    std::size_t quotesEnd = total;
    while (quotesEnd > 0 && data[marks.at[quotesEnd - 1]] != '"') --quotesEnd;
    std::size_t pos = 0;
    std::size_t next = 0;  // the first mark at or after pos
    std::size_t count = 0;
    while (pos < size) {
        // Fields after the sixth are not kept, but an open quote among them
        // still makes the line a bad one.
        if (count >= kUsed && next >= quotesEnd) break;
        const bool quoted = data[pos] == '"';
        std::size_t separator = std::string_view::npos;
        // Quotes after the opening one, the closing one included.
        std::size_t innerQuotes = 0;
        if (quoted) {
            // Mark next is the opening quote itself.
            bool inside = true;
            std::size_t k = next + 1;
            for (; k < total; ++k) {
                const std::size_t at = marks.at[k];
                if (data[at] == '"') {
                    inside = !inside;
                    ++innerQuotes;
                } else if (!inside) {
                    separator = at;
                    break;
                }
            }
            if (inside) return FieldCut::OpenQuote;
            next = k + 1;
        } else {
            std::size_t k = next;
            while (k < total && data[marks.at[k]] != ';') ++k;
            if (k < total) separator = marks.at[k];
            next = k + 1;
        }
        std::string_view field;
        if (separator != std::string_view::npos) {
            field = TrimmedRange(data, pos, separator);
            pos = separator + 1;
        } else {
            field = TrimmedRange(data, pos, size);
            pos = size;
        }
        if (count < kUsed) {
            if (quoted && innerQuotes == 1 && field.back() == '"') {
                // Only the closing quote, and nothing after it.
                field = field.substr(1, field.size() - 2);
            } else if (quoted) {
                field = QuotedFieldValue(field, out.unquoted[count]);
            }
            out.at[count] = field;
        }
        ++count;
    }
    out.count = std::min(count, kUsed);
    return FieldCut::Cut;
}

}  // namespace

std::string_view QuotedFieldValue(std::string_view field, std::string& storage) {
    const std::string_view inner = field.substr(1, field.size() - 2);
    if (std::memchr(inner.data(), '"', inner.size()) == nullptr) return inner;
    storage.clear();
    AppendUnquotedInner(storage, inner);
    return storage;
}

FieldCut CutMarkedFields(std::string_view line, const LineMarks& marks, LineFields& out) {
    constexpr std::size_t kUsed = LineFields::kUsed;
    if (marks.quotes) {
        if (!marks.complete) return FieldCut::Unmarked;
        return CutQuotedMarkedFields(line, marks, out);
    }
    // Without a quote every mark is a separator, and only the first six count.
    if (!marks.complete && marks.count < kUsed) return FieldCut::Unmarked;
    const char* const data = line.data();
    const std::size_t found = std::min<std::size_t>(marks.count, kUsed);
    const std::size_t last = found == 0 ? 0 : marks.at[found - 1] + std::size_t{1};
    std::size_t begin = 0;
    for (std::size_t i = 0; i < found; ++i) {
        out.at[i] = TrimmedRange(data, begin, marks.at[i]);
        begin = marks.at[i] + std::size_t{1};
    }
    out.count = found;
    if (found < kUsed && last < line.size()) out.at[out.count++] = TrimmedRange(data, begin, line.size());
    return FieldCut::Cut;
}

FieldCut MarkedFieldCutter::Cut(std::string_view line, const LineMarks& marks) {
    // Two separators first: the status and the stamp are plain fields, and
    // the fields after them depend on nothing but the bytes that follow.
    // Without a quote in the line every mark is a separator.
    const bool plainHead = marks.complete && marks.count >= 2 &&
                           (!marks.quotes || (line[marks.at[0]] == ';' && line[marks.at[1]] == ';'));
    if (plainHead) {
        const std::string_view rest = line.substr(marks.at[1] + std::size_t{1});
        if (known_ && rest.size() == rest_.size() && BytesEqual(rest.data(), rest_.data(), rest.size())) {
            fields_.at[0] = TrimmedRange(line.data(), 0, marks.at[0]);
            fields_.at[1] = TrimmedRange(line.data(), marks.at[0] + std::size_t{1}, marks.at[1]);
            repeated_ = true;
            return FieldCut::Cut;
        }
        rest_ = rest;
    }
    repeated_ = false;
    const FieldCut cut = CutMarkedFields(line, marks, fields_);
    known_ = plainHead && cut == FieldCut::Cut;
    return cut;
}

namespace {

// Eight digits in one word.
constexpr bool EightDigitBytes(std::uint64_t w) {
    constexpr std::uint64_t kZeros = 0x3030303030303030ull;
    constexpr std::uint64_t kHighNibbles = 0xF0F0F0F0F0F0F0F0ull;
    constexpr std::uint64_t kSixes = 0x0606060606060606ull;
    return (w & kHighNibbles) == kZeros && ((w + kSixes) & kHighNibbles) == kZeros;
}

inline std::uint64_t Word(const char* at) {
    std::uint64_t w;
    std::memcpy(&w, at, 8);
    return w;
}

}  // namespace

std::size_t MarkedFieldCutter::TakeRepeat(std::string_view text, std::size_t pos) {
    if (!known_ || pos >= text.size()) return 0;
    const char* const p = text.data() + pos;
    const std::size_t left = text.size() - pos;
    const std::size_t n = rest_.size();
    // The shortest such line: digit, ";", 12 digits, ";", the rest, CR LF.
    if (left < n + 17 || p[0] < '0' || p[0] > '9' || p[1] != ';') return 0;
    std::size_t stamp;
    if (p[16] == ';' && left >= n + 19) {
        stamp = 14;
    } else if (p[14] == ';') {
        stamp = 12;
    } else {
        return 0;
    }
    // Digits hold no separator, quote or line end: the stamp ends where it
    // seems to, and the line's marks after it are those of the line before.
    if (!EightDigitBytes(Word(p + 2)) || !EightDigitBytes(Word(p + 2 + stamp - 8))) return 0;
    const char* const rest = p + stamp + 3;
    if (rest[n] != '\r' || rest[n + 1] != '\n' || !BytesEqual(rest, rest_.data(), n)) return 0;
    fields_.at[0] = std::string_view(p, 1);
    fields_.at[1] = std::string_view(p + 2, stamp);
    repeated_ = true;
    return stamp + n + 5;
}

}  // namespace kavus
