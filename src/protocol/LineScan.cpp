#include "protocol/LineScan.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <limits>

#include "protocol/CsvFields.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define KAVUS_SCAN_X86 1
#endif

namespace kavus {

namespace {

// Fills one mask per 64-byte block: bit j set when byte j is ";", '"' or LF.
using MaskBlocks = void (*)(const char* data, std::size_t blocks, std::uint64_t* masks);

void MaskBlocksScalar(const char* data, std::size_t blocks, std::uint64_t* masks) {
    for (std::size_t b = 0; b < blocks; ++b) {
        const char* block = data + b * 64;
        std::uint64_t mask = 0;
        for (unsigned j = 0; j < 64; ++j) {
            const char c = block[j];
            mask |= static_cast<std::uint64_t>((c == ';') | (c == '"') | (c == '\n')) << j;
        }
        masks[b] = mask;
    }
}

#if defined(__SSE2__)
void MaskBlocksSse2(const char* data, std::size_t blocks, std::uint64_t* masks) {
    const __m128i semicolons = _mm_set1_epi8(';');
    const __m128i quotes = _mm_set1_epi8('"');
    const __m128i feeds = _mm_set1_epi8('\n');
    for (std::size_t b = 0; b < blocks; ++b) {
        std::uint64_t mask = 0;
        for (unsigned part = 0; part < 4; ++part) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + b * 64 + part * 16));
            const __m128i hits = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(chunk, semicolons), _mm_cmpeq_epi8(chunk, quotes)),
                _mm_cmpeq_epi8(chunk, feeds));
            mask |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits)) & 0xFFFFu)
                    << (part * 16);
        }
        masks[b] = mask;
    }
}
#endif

#if defined(KAVUS_SCAN_X86)
// Compiled for AVX2 without the whole build needing it; called only when the
// processor says it has it.
__attribute__((target("avx2"))) void MaskBlocksAvx2(const char* data, std::size_t blocks,
                                                    std::uint64_t* masks) {
    const __m256i semicolons = _mm256_set1_epi8(';');
    const __m256i quotes = _mm256_set1_epi8('"');
    const __m256i feeds = _mm256_set1_epi8('\n');
    for (std::size_t b = 0; b < blocks; ++b) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + b * 64));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + b * 64 + 32));
        const __m256i lowHits = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(low, semicolons), _mm256_cmpeq_epi8(low, quotes)),
            _mm256_cmpeq_epi8(low, feeds));
        const __m256i highHits = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(high, semicolons), _mm256_cmpeq_epi8(high, quotes)),
            _mm256_cmpeq_epi8(high, feeds));
        masks[b] = static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(lowHits))) |
                   static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(highHits)))
                       << 32;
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

struct Dispatch {
    std::atomic<ScanPath> path{BestPath()};
    std::atomic<MaskBlocks> masks{FunctionOf(BestPath())};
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
    TheDispatch().path.store(path, std::memory_order_relaxed);
    return true;
}

void ResetPath() { (void)ForcePath(BestPath()); }

}  // namespace scan_internal

bool LineScanner::FillWindow() {
    const std::size_t size = text_.size();
    windowBase_ = started_ ? windowEnd_ : 0;
    started_ = true;
    if (windowBase_ >= size) return false;
    const std::size_t remaining = size - windowBase_;
    const std::size_t full = std::min(remaining / kBlock, kWindowBlocks);
    const MaskBlocks masks = TheDispatch().masks.load(std::memory_order_relaxed);
    masks(text_.data() + windowBase_, full, masks_);
    blocks_ = full;
    if (full < kWindowBlocks && remaining % kBlock != 0) {
        // The last bytes, padded with NULs, which are none of the three.
        char tail[kBlock] = {};
        std::memcpy(tail, text_.data() + windowBase_ + full * kBlock, remaining - full * kBlock);
        masks(tail, 1, masks_ + full);
        ++blocks_;
    }
    windowEnd_ = std::min(size, windowBase_ + blocks_ * kBlock);
    block_ = 0;
    bits_ = masks_[0];
    return true;
}

bool LineScanner::NextStructural(std::size_t& position) {
    for (;;) {
        if (bits_ != 0) {
            position = windowBase_ + block_ * kBlock + static_cast<std::size_t>(std::countr_zero(bits_));
            bits_ &= bits_ - 1;
            return true;
        }
        if (block_ + 1 < blocks_) {
            bits_ = masks_[++block_];
            continue;
        }
        if (!FillWindow()) return false;
    }
}

bool LineScanner::Next(std::string_view& line, LineMarks& marks) {
    const char* const data = text_.data();
    const std::size_t size = text_.size();
    while (lineStart_ < size) {
        std::size_t found[LineMarks::kCapacity];
        std::uint32_t count = 0;
        bool quotes = false;
        bool complete = true;
        std::size_t end = size;
        std::size_t position = 0;
        while (NextStructural(position)) {
            const char c = data[position];
            if (c == '\n') {
                // Only a LF after a CR ends the line. The byte before a LF at
                // the line's start is the previous line's LF, never a CR.
                if (position > 0 && data[position - 1] == '\r') {
                    end = position - 1;
                    break;
                }
                continue;
            }
            quotes |= c == '"';
            if (count < LineMarks::kCapacity) {
                found[count++] = position;
            } else {
                complete = false;
            }
        }
        const std::size_t start = lineStart_;
        lineStart_ = end + 2;
        line = TrimBlanks(text_.substr(start, end - start));
        if (line.empty()) continue;
        if (line.size() > std::numeric_limits<std::uint32_t>::max()) {
            // Offsets would not fit: the line is cut the slow way.
            count = 0;
            complete = false;
        }
        // Trimming takes only blanks, so every mark lies inside the line.
        const auto offset = static_cast<std::size_t>(line.data() - data);
        for (std::uint32_t k = 0; k < count; ++k) marks.at[k] = static_cast<std::uint32_t>(found[k] - offset);
        marks.count = count;
        marks.quotes = quotes;
        marks.complete = complete;
        return true;
    }
    return false;
}

}  // namespace kavus
