#pragma once

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kavus {

// Text of another type than Self that reads as a string_view.
template <typename Text, typename Self>
concept OtherText = !std::is_same_v<Text, Self> && std::is_convertible_v<const Text&, std::string_view>;

// An immutable byte string that copies by sharing: one pointer to a block that
// holds the bytes and a count of the values that share it. A protocol of a
// million records has a few dozen distinct names, so records that share them
// cost a pointer each instead of a heap block each. Values behave like
// std::string values: a copy outlives the original and whatever made it, and
// assigning new text makes a new block. The count is atomic because records
// are copied and dropped on several threads (the panel's and the reports'
// workers hand theirs to the calling thread).
class SharedName {
public:
    SharedName() noexcept = default;
    // Implicit, so that records are built and assigned from any text.
    SharedName(std::string_view text) : block_(MakeBlock(text)) {}
    SharedName(const std::string& text) : SharedName(std::string_view(text)) {}
    SharedName(const char* text) : SharedName(std::string_view(text)) {}

    SharedName(const SharedName& other) noexcept : block_(other.block_) { Retain(block_); }
    SharedName(SharedName&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
    ~SharedName() { Release(block_); }

    SharedName& operator=(const SharedName& other) noexcept {
        Retain(other.block_);
        Release(block_);
        block_ = other.block_;
        return *this;
    }
    SharedName& operator=(SharedName&& other) noexcept {
        if (this != &other) {
            Release(block_);
            block_ = other.block_;
            other.block_ = nullptr;
        }
        return *this;
    }
    SharedName& operator=(std::string_view text) { return *this = SharedName(text); }
    SharedName& operator=(const std::string& text) { return *this = SharedName(std::string_view(text)); }
    SharedName& operator=(const char* text) { return *this = SharedName(std::string_view(text)); }

    // The text; the reference stays valid as long as this value holds it.
    const std::string& str() const noexcept { return block_ != nullptr ? block_->text : EmptyText(); }
    std::string_view view() const noexcept { return str(); }
    operator const std::string&() const noexcept { return str(); }
    operator std::string_view() const noexcept { return str(); }

    std::size_t size() const noexcept { return block_ != nullptr ? block_->text.size() : 0; }
    std::size_t length() const noexcept { return size(); }
    bool empty() const noexcept { return block_ == nullptr; }
    const char* data() const noexcept { return str().data(); }
    const char* c_str() const noexcept { return str().c_str(); }
    std::string::const_iterator begin() const noexcept { return str().begin(); }
    std::string::const_iterator end() const noexcept { return str().end(); }
    char operator[](std::size_t i) const noexcept { return str()[i]; }
    char front() const noexcept { return str().front(); }
    char back() const noexcept { return str().back(); }
    std::string_view substr(std::size_t pos, std::size_t count = std::string_view::npos) const {
        return view().substr(pos, count);
    }

    // Whether both values share one block (not only equal bytes).
    bool SharesBlockWith(const SharedName& other) const noexcept { return block_ == other.block_; }
    // How many values share this one's block (0 for the empty value); for tests.
    std::uint64_t ShareCount() const noexcept {
        return block_ != nullptr ? block_->count.load(std::memory_order_relaxed) : 0;
    }

    friend bool operator==(const SharedName& a, const SharedName& b) noexcept {
        return a.block_ == b.block_ || a.view() == b.view();
    }
    friend std::strong_ordering operator<=>(const SharedName& a, const SharedName& b) noexcept {
        return a.view() <=> b.view();
    }
    // Against any other text: a template, so that it is an exact match and
    // wins over converting the other side into a SharedName.
    template <OtherText<SharedName> Text>
    friend bool operator==(const SharedName& a, const Text& b) noexcept {
        return a.view() == std::string_view(b);
    }
    template <OtherText<SharedName> Text>
    friend std::strong_ordering operator<=>(const SharedName& a, const Text& b) noexcept {
        return a.view() <=> std::string_view(b);
    }

private:
    friend class SharedNamePool;

    struct Block {
        std::atomic<std::uint64_t> count;
        std::string text;
    };
    Block* block_ = nullptr;

    static const std::string& EmptyText() noexcept;
    static Block* MakeBlock(std::string_view text);
    static void Retain(Block* block) noexcept {
        if (block != nullptr) block->count.fetch_add(1, std::memory_order_relaxed);
    }
    static void Release(Block* block) noexcept {
        if (block != nullptr && block->count.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block;
    }
};

// std::string + name, as with a std::string on the right.
inline std::string operator+(const std::string& a, const SharedName& b) { return a + b.str(); }
inline std::string operator+(std::string&& a, const SharedName& b) { return std::move(a) + b.str(); }
inline std::string operator+(const SharedName& a, const std::string& b) { return a.str() + b; }
inline std::string operator+(const SharedName& a, const char* b) { return a.str() + b; }
inline std::string operator+(const char* a, const SharedName& b) { return a + b.str(); }

// The distinct names of one read: every name of the read that has the same
// bytes gets the same block, so a record costs a count, not a copy.
class SharedNamePool {
public:
    // The pooled name with these bytes, made on its first request.
    SharedName Intern(std::string_view text);
    // Drops the pool's own shares; names handed out stay valid.
    void Clear();
    std::size_t Size() const noexcept { return used_; }

    // More distinct names than this (a protocol has a few dozen) and the pool
    // starts afresh: what it keeps alive stays bounded, whatever a file holds.
    static constexpr std::size_t kMaxPooledNames = 16384;

private:
    struct Slot {
        std::uint64_t hash = 0;
        SharedName name;
    };
    std::vector<Slot> slots_;
    std::size_t used_ = 0;

    void Grow();
};

}  // namespace kavus
