/*
 * Keeps what is needed to undo an edit of a protocol: a backup of the replaced bytes and a log
 * line that ties it to what was written instead. An edit passes through BeginEdit, the caller's
 * save and FinishEdit, with one EditLogEntry carried through all three. Restore takes such an
 * entry back from the log, checks both the backup and the start of the protocol against the
 * entry's digests, and then records itself the same way, so a restore can be undone too. Backups
 * are found again through the protocol's path string, which therefore has to be spelled the same
 * each time.
 */
#include "viewer/EditHistory.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/Account.h"
#include "platform/Clock.h"
#include "platform/ContentDigest.h"
#include "platform/FileAccess.h"
#include "platform/FsPath.h"
#include "platform/OutputFile.h"
#include "platform/Text1251.h"
#include "protocol/LogParser.h"
#include "protocol/ProtocolRead.h"
#include "protocol/ProtocolRewrite.h"
#include "protocol/ProtocolWriter.h"

namespace kavus {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLogName = "edits.log";
constexpr std::string_view kBackupSuffix = ".bak";
constexpr std::int64_t kSecondsPerDay = 24 * 60 * 60;

// Covers control characters, the escape sign and the three separators of the log line. Bytes from
// 0x80 up pass unchanged, so Windows-1251 text stays readable; the parameter is unsigned because a
// negative char would count as a control character.
bool NeedsEscape(unsigned char c) {
    return c < 0x20 || c == 0x7F || c == '%' || c == ';' || c == ',' || c == ':';
}

// "a;b" becomes "a%3Bb", so a separator found in a finished line is a real one.
std::string Escape(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (NeedsEscape(c)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

// Takes only the upper-case digits that Escape writes; -1 marks anything else.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The strict reverse of Escape: a raw byte that Escape would have encoded makes the text invalid.
// On false, out may hold the part decoded so far.
bool Unescape(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            if (NeedsEscape(static_cast<unsigned char>(text[i]))) return false;
            out += text[i];
            continue;
        }
        // Both digits must be there: "%3B" at i = 0 has size 3 and passes, "%3" is refused.
        if (i + 2 >= text.size()) return false;
        const int high = HexValue(text[i + 1]);
        const int low = HexValue(text[i + 2]);
        if (high < 0 || low < 0) return false;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

// Empty parts are kept, so n separators give n + 1 parts and an empty text gives one empty part.
// The parts are views into text and live only as long as its characters do.
std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// The whole text has to be the number: blanks, a plus sign, trailing characters and values too
// large for Number all fail. The value may still have been overwritten when the result is false,
// as with "12x".
template <typename Number>
bool ParseNumber(std::string_view text, Number& value, int base = 10) {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && end == text.data() + text.size();
}

std::string Hex(std::uint64_t value) {
    // Sixteen digits and the terminating zero.
    char buffer[17];
    std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(value));
    return buffer;
}

std::string FailureText(std::string_view what, const std::string& path) {
    std::string text;
    text += what;
    text += PathToCp1251(path);
    return text;
}

// A record moved from 100 to 200 with status 1 reads "~100:200:1:project:task"; a removed one
// starts with "-" and repeats its old time as the new one.
std::string ChangeText(const EditChange& change) {
    std::string text = change.moved ? "~" : "-";
    text += std::to_string(change.oldTime);
    text += ':';
    text += std::to_string(change.newTime);
    text += ':';
    text += std::to_string(change.status);
    text += ':';
    text += Escape(change.project);
    text += ':';
    text += Escape(change.task);
    return text;
}

// Only the first character is taken as the mark, so a negative time after it still parses. Colons
// inside project and task are escaped, which is why exactly five parts are required.
bool ParseChange(std::string_view text, EditChange& change) {
    if (text.empty() || (text[0] != '-' && text[0] != '~')) return false;
    change.moved = text[0] == '~';
    const auto parts = Split(text.substr(1), ':');
    return parts.size() == 5 && ParseNumber(parts[0], change.oldTime) &&
           ParseNumber(parts[1], change.newTime) && ParseNumber(parts[2], change.status) &&
           Unescape(parts[3], change.project) && Unescape(parts[4], change.task);
}

// Time and user are left out on purpose: a record whose time was edited may also have been given
// another user, and it must still be recognised as the same one.
bool SameContent(const ProtoRecord& a, const ProtoRecord& b) {
    return a.status == b.status && a.project == b.project && a.task == b.task &&
           a.projectType == b.projectType;
}

bool SameRecord(const ProtoRecord& a, const ProtoRecord& b) {
    return a.time == b.time && a.user == b.user && SameContent(a, b);
}

std::string StampText(TimeValue time) {
    const std::string text = FormatLocalTime(time, "%d.%m.%Y %H:%M:%S");
    return text.empty() ? std::to_string(time) : text;
}

}  // namespace

// Works in two passes over one set of marks, where each record of after can be claimed once.
// Records that were only added appear in no change. The cost grows with the product of both sizes.
std::vector<EditChange> DiffEditedRecords(const std::vector<ProtoRecord>& before,
                                          const std::vector<ProtoRecord>& after) {
    std::vector<bool> kept(after.size(), false);
    std::vector<const ProtoRecord*> gone;
    for (const ProtoRecord& r : before) {
        bool found = false;
        for (std::size_t i = 0; i < after.size() && !found; ++i) {
            // The mark pairs duplicates one to one: two equal records before and one after leave
            // one of them gone.
            if (!kept[i] && SameRecord(r, after[i])) kept[i] = found = true;
        }
        if (!found) gone.push_back(&r);
    }
    std::vector<EditChange> changes;
    for (const ProtoRecord* r : gone) {
        EditChange change;
        change.oldTime = change.newTime = r->time;
        change.status = r->status;
        change.project = r->project;
        change.task = r->task;
        // Runs only once all unchanged records are claimed. With equal content at 100 and 200
        // before, and at 200 and 300 after, 200 pairs with itself and the result is one move from
        // 100 to 300. A record that changed only its user also counts as moved, with both times
        // equal.
        for (std::size_t i = 0; i < after.size(); ++i) {
            if (!kept[i] && SameContent(*r, after[i])) {
                kept[i] = true;
                change.moved = true;
                change.newTime = after[i].time;
                break;
            }
        }
        changes.push_back(std::move(change));
    }
    return changes;
}

// Writes ten fields in the order ParseEditLogLine expects, so both have to change together. The
// separator before the changes is written even when there are none, which keeps the count at ten.
// The corrupt and raw members are not stored.
std::string FormatEditLogLine(const EditLogEntry& e) {
    std::string line = "1;";
    line += Escape(e.kind);
    line += ';';
    line += std::to_string(e.when);
    line += ';';
    line += Escape(e.account);
    line += ';';
    line += Escape(e.protocol);
    line += ';';
    line += Escape(e.backup);
    line += ';';
    line += Hex(e.backupDigest);
    line += ';';
    line += std::to_string(e.writtenLength);
    line += ';';
    line += Hex(e.writtenDigest);
    line += ';';
    for (std::size_t i = 0; i < e.changes.size(); ++i) {
        if (i != 0) line += ',';
        line += ChangeText(e.changes[i]);
    }
    line += '\n';
    return line;
}

// Never fails outright: a line that does not parse comes back as an entry marked corrupt, with its
// text in raw.
EditLogEntry ParseEditLogLine(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    EditLogEntry e;
    e.raw = std::string(line);
    const auto f = Split(line, ';');
    // The count is tested first because the tests after it index into the fields. The line's
    // leading "1" and the two known kinds are required exactly.
    bool ok = f.size() == 10 && f[0] == "1" && Unescape(f[1], e.kind) && ParseNumber(f[2], e.when) &&
              Unescape(f[3], e.account) && Unescape(f[4], e.protocol) && Unescape(f[5], e.backup) &&
              ParseNumber(f[6], e.backupDigest, 16) && ParseNumber(f[7], e.writtenLength) &&
              ParseNumber(f[8], e.writtenDigest, 16) && (e.kind == "edit" || e.kind == "restore");
    // A backup name is one of ours, never a way out of the backup folder.
    ok = ok && !e.backup.empty() && e.backup.find_first_of("/\\") == std::string::npos && e.backup != "." &&
         e.backup != "..";
    // An entry without changes, such as a restore, ends in an empty field. Split would still
    // return one empty item for it, and ParseChange would reject that.
    if (ok && !f[9].empty()) {
        for (const std::string_view item : Split(f[9], ',')) {
            EditChange change;
            if (!ParseChange(item, change)) {
                ok = false;
                break;
            }
            e.changes.push_back(std::move(change));
        }
    }
    if (!ok) {
        // A fresh entry, so that no half-read field of the bad line reaches a caller.
        EditLogEntry bad;
        bad.corrupt = true;
        bad.raw = std::string(line);
        return bad;
    }
    return e;
}

std::string EditHistory::LogPath() const { return FsString(FsPath(folder_) / FsPath(kLogName)); }

std::string EditHistory::BackupFolderOf(const std::string& protocolPath) const {
    // The protocol's name for a person looking into the folder, its whole
    // path's digest so that two folders' protocols of one name stay apart.
    std::string name = FsString(FsPath(protocolPath).stem());
    for (char& c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
            c == '>' || c == '|' || c == '.')
            c = '_';
    }
    // The cut bounds the folder name at 40 + 1 + 16 = 57 bytes. Names that become equal through
    // the cut or the replacements above still differ by digest.
    if (name.size() > 40) name.resize(40);
    name += '-';
    name += Hex(ContentDigest(protocolPath));
    return FsString(FsPath(folder_) / "backups" / FsPath(name));
}

std::string EditHistory::BackupPath(const EditLogEntry& entry) const {
    return FsString(FsPath(BackupFolderOf(entry.protocol)) / FsPath(entry.backup));
}

// The new backup is written before any old one is dropped, so a failed write costs no existing
// copy. Failures while cleaning up old copies do not change the result.
bool EditHistory::KeepBackup(const std::string& protocolPath, std::string_view bytes, TimeValue now,
                             std::string& backupName, std::string& message) const {
    const std::string folder = BackupFolderOf(protocolPath);
    std::error_code ec;
    fs::create_directories(FsPath(folder), ec);
    bool written = false;
    // The counter separates backups made within one second: time 1700000000 gives
    // "001700000000-00.bak", then "-01". When all hundred names are taken, nothing is written and
    // the call fails.
    for (int n = 0; n < 100 && !written; ++n) {
        char name[64];
        std::snprintf(name, sizeof name, "%012lld-%02d", static_cast<long long>(now), n);
        backupName = std::string(name) + std::string(kBackupSuffix);
        const std::string path = FsString(FsPath(folder) / FsPath(backupName));
        // symlink_status looks at the name itself, so a link that points nowhere also counts as
        // taken.
        if (fs::exists(fs::symlink_status(FsPath(path), ec))) continue;
        written = WriteNewFile(path, bytes);
        // A failed write ends the search instead of trying the next number.
        if (!written) break;
    }
    if (!written) {
        message = FailureText(
            "Правка не сохранена: не удалось записать резервную копию протокола (возможно, диск заполнен или "
            "папка недоступна для записи), протокол не изменен:\r\n"_w,
            folder);
        return false;
    }
    // Retention: the newest backups of the protocol, none older than the limit.
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(FsPath(folder), ec)) {
        const std::string name = FsString(item.path().filename());
        if (name.size() > kBackupSuffix.size() && name.ends_with(kBackupSuffix)) names.push_back(name);
    }
    // The time is padded to 12 digits, so descending text order is newest first and the index can
    // serve as the age rank.
    std::sort(names.begin(), names.end(), std::greater<>());
    for (std::size_t i = 0; i < names.size(); ++i) {
        long long stamp = 0;
        const bool dated = ParseNumber(std::string_view(names[i]).substr(0, 12), stamp);
        // The limit is 90 * 86400 = 7776000 seconds. A name without a readable time is never too
        // old but still falls under the count limit.
        const bool tooOld = dated && now - stamp > kBackupDaysKept * kSecondsPerDay;
        // The copy just made stays even when the clock was set back and it sorts behind fifty
        // others.
        if (names[i] == backupName) continue;
        if (i >= kBackupsKeptPerProtocol || tooOld) fs::remove(FsPath(folder) / FsPath(names[i]), ec);
    }
    return true;
}

bool EditHistory::LogWritable(std::string& message) const {
    std::error_code ec;
    fs::create_directories(FsPath(folder_), ec);
    // Appending nothing tries the log without adding a line to it.
    if (!AppendToFile(LogPath(), {})) {
        message = FailureText(
            "Правка не сохранена: журнал правок недоступен для записи, протокол не изменен:\r\n"_w,
            LogPath());
        return false;
    }
    return true;
}

// Called after the protocol has been rewritten, so false means that the log line is missing, not
// that the protocol is unchanged.
bool EditHistory::AppendLog(const EditLogEntry& entry, std::string& message) const {
    const std::string line = FormatEditLogLine(entry);
    const bool ok = AppendToFile(LogPath(), line);
    if (!ok) {
        message = FailureText(
            "Протокол записан, но правка не внесена в журнал правок (резервная копия сохранена):\r\n"_w,
            LogPath());
    }
    return ok;
}

// Entries are chosen by exact comparison of the path string. Corrupt lines are returned for any
// protocol, because the one they belonged to cannot be told.
bool EditHistory::ReadLog(const std::string& protocolPath, std::vector<EditLogEntry>& out) const {
    out.clear();
    std::error_code ec;
    // No log yet means no edits yet: success with an empty list.
    if (!fs::exists(FsPath(LogPath()), ec)) return true;
    std::string text;
    if (!ReadFileAsIs(LogPath(), text)) return false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // A last line without its line feed is still read; start then lies past the end and the
        // loop stops.
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (line.empty() || line == "\r") continue;
        EditLogEntry entry = ParseEditLogLine(line);
        if (entry.corrupt || protocolPath.empty() || entry.protocol == protocolPath)
            out.push_back(std::move(entry));
    }
    return true;
}

// The digest is compared after reading, so bytes may be filled even when the result is false; use
// them only on true.
bool EditHistory::ReadBackup(const EditLogEntry& entry, std::string& bytes, std::string& message) const {
    const std::string path = BackupPath(entry);
    if (entry.corrupt || !ReadFileAsIs(path, bytes) || ContentDigest(bytes) != entry.backupDigest) {
        message =
            FailureText("Резервная копия отсутствует или изменена, она не восстанавливается:\r\n"_w, path);
        return false;
    }
    return true;
}

bool EditHistory::BeginEdit(const std::string& path, const CLogParser& parser,
                            const std::vector<ProtoRecord>& before, const std::vector<ProtoRecord>& after,
                            EditLogEntry& entry, std::string& message) const {
    // A linked protocol is never rewritten, so nothing of what the link
    // points at is copied into our folder either.
    if (message = LinkedProtocolRefusal(path); !message.empty()) return false;
    std::string current;
    bool whole = false;
    if (!ReadProtocolBytes(path, kWholeProtocol, current, whole) || !whole) {
        message = FailureText("Не удалось открыть файл "_w, path);
        return false;
    }
    // Exactly what the rewrite replaces: lines the client appended since the
    // read stay in the protocol, so a restore must not bring them twice.
    const CLogParser::LoadFingerprint& read = parser.GetLoadFingerprint();
    // If the parser read 1000 bytes and the client has since added 40, the 1040 bytes read here
    // are cut back to 1000. Without a matching fingerprint the whole file is kept.
    if (read.valid && read.path == path && read.length <= current.size()) current.resize(read.length);
    entry = EditLogEntry{};
    entry.kind = "edit";
    entry.when = Now();
    entry.account = AccountName();
    entry.protocol = path;
    entry.backupDigest = ContentDigest(current);
    entry.changes = DiffEditedRecords(before, after);
    // The log is tried first, so that a refusal there leaves no backup without an entry.
    // entry.when also becomes the time in the backup's name.
    return LogWritable(message) && KeepBackup(path, current, entry.when, entry.backup, message);
}

// Completes the entry from BeginEdit. Restore later compares the protocol's beginning with these
// two values, so they must describe exactly the bytes the save wrote.
bool EditHistory::FinishEdit(EditLogEntry& entry, std::uint64_t writtenLength, std::uint64_t writtenDigest,
                             std::string& message) const {
    entry.writtenLength = writtenLength;
    entry.writtenDigest = writtenDigest;
    return AppendLog(entry, message);
}

// All checks and the backup come before the rewrite, so a refusal up to there leaves the protocol
// as it was. If the edit wrote 900 bytes and the protocol now has 950, the first 900 are replaced
// and the last 50 follow the restored bytes.
bool EditHistory::Restore(const EditLogEntry& entry, TimeValue now, std::string& message) const {
    std::string restored;
    if (!ReadBackup(entry, restored, message)) return false;
    std::string current;
    bool whole = false;
    if (!ReadProtocolBytes(entry.protocol, kWholeProtocol, current, whole) || !whole) {
        message = FailureText("Не удалось открыть файл "_w, entry.protocol);
        return false;
    }
    // What the edit wrote must still be what the protocol begins with:
    // otherwise a later edit came in between and would be undone unseen.
    if (current.size() < entry.writtenLength ||
        ContentDigest(std::string_view(current).substr(0, entry.writtenLength)) != entry.writtenDigest) {
        message = FailureText(
            "Протокол изменен после этой правки (другой правкой или восстановлением), копия не "
            "восстанавливается:\r\n"_w,
            entry.protocol);
        return false;
    }
    EditLogEntry restore;
    restore.kind = "restore";
    restore.when = now;
    restore.account = AccountName();
    restore.protocol = entry.protocol;
    // The restored bytes are what this restore writes, so its own entry can later be passed to
    // Restore in turn.
    restore.writtenLength = restored.size();
    restore.writtenDigest = ContentDigest(restored);
    // Kept: exactly what the restore replaces; what follows stays in place.
    const std::string_view replaced = std::string_view(current).substr(0, entry.writtenLength);
    restore.backupDigest = ContentDigest(replaced);
    if (!LogWritable(message)) return false;
    if (!KeepBackup(entry.protocol, replaced, now, restore.backup, message)) return false;
    // Hands the rewrite the same length and digest that were checked above, marking the part to be
    // replaced.
    RewriteBase base;
    base.valid = true;
    base.length = entry.writtenLength;
    base.digest = entry.writtenDigest;
    const RewriteOutcome outcome = RewriteProtocolFile(entry.protocol, restored, base);
    if (outcome.status != RewriteStatus::Done) {
        message = FailureText("Копия не восстановлена, протокол не изменен: "_w, entry.protocol);
        return false;
    }
    return AppendLog(restore, message);
}

// Entries keep the order they are given in. One without changes shows only its heading and backup
// name, and a corrupt one shows its raw line.
std::string FormatEditLogForPerson(const std::vector<EditLogEntry>& entries) {
    std::string text;
    for (const EditLogEntry& e : entries) {
        if (e.corrupt) {
            text += "Испорченная строка журнала: "_w;
            text += e.raw;
            text += "\r\n\r\n";
            continue;
        }
        text += StampText(e.when);
        text += e.kind == "restore" ? "  восстановление  "_w : "  правка  "_w;
        text += e.account;
        text += "  ";
        text += PathToCp1251(e.protocol);
        text += "\r\n  ";
        text += "резервная копия: "_w;
        text += PathToCp1251(e.backup);
        text += "\r\n";
        for (const EditChange& c : e.changes) {
            text += c.moved ? "  перенесена запись "_w : "  удалена запись "_w;
            text += StampText(c.oldTime);
            if (c.moved) {
                text += " -> ";
                text += StampText(c.newTime);
            }
            text += " [";
            text += std::to_string(c.status);
            text += "; ";
            text += c.project;
            text += "; ";
            text += c.task;
            text += "]\r\n";
        }
        text += "\r\n";
    }
    return text;
}

}  // namespace kavus
