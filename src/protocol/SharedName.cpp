#include "protocol/SharedName.h"

#include <cstring>

#include "platform/Memory.h"

namespace kavus {

namespace {

std::uint64_t Load8(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

std::uint32_t Load4(const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Every byte counts, eight at a time: names that differ only in their
// middle are common ("Задача 0001 по проекту ...").
std::uint64_t HashName(std::string_view text) {
    const std::size_t n = text.size();
    const char* p = text.data();
    std::uint64_t h = n * 0x9E3779B97F4A7C15ull;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) h = (h ^ Load8(p + i)) * 0xBF58476D1CE4E5B9ull;
    // The last bytes by loads that may overlap what was hashed: a copy of a
    // variable length into a word would stall the load that follows it.
    if (i < n) {
        std::uint64_t tail;
        if (n >= 8) {
            tail = Load8(p + n - 8);
        } else if (n >= 4) {
            tail = Load4(p) | (std::uint64_t{Load4(p + n - 4)} << 32);
        } else {
            tail = static_cast<unsigned char>(p[0]) |
                   (std::uint64_t{static_cast<unsigned char>(p[n / 2])} << 8) |
                   (std::uint64_t{static_cast<unsigned char>(p[n - 1])} << 16);
        }
        h = (h ^ tail) * 0x94D049BB133111EBull;
    }
    // Products carry low bits only upwards; the table indexes by the low bits.
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return h | 1;  // 0 marks a free slot
}

// A run of occupied slots longer than this (names made to collide) makes
// the name outside the pool, so no read becomes quadratic.
constexpr std::size_t kLongestProbe = 32;

}  // namespace

const std::string& SharedName::EmptyText() noexcept {
    static const std::string empty;
    return empty;
}

SharedName::Block* SharedName::MakeBlock(std::string_view text) {
    if (text.empty()) return nullptr;
    return new Block{{1}, std::string(text)};
}

SharedName SharedNamePool::Intern(std::string_view text) {
    if (text.empty()) return {};
    // A parser lives on from one protocol to the next (the reports' per
    // thread): the pool must not keep every name it ever met alive.
    if (used_ >= kMaxPooledNames) Clear();
    if (2 * (used_ + 1) > slots_.size()) Grow();
    const std::uint64_t hash = HashName(text);
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    for (std::size_t probe = 0; probe < kLongestProbe; ++probe, i = (i + 1) & mask) {
        Slot& slot = slots_[i];
        if (slot.hash == 0) {
            slot.hash = hash;
            slot.name = SharedName(text);
            ++used_;
            return slot.name;
        }
        if (slot.hash == hash && slot.name.view().size() == text.size() &&
            BytesEqual(slot.name.view().data(), text.data(), text.size()))
            return slot.name;
    }
    return SharedName(text);
}

void SharedNamePool::Clear() {
    slots_.clear();
    used_ = 0;
}

void SharedNamePool::Grow() {
    std::vector<Slot> old(slots_.empty() ? 64 : slots_.size() * 2);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (Slot& slot : old) {
        if (slot.hash == 0) continue;
        std::size_t i = slot.hash & mask;
        while (slots_[i].hash != 0) i = (i + 1) & mask;
        slots_[i] = std::move(slot);
    }
}

}  // namespace kavus
