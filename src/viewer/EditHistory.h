#pragma once

// Edits that can be undone. Before a confirmed edit rewrites a protocol, its
// bytes are kept as a dated backup in the supervisor's own data folder (never
// beside the protocol), and every edit adds one line to the edit log there.
// A restore writes a backup's bytes back through the protocol's safe rewrite,
// so that what the client appended since stays after them.
//
// The folder is ours, but the names and texts in a log line come from
// protocol files: every field is escaped, so that one edit stays one line.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/LocalTime.h"
#include "protocol/ProtoRecord.h"

namespace kavus {

inline constexpr std::size_t kBackupsKeptPerProtocol = 50;
inline constexpr std::int64_t kBackupDaysKept = 90;

// One record an edit removed, or moved from oldTime to newTime.
struct EditChange {
    bool moved = false;
    TimeValue oldTime = 0;
    TimeValue newTime = 0;
    int status = 0;
    std::string project;  // Windows-1251, as in the protocol
    std::string task;
};

struct EditLogEntry {
    bool corrupt = false;  // the line could not be read; raw holds it
    std::string raw;
    std::string kind;  // "edit" or "restore"
    TimeValue when = 0;
    std::string account;
    std::string protocol;  // the protocol's path
    std::string backup;    // the backup's file name inside the backup folder
    std::uint64_t backupDigest = 0;
    // What the protocol began with after the edit: a restore replaces
    // exactly these bytes and keeps what follows them.
    std::uint64_t writtenLength = 0;
    std::uint64_t writtenDigest = 0;
    std::vector<EditChange> changes;
};

// Removed and moved records, from the records before and after an edit: a
// record gone whose project, task and status reappear at another time moved.
std::vector<EditChange> DiffEditedRecords(const std::vector<ProtoRecord>& before,
                                          const std::vector<ProtoRecord>& after);

// One log line (LF ended) and back.
std::string FormatEditLogLine(const EditLogEntry& entry);
EditLogEntry ParseEditLogLine(std::string_view line);

// The history of one supervisor's machine: its data folder.
class CLogParser;

class EditHistory {
public:
    explicit EditHistory(std::string folder) : folder_(std::move(folder)) {}
    const std::string& Folder() const { return folder_; }

    // Keeps the protocol's bytes as a new dated backup and drops the backups
    // of that protocol beyond the retention limit. False, with a message
    // (Windows-1251), when the backup could not be written whole: the edit
    // must then not happen.
    [[nodiscard]] bool KeepBackup(const std::string& protocolPath, std::string_view bytes, TimeValue now,
                                  std::string& backupName, std::string& message) const;
    // Whether the log can take a line now (checked before a protocol is
    // rewritten).
    [[nodiscard]] bool LogWritable(std::string& message) const;
    [[nodiscard]] bool AppendLog(const EditLogEntry& entry, std::string& message) const;
    // The log's entries for that protocol (every protocol for an empty path),
    // oldest first; corrupt lines are entries marked so. False when the log
    // exists and cannot be read.
    [[nodiscard]] bool ReadLog(const std::string& protocolPath, std::vector<EditLogEntry>& out) const;
    // The record of one rewrite of the protocol at path through parser
    // (loaded from it; records before and after are those a person saw and
    // those saved), in two steps around the save. BeginEdit keeps exactly
    // the bytes the save will replace as a backup, having made sure that the
    // log will take the entry; false with a message: the protocol must then
    // not be saved. FinishEdit, after the save, logs what the save wrote.
    [[nodiscard]] bool BeginEdit(const std::string& path, const CLogParser& parser,
                                 const std::vector<ProtoRecord>& before,
                                 const std::vector<ProtoRecord>& after, EditLogEntry& entry,
                                 std::string& message) const;
    [[nodiscard]] bool FinishEdit(EditLogEntry& entry, std::uint64_t writtenLength,
                                  std::uint64_t writtenDigest, std::string& message) const;
    // The path of an entry's backup, and its bytes when they check out.
    std::string BackupPath(const EditLogEntry& entry) const;
    [[nodiscard]] bool ReadBackup(const EditLogEntry& entry, std::string& bytes, std::string& message) const;
    // The backup's bytes in place of what the entry's edit wrote, what the
    // client appended since kept after them; itself backed up and logged as
    // a restore. False with a message; the protocol is then unchanged.
    [[nodiscard]] bool Restore(const EditLogEntry& entry, TimeValue now, std::string& message) const;

    std::string BackupFolderOf(const std::string& protocolPath) const;
    std::string LogPath() const;

private:
    std::string folder_;
};

// The log as a person reads it (Windows-1251, CR LF): one block per entry.
std::string FormatEditLogForPerson(const std::vector<EditLogEntry>& entries);

}  // namespace kavus
