// Creating, writing and offering to open a report file.

#include <algorithm>
#include <cerrno>
#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/NativeIo.h"
#include "platform/Text1251.h"
#include "reports/ReportFile.h"
#include "reports/ReportXlsx.h"

namespace kavus {

namespace {

#ifdef _WIN32

class DiskReportFile final : public ReportFile {
public:
    explicit DiskReportFile(HANDLE h) : h_(h) {}
    ~DiskReportFile() override {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    bool Write(std::string_view bytes) override {
        if (failed_ || h_ == INVALID_HANDLE_VALUE) return false;
        while (!bytes.empty()) {
            const DWORD want = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
            DWORD put = 0;
            if (!::WriteFile(h_, bytes.data(), want, &put, nullptr) || put == 0) {
                failed_ = true;
                return false;
            }
            bytes.remove_prefix(put);
        }
        return true;
    }
    bool Close() override {
        if (h_ == INVALID_HANDLE_VALUE) return false;
        const bool closed = CloseHandle(h_) != 0;
        h_ = INVALID_HANDLE_VALUE;
        return closed && !failed_;
    }

private:
    HANDLE h_;
    bool failed_ = false;
};

#else

class DiskReportFile final : public ReportFile {
public:
    explicit DiskReportFile(int fd) : fd_(fd) {}
    ~DiskReportFile() override {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Write(std::string_view bytes) override {
        if (failed_ || fd_ < 0) return false;
        while (!bytes.empty()) {
            const ssize_t put = ::write(fd_, bytes.data(), bytes.size());
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                failed_ = true;
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(put));
        }
        return true;
    }
    bool Close() override {
        if (fd_ < 0) return false;
        const bool closed = ::close(fd_) == 0;
        fd_ = -1;
        return closed && !failed_;
    }

private:
    int fd_;
    bool failed_ = false;
};

#endif

// Counts the lines of a text report on their way into the file.
class LineCountingFile final : public ReportFile {
public:
    explicit LineCountingFile(ReportFile& inner) : inner_(inner) {}
    bool Write(std::string_view bytes) override {
        if (!bytes.empty()) {
            lineEnds_ += static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\n'));
            endsInLine_ = bytes.back() != '\n';
        }
        return inner_.Write(bytes);
    }
    bool Close() override { return inner_.Close(); }
    std::uint64_t Lines() const { return lineEnds_ + (endsInLine_ ? 1 : 0); }

private:
    ReportFile& inner_;
    std::uint64_t lineEnds_ = 0;
    bool endsInLine_ = false;
};

std::string TooManyLinesText(std::uint64_t lines) {
    std::string text;
    text += "Отчет содержит "_w;
    text += std::to_string(lines);
    text +=
        " строк, а электронная таблица показывает из них только первые 1 048 576. "
        "Чтобы открыть отчет целиком, сохраните его как книгу Excel (*.xlsx)."_w;
    return text;
}

}  // namespace

std::unique_ptr<ReportFile> OpenReportFile(const std::string& path) {
#ifdef _WIN32
    // Others may read the report while it is written, but not write it.
    const HANDLE h = CreateFileW(native::Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<DiskReportFile>(h);
#else
    // Not O_TRUNC: a file that another writer holds locked must come out of
    // the failed attempt as it was. The lock keeps cooperating writers out
    // while the report is written; readers are not hindered.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    // Held by another writer: refused. A file system without locks (some
    // network mounts) is written without one rather than not at all.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        return nullptr;
    }
    struct stat st;
    // Only a regular file has a length to cut; a device such as a terminal
    // is written as it is.
    if (::fstat(fd, &st) != 0 || (S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0)) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<DiskReportFile>(fd);
#endif
}

ReportOutcome SaveReportFile(const std::string& path, std::string_view header, const ReportBody& body,
                             Prompts& prompts, const ReportFileOpener& opener, bool workbook) {
    std::unique_ptr<ReportFile> file = opener ? opener(path) : OpenReportFile(path);
    if (!file) {
        prompts.ShowMessage(std::string("Не удалось открыть (создать) файл"_w), MessageIcon::Error,
                            MessageButtons::Ok);
        return ReportOutcome::CreateFailed;
    }
    // A failed write ends the report there: what was written stays, nothing
    // after it is written or shown.
    LineCountingFile counted(*file);
    bool written = counted.Write(header);
    if (written && body) written = body(counted);
    const bool closed = counted.Close();
    file.reset();
    if (!written || !closed) {
        prompts.ShowMessage(std::string("Не удалось записать файл"_w), MessageIcon::Error,
                            MessageButtons::Ok);
        return ReportOutcome::WriteFailed;
    }
    // A workbook splits its rows over sheets; a text file cannot, and a
    // spreadsheet silently drops the lines beyond its last row.
    if (!workbook && counted.Lines() > kXlsxSheetRows)
        prompts.ShowMessage(TooManyLinesText(counted.Lines()), MessageIcon::Warning, MessageButtons::Ok);
    if (prompts.ShowMessage(std::string("Открыть созданный файл?"_w), MessageIcon::Question,
                            MessageButtons::YesNo) == MessageAnswer::Yes) {
        prompts.ShellOpen(path);
    }
    return ReportOutcome::Written;
}

}  // namespace kavus
