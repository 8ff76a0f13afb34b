#pragma once

// The report file: created for writing, written by a report body, then
// offered to be opened.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Prompts.h"

namespace kavus {

// The open report file as the body sees it.
class ReportFile {
public:
    virtual ~ReportFile() = default;
    // False when the write failed; later writes are then refused too.
    virtual bool Write(std::string_view bytes) = 0;
    // Write for bytes that hold lineFeeds line feeds, counted by the caller:
    // a large body counts them on its threads instead of the writing one.
    virtual bool WriteCounted(std::string_view bytes, std::uint64_t lineFeeds) {
        (void)lineFeeds;
        return Write(bytes);
    }
    // Ends the file; false when the last bytes could not be stored.
    virtual bool Close() { return true; }
};

// Creates the file at path for writing, emptying an existing one; others may
// read it while it is open but not write it. Null when it cannot be created.
using ReportFileOpener = std::function<std::unique_ptr<ReportFile>(const std::string& path)>;
std::unique_ptr<ReportFile> OpenReportFile(const std::string& path);

// The report's own writer. Returns false as soon as a write has failed, so that
// nothing more is written or shown.
using ReportBody = std::function<bool(ReportFile& file)>;

enum class ReportOutcome {
    NothingToDo,   // the panel lists no protocol
    Cancelled,     // progress, parameter dialog or save-as dialog cancelled
    CreateFailed,  // "Не удалось открыть (создать) файл"
    WriteFailed,   // "Не удалось записать файл"
    Written,
};

// Writes header and body into a new file at path and offers to open it. The
// opener defaults to OpenReportFile.
// A text report of more lines than a spreadsheet's sheet holds gets a
// warning before the question; a workbook (workbook set) splits its rows
// over sheets itself.
ReportOutcome SaveReportFile(const std::string& path, std::string_view header, const ReportBody& body,
                             Prompts& prompts, const ReportFileOpener& opener = {}, bool workbook = false);

}  // namespace kavus
