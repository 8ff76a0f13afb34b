#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "panel/RowFold.h"
#include "panel/TailWatch.h"
#include "platform/LocalTime.h"
#include "protocol/LogParser.h"

namespace kavus {

inline constexpr std::uint64_t TailStep = 10240;

// One panel row: one protocol file.
struct UserEntry {
    std::string protocolPath;  // as the folder search returned it (file system's encoding)
    std::string userName;      // Windows-1251, like the rest
    std::string projectText;
    std::string taskText;
    TimeValue workStart = 0;
    TimeValue projectStart = 0;
    // What the last refresh read of the protocol, so that the next one reads
    // only what changed.
    TailWatchSlot watch;
    // What the texts were last derived from (the watch's part, the silence
    // test and today's start), so that a refresh that changes none of it
    // leaves them alone; 0 when they must be derived anew.
    std::uint64_t shownPart = 0;
    bool shownSilent = false;
    TimeValue shownToday = 0;
    // Where the row's protocol stood in the last listing.
    std::size_t listedAt = 0;

    UserEntry() = default;
    explicit UserEntry(std::string path) : protocolPath(std::move(path)) {}

    // Reads the end of the protocol and derives the row; false when it cannot
    // be read (then only projectText changes, to the failure text). The silence
    // test uses NoStatusTimeoutMinutes() of CurrentSettings() and the clock.
    bool Reload();
    // The same for a refresh, at the refresh's clock: reads only what changed
    // since the entry's last read.
    // `listed`, when given, is the protocol's stamp that the refresh's
    // listing just took.
    bool Refresh(const RowClock& clock, const FileStamp* listed = nullptr);
    // Derives the row anew at the clock without reading anything when
    // `seen`, the protocol's stamp taken just now, says that the protocol did
    // not change since the last read; false, and nothing done, otherwise.
    bool RefreshIfUnchanged(const RowClock& clock, const FileStamp& seen);
    std::string GetCellText(int column) const;
};

// Fills the parser from the end of the file, far enough back to cover today.
bool LoadProtocolTail(CLogParser& parser, const std::string& path, std::string& errorText);
// The same, also telling how many windows were read.
bool LoadProtocolTail(CLogParser& parser, const std::string& path, std::string& errorText, int& passes);
// The same with today beginning at todayStart.
bool LoadProtocolTail(CLogParser& parser, const std::string& path, std::string& errorText, int& passes,
                      TimeValue todayStart);

// Applies the state rules to the records of the loaded part (oldest first).
void DeriveCurrentState(const std::vector<ProtoRecord>& records, UserEntry& entry);
void DeriveCurrentState(const std::vector<ProtoRecord>& records, const RowClock& clock, UserEntry& entry);

// "%H:%M" of a time value when it converts and its year is after 2000, else empty.
std::string ClockText(TimeValue time);
// Added to the task of a row whose protocol has a rollback copy beside it that
// this console does not trust.
std::string_view UntrustedCopyRowMark();

}  // namespace kavus
