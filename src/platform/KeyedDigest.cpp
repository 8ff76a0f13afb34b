#include "platform/KeyedDigest.h"

#include <gcrypt.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#include "platform/FileAccess.h"
#include "platform/FsPath.h"
#include "platform/NativeIo.h"

namespace kavus {

namespace {

bool LibraryReady() {
    static const bool ready = [] {
        if (gcry_check_version(GCRYPT_VERSION) == nullptr) return false;
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    return ready;
}

std::mutex g_keyMutex;
std::string g_keyFile;  // empty: the default place
std::string g_key;      // read or made once per file

std::string DefaultKeyFile() {
#ifdef _WIN32
    const std::string appData = EnvironmentFolder("APPDATA");
    return (appData.empty() ? std::string(".") : appData) + "\\kavus\\rollback.key";
#else
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') return std::string(config) + "/kavus/rollback.key";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : ".") + "/.config/kavus/rollback.key";
#endif
}

void MakeFolders(const std::string& file) {
    for (std::size_t pos = 1; pos < file.size(); ++pos) {
        if (file[pos] != '/' && file[pos] != '\\') continue;
        const std::string folder = file.substr(0, pos);
#ifdef _WIN32
        (void)CreateDirectoryW(native::Wide(folder).c_str(), nullptr);
#else
        (void)::mkdir(folder.c_str(), 0700);
#endif
    }
}

// Reads a key file that holds exactly a key.
bool ReadKey(const std::string& file, std::string& key) {
    std::string bytes;
    if (!ReadFileAsIs(file, bytes) || bytes.size() != kKeyedDigestSize) return false;
    key = std::move(bytes);
    return true;
}

#ifdef _WIN32
bool WriteNewKey(const std::string& file, const std::string& key) {
    // The folder under %APPDATA% is the account's own.
    const HANDLE h = CreateFileW(native::Wide(file).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD put = 0;
    const bool ok =
        WriteFile(h, key.data(), static_cast<DWORD>(key.size()), &put, nullptr) && put == key.size();
    CloseHandle(h);
    if (!ok) (void)DeleteFileW(native::Wide(file).c_str());
    return ok;
}
#else
// Written under a name of its own and linked into place, so that two
// programs starting at once agree on one key and none reads half of one.
bool WriteNewKey(const std::string& file, const std::string& key) {
    const std::string temp = file + "." + std::to_string(::getpid()) + ".new";
    (void)::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool written =
        ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
    ::close(fd);
    bool placed = written && ::link(temp.c_str(), file.c_str()) == 0;
    // A key file cut short by a crash holds no key: replaced.
    std::string existing;
    if (written && !placed && errno == EEXIST && !ReadKey(file, existing))
        placed = ::rename(temp.c_str(), file.c_str()) == 0;
    (void)::unlink(temp.c_str());
    return placed;
}
#endif

}  // namespace

KeyedDigest::KeyedDigest(std::string_view key) {
    gcry_mac_hd_t h = nullptr;
    failed_ = !LibraryReady() || gcry_mac_open(&h, GCRY_MAC_HMAC_SHA256, 0, nullptr) != 0;
    if (!failed_ && gcry_mac_setkey(h, key.data(), key.size()) != 0) failed_ = true;
    handle_ = h;
}

KeyedDigest::~KeyedDigest() {
    if (handle_ != nullptr) gcry_mac_close(static_cast<gcry_mac_hd_t>(handle_));
}

void KeyedDigest::Add(std::string_view bytes) {
    if (failed_ || bytes.empty()) return;
    if (gcry_mac_write(static_cast<gcry_mac_hd_t>(handle_), bytes.data(), bytes.size()) != 0) failed_ = true;
}

bool KeyedDigest::Finish(DigestBytes& out) {
    out.fill(0);
    std::size_t length = out.size();
    if (failed_ || gcry_mac_read(static_cast<gcry_mac_hd_t>(handle_), out.data(), &length) != 0 ||
        length != out.size()) {
        failed_ = true;
        return false;
    }
    return true;
}

bool SameDigest(const DigestBytes& a, const DigestBytes& b) {
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

DigestBytes Sha256(std::string_view bytes) {
    DigestBytes out{};
    if (LibraryReady()) gcry_md_hash_buffer(GCRY_MD_SHA256, out.data(), bytes.data(), bytes.size());
    return out;
}

Sha256Digest::Sha256Digest() {
    gcry_md_hd_t h = nullptr;
    failed_ = !LibraryReady() || gcry_md_open(&h, GCRY_MD_SHA256, 0) != 0;
    handle_ = h;
}

Sha256Digest::~Sha256Digest() {
    if (handle_ != nullptr) gcry_md_close(static_cast<gcry_md_hd_t>(handle_));
}

void Sha256Digest::Add(std::string_view bytes) {
    if (failed_ || bytes.empty()) return;
    gcry_md_write(static_cast<gcry_md_hd_t>(handle_), bytes.data(), bytes.size());
}

bool Sha256Digest::Finish(DigestBytes& out) {
    out.fill(0);
    if (failed_) return false;
    // Read from a copy of the state, so that more may be added after.
    gcry_md_hd_t snapshot = nullptr;
    if (gcry_md_copy(&snapshot, static_cast<gcry_md_hd_t>(handle_)) != 0) {
        failed_ = true;
        return false;
    }
    const unsigned char* digest = gcry_md_read(snapshot, GCRY_MD_SHA256);
    if (digest != nullptr) std::copy_n(digest, out.size(), out.begin());
    gcry_md_close(snapshot);
    if (digest == nullptr) failed_ = true;
    return digest != nullptr;
}

bool SupervisorKey(std::string& key) {
    const std::lock_guard<std::mutex> lock(g_keyMutex);
    if (!g_key.empty()) {
        key = g_key;
        return true;
    }
    if (!LibraryReady()) return false;
    const std::string file = g_keyFile.empty() ? DefaultKeyFile() : g_keyFile;
    std::string found;
    if (!ReadKey(file, found)) {
        std::string fresh(kKeyedDigestSize, '\0');
        gcry_randomize(fresh.data(), fresh.size(), GCRY_STRONG_RANDOM);
        MakeFolders(file);
        // Another program may have made it meanwhile: its key is the one.
        if (!WriteNewKey(file, fresh) && !ReadKey(file, found)) return false;
        if (!ReadKey(file, found)) return false;
    }
    g_key = found;
    key = found;
    return true;
}

void UseSupervisorKeyFile(const std::string& path) {
    const std::lock_guard<std::mutex> lock(g_keyMutex);
    g_keyFile = path;
    g_key.clear();
}

std::string SupervisorKeyFile() {
    const std::lock_guard<std::mutex> lock(g_keyMutex);
    return g_keyFile.empty() ? DefaultKeyFile() : g_keyFile;
}

}  // namespace kavus
