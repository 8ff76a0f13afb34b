#pragma once

// Keyed digests that a person without the key cannot forge (HMAC-SHA-256,
// from libgcrypt), the key of this supervisor's account, and SHA-256 for
// names. What is signed and why is the business of protocol/.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace kavus {

inline constexpr std::size_t kKeyedDigestSize = 32;
using DigestBytes = std::array<unsigned char, kKeyedDigestSize>;

// HMAC-SHA-256 over everything added, in pieces.
class KeyedDigest {
public:
    explicit KeyedDigest(std::string_view key);
    ~KeyedDigest();
    KeyedDigest(const KeyedDigest&) = delete;
    KeyedDigest& operator=(const KeyedDigest&) = delete;

    void Add(std::string_view bytes);
    // False when the library failed (then no digest may be trusted).
    [[nodiscard]] bool Finish(DigestBytes& out);

private:
    void* handle_ = nullptr;
    bool failed_ = false;
};

// Compared in a time that does not depend on where they differ.
bool SameDigest(const DigestBytes& a, const DigestBytes& b);

DigestBytes Sha256(std::string_view bytes);

// SHA-256 over bytes that arrive in pieces.
class Sha256Digest {
public:
    Sha256Digest();
    ~Sha256Digest();
    Sha256Digest(const Sha256Digest&) = delete;
    Sha256Digest& operator=(const Sha256Digest&) = delete;

    void Add(std::string_view bytes);
    // The digest of everything added so far (more may be added after);
    // false when the library failed.
    [[nodiscard]] bool Finish(DigestBytes& out);

private:
    void* handle_ = nullptr;
    bool failed_ = false;
};

// The secret of this supervisor's account that signs its rollback copies:
// 32 random bytes in a file of the account's own (created on first need,
// readable by the owner only). False when it can be neither read nor made.
[[nodiscard]] bool SupervisorKey(std::string& key);

// Where the key lives: by default "kavus/rollback.key" in the account's
// configuration folder (XDG_CONFIG_HOME or ~/.config; %APPDATA% on Windows).
// Another file may be named, for an installation that keeps its settings
// elsewhere; the key is then read anew.
void UseSupervisorKeyFile(const std::string& path);
std::string SupervisorKeyFile();

}  // namespace kavus
