#pragma once

// A report file in memory that stores what it is given until its capacity is
// reached, as a disk that fills up. No test framework here: the fuzz targets
// use it too.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "reports/ReportRun.h"

namespace kavus::test {

class FillingReportFile final : public ReportFile {
public:
    // The bytes go to sink, which the caller keeps: a report run destroys
    // its file before the test looks at what was written.
    explicit FillingReportFile(std::string& sink, std::size_t capacity = SIZE_MAX)
        : sink_(sink), capacity_(capacity) {}

    // The write that does not fit stores what still fits and fails; every
    // later one fails too.
    bool Write(std::string_view bytes) override {
        ++writes;
        if (failed) {
            ++writesAfterFailure;
            return false;
        }
        if (bytes.size() > capacity_ - sink_.size()) {
            sink_.append(bytes.substr(0, capacity_ - sink_.size()));
            failed = true;
            return false;
        }
        sink_.append(bytes);
        return true;
    }
    bool Close() override { return !failed; }

    bool failed = false;
    int writes = 0;
    int writesAfterFailure = 0;

private:
    std::string& sink_;
    std::size_t capacity_;
};

}  // namespace kavus::test
