// Creating, writing and offering to open a report file.

#include "reports/ReportFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <utility>

#include "platform/OutputFile.h"
#include "platform/Text1251.h"
#include "reports/ReportXlsx.h"

namespace kavus {

namespace {

// A report written into a file on disk.
class DiskReportFile final : public ReportFile {
public:
    explicit DiskReportFile(std::unique_ptr<OutputFile> file) : file_(std::move(file)) {}
    bool Write(std::string_view bytes) override { return file_->Write(bytes); }
    bool Close() override { return file_->Close(); }

private:
    std::unique_ptr<OutputFile> file_;
};

// Counts the lines of a text report on their way into the file.
class LineCountingFile final : public ReportFile {
public:
    explicit LineCountingFile(ReportFile& inner) : inner_(inner) {}
    bool Write(std::string_view bytes) override {
        return WriteCounted(bytes, static_cast<std::uint64_t>(std::count(bytes.begin(), bytes.end(), '\n')));
    }
    bool WriteCounted(std::string_view bytes, std::uint64_t lineFeeds) override {
        if (!bytes.empty()) {
            lineEnds_ += lineFeeds;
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
    int error = 0;
    std::unique_ptr<OutputFile> file = OutputFile::Create(path, error);
    if (!file) {
        errno = error;  // for a caller that says why
        return nullptr;
    }
    return std::make_unique<DiskReportFile>(std::move(file));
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
