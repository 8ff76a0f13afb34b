// The recovery of an interrupted rewrite, with a rollback copy that an
// employee chose byte for byte and planted beside a protocol.
//
// The input gives the protocol's content, the copy's slot and the copy's
// bytes; a mode byte may start the copy with the real magic and version, so
// that the fuzzer gets past them to the fields and the signature at once.
// The console's key is made afresh for the run, so no input can hold a valid
// signature. Checked, for the recovery, a read, an unchanged save and the
// list of untrusted copies:
//   - the protocol keeps its bytes (the save may only write them again);
//   - the copy keeps its bytes and is never removed;
//   - a read gives the protocol's bytes;
//   - the copy is named as untrusted.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "platform/KeyedDigest.h"
#include "protocol/LogParser.h"
#include "protocol/ProtocolRead.h"
#include "protocol/ProtocolRewrite.h"

using namespace kavus;
using kavus::fuzz::Check;

namespace {

std::string g_dir;

void Put(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string BytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::UseDaylightSavingZone();
    const char* tmp = std::getenv("TMPDIR");
    char pattern[4096];
    std::snprintf(pattern, sizeof pattern, "%s/kavus-fuzz-recovery-XXXXXX",
                  tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
    if (::mkdtemp(pattern) == nullptr) std::abort();
    g_dir = pattern;
    UseSupervisorKeyFile(g_dir + "/rollback.key");
    std::atexit([] {
        const std::string command = "rm -rf '" + g_dir + "'";
        (void)std::system(command.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::InputReader in(data, size);
    const std::uint8_t mode = in.Byte();
    const std::size_t protocolLength = in.Word() % 2048;
    std::string_view rest = in.Rest();
    const std::string protocol(rest.substr(0, std::min(protocolLength, rest.size())));
    rest.remove_prefix(protocol.size());
    std::string copy;
    if (mode & 1) {
        copy.assign("KAVUSRB3\x03\x00\x00\x00", 12);
        // The phase, then the fields the fuzzer writes.
        copy.push_back(static_cast<char>(mode >> 1 & 3));
        copy.append(3, '\0');
    }
    copy.append(rest);
    if (copy.empty()) return 0;

    const std::string path = g_dir + "/p.wlg";
    const std::string copyPath = RollbackCopyPath(path, (mode >> 3) % RollbackCopySlots());
    Put(path, protocol);
    Put(copyPath, copy);

    (void)RecoverInterruptedRewrite(path);
    Check(BytesOf(path) == protocol, "the recovery changed the protocol", BytesOf(path));
    std::string bytes;
    bool whole = false;
    Check(ReadProtocolBytes(path, kWholeProtocol, bytes, whole), "the read failed");
    Check(bytes == protocol, "the read gave other bytes", bytes);
    Check(UntrustedRollbackCopies(path) == std::vector<std::string>{copyPath}, "the copy was not named");

    if (mode & 0x40) {
        // An unchanged save: it writes the records again, never the copy's
        // content, and steps around the copy.
        CLogParser parser;
        std::string errors, saveError;
        if (parser.LoadProtocol(path, errors) && !parser.GetLoadFingerprint().dataAfterStop) {
            std::string before;
            for (const ProtoRecord& r : parser.records) r.AppendLine(before);
            if (parser.SaveProtocol(path, saveError)) {
                Check(BytesOf(path) == before, "the save wrote other bytes than the records");
            } else {
                Check(BytesOf(path) == protocol, "a failed save changed the protocol");
            }
        }
    }
    Check(Exists(copyPath) && BytesOf(copyPath) == copy, "the copy was changed or removed");
    std::remove(copyPath.c_str());
    for (int slot = 0; slot < RollbackCopySlots(); ++slot) std::remove(RollbackCopyPath(path, slot).c_str());
    std::remove(path.c_str());
    return 0;
}
