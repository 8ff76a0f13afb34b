#include "protocol/ProtocolRead.h"

#include <chrono>
#include <memory>
#include <new>
#include <string_view>

#include "platform/FileAccess.h"
#include "platform/KeyedDigest.h"
#include "platform/LockedFile.h"
#include "protocol/ProtocolRewrite.h"
#include "protocol/RollbackCopy.h"

namespace kavus {

namespace {

// A reader must not stall the panel for long behind a client's append or a
// rewrite in progress; without the lock it reads what the copy says.
constexpr std::chrono::milliseconds kReaderLockWait{100};

bool PlainRead(const std::string& path, std::uint64_t maxTailBytes, std::string& out, bool& wholeFile,
               bool* locked) {
    if (maxTailBytes == kWholeProtocol) {
        wholeFile = true;
        return ReadWholeFile(path, out, nullptr, locked);
    }
    return ReadFileTail(path, maxTailBytes, out, wholeFile, locked);
}

// out becomes the range of content that the read asked for.
bool TakeRange(std::string&& content, std::uint64_t maxTailBytes, std::string& out, bool& wholeFile) {
    wholeFile = content.size() <= maxTailBytes;
    try {
        if (wholeFile)
            out = std::move(content);
        else
            out.assign(content, content.size() - static_cast<std::size_t>(maxTailBytes));
    } catch (const std::bad_alloc&) {
        out.clear();
        return false;
    }
    return true;
}

// Without the protocol's lock: the content that resolving the copies would
// leave, worked out from them and the protocol as they are. Only a copy
// that this account signed counts; any other leaves the protocol as it is.
bool ReadAsResolved(const std::string& path, std::uint64_t maxTailBytes, std::string& out, bool& wholeFile) {
    out.clear();
    std::string current;
    if (!ReadWholeFile(path, current)) return false;
    std::string key;
    if (!SupervisorKey(key)) key.clear();
    FileId id;
    const bool known = PathIdentity(path, id.volume, id.index);
    for (int slot = 0; slot < RollbackCopySlots(); ++slot) {
        const std::string copyPath = RollbackCopyPath(path, slot);
        std::string copy;
        if (!IsPlainFile(copyPath) || !ReadFileAsIs(copyPath, copy)) continue;
        const CopyVerdict verdict =
            JudgeRollbackCopy(copy, BareProtocolName(path), current, known ? &id : nullptr, key);
        if (verdict.kind != CopyVerdict::Kind::Restore) continue;
        std::string content;
        try {
            content.reserve(verdict.rollback.size() + verdict.appended.size());
            content.append(verdict.rollback).append(verdict.appended);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return TakeRange(std::move(content), maxTailBytes, out, wholeFile);
    }
    return TakeRange(std::move(current), maxTailBytes, out, wholeFile);
}

bool ReadResolving(const std::string& path, std::uint64_t maxTailBytes, std::string& out, bool& wholeFile) {
    out.clear();
    {
        LockedFile protocol;
        switch (protocol.OpenLocked(path, false, std::chrono::steady_clock::now() + kReaderLockWait)) {
            case OpenResult::Ok:
                if (RecoverLocked(path, protocol).resolved) {
                    // Still under the lock: nobody appends or rewrites meanwhile.
                    std::string content;
                    return ReadAll(protocol, content) &&
                           TakeRange(std::move(content), maxTailBytes, out, wholeFile);
                }
                break;  // a copy stays; what it says is read below, without the lock
            case OpenResult::Missing:
                return false;
            case OpenResult::Busy:
            case OpenResult::Failed:
            case OpenResult::Link:
                break;
        }
    }
    return ReadAsResolved(path, maxTailBytes, out, wholeFile);
}

}  // namespace

bool ReadProtocolBytes(const std::string& path, std::uint64_t maxTailBytes, std::string& out,
                       bool& wholeFile) {
    if (!AnyCopyBeside(path)) {
        bool locked = false;
        const bool ok = PlainRead(path, maxTailBytes, out, wholeFile, &locked);
        // A read that could not hold the shared lock may have overlapped a
        // rewrite, whose copy lies beside the protocol until it is done.
        if (!ok || locked || !AnyCopyBeside(path)) return ok;
    }
    return ReadResolving(path, maxTailBytes, out, wholeFile);
}

bool ProtocolPartReader::Open(const std::string& path) {
    path_ = path;
    file_.reset();
    if (AnyCopyBeside(path)) return false;
    auto file = std::make_unique<PartReadFile>(path);
    if (!file->ok() || !file->Stamp(stamp_) || stamp_.length >= kMaxReadableFileLength) return false;
    file_ = std::move(file);
    return true;
}

bool ProtocolPartReader::Read(std::uint64_t from, std::uint64_t to, std::string& out) const {
    out.clear();
    if (!file_ || from > to || to > stamp_.length) return false;
    return file_->Read(from, to - from, out);
}

bool ProtocolPartReader::GrewSinceOpen() const {
    std::uint64_t now = 0;
    return file_ && file_->Length(now) && now != stamp_.length;
}

bool ProtocolPartReader::Settled() const {
    // As ReadProtocolBytes judges its plain read: without the shared lock a
    // rewrite may have overlapped, and its copy lies beside until it is done.
    return file_ && (file_->locked() || !AnyCopyBeside(path_));
}

bool ProtocolStamp(const std::string& path, FileStamp& out) { return StampOfFile(path, out); }

bool RewriteLeftoversBeside(const std::string& path) { return AnyCopyBeside(path); }

}  // namespace kavus
