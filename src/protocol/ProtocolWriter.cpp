#include "protocol/ProtocolWriter.h"

#include <filesystem>
#include <new>
#include <string_view>
#include <system_error>

#include "platform/ContentDigest.h"
#include "platform/FsPath.h"
#include "platform/Text1251.h"
#include "protocol/CsvFields.h"
#include "protocol/ProtocolRewrite.h"

namespace kavus {

namespace {

std::string_view ReasonText(RewriteStatus status) {
    switch (status) {
        case RewriteStatus::Locked:
            return "\r\nфайл занят другой программой"_w;
        case RewriteStatus::Changed:
            return "\r\nфайл изменен другой программой после чтения"_w;
        case RewriteStatus::Deleted:
            return "\r\nфайл удален после чтения"_w;
        case RewriteStatus::OpenFailed:
            return "\r\nне удалось открыть или создать файл для записи"_w;
        case RewriteStatus::ReadFailed:
            return "\r\nне удалось прочитать файл"_w;
        case RewriteStatus::RecoveryFailed:
            return "\r\nне удалось восстановить файл после прерванной записи (копия для отката оставлена "
                   "рядом с протоколом)"_w;
        case RewriteStatus::WriteFailedRestored:
            return "\r\nошибка записи (возможно, диск заполнен), прежнее содержимое файла сохранено"_w;
        case RewriteStatus::WriteFailedPending:
            return "\r\nошибка записи (возможно, диск заполнен), прежнее содержимое файла будет "
                   "восстановлено "
                   "при следующем открытии протокола"_w;
        case RewriteStatus::NotPlainFile:
            return "\r\nфайл протокола является ссылкой на другой файл, запись через нее запрещена"_w;
        case RewriteStatus::NoKey:
            return "\r\nне удалось прочитать или создать ключ, которым подписываются копии для отката"_w;
        case RewriteStatus::NoRoomForCopy:
            return "\r\nвсе имена для копии отката рядом с протоколом заняты чужими файлами, "
                   "прежнее содержимое файла сохранено"_w;
        case RewriteStatus::SourceFailed:
        case RewriteStatus::Done:
            break;
    }
    return {};
}

std::string FailureText(const std::string& path, std::string_view reason) {
    std::string text("Файл протокола не записан: "_w);
    text += PathToCp1251(path);
    text += reason;
    return text;
}

// A record that would come out as a line no reader accepts: written, it would
// be lost on the next read.
bool Writable(const ProtoRecord& r, std::string& line) {
    line.clear();
    if (r.status < Activity || r.status > Presence) return false;
    r.AppendLine(line);
    // One digit of status, ";", then the stamp, which is empty when local
    // time cannot represent the time value.
    return line.size() > 2 && line[2] != ';';
}

// The records' lines, formatted piece by piece while the rewrite takes them
// in. A record that cannot be written stops it before the protocol is locked.
class RecordLines final : public RewriteSource {
public:
    RecordLines(const std::vector<ProtoRecord>& records, const std::string& path)
        : records_(records), path_(path) {}

    Step Next(std::string& out) override {
        constexpr std::size_t kPiece = 256 * 1024;
        while (next_ < records_.size() && out.size() < kPiece) {
            const ProtoRecord& r = records_[next_++];
            if (!Writable(r, line_)) {
                std::vector<std::string> fields = {std::to_string(r.status), std::to_string(r.time), r.user,
                                                   r.project, r.task};
                error_ = FailureText(path_, "\r\nзапись с недопустимым временем или статусом ["_w);
                error_ += JoinFields(fields);
                error_ += "]";
                return Step::Failed;
            }
            out += line_;
        }
        digest_.Add(out);
        return next_ < records_.size() ? Step::More : Step::End;
    }

    const std::string& Error() const { return error_; }
    const ContentDigester& Digest() const { return digest_; }

private:
    const std::vector<ProtoRecord>& records_;
    const std::string& path_;
    std::size_t next_ = 0;
    std::string line_;
    std::string error_;
    ContentDigester digest_;
};

}  // namespace

bool SaveProtocolWithReport(const CLogParser& parser, const std::string& path, std::string& saveErrorText,
                            ProtocolSaveReport& report) {
    saveErrorText.clear();
    report = ProtocolSaveReport{};

    const CLogParser::LoadFingerprint& fp = parser.GetLoadFingerprint();
    if (fp.valid && fp.dataAfterStop) {
        // Written from the records, the file would lose what the read never
        // reached.
        std::string reason = "\r\n";
        reason += UnreadTailNotice(fp);
        reason += "файл не перезаписан, чтобы они не пропали"_w;
        saveErrorText = FailureText(path, reason);
        return false;
    }
    RewriteBase base;
    if (fp.valid && fp.path == path) {
        base.valid = true;
        base.length = fp.length;
        base.digest = fp.digest;
    }
    RecordLines lines(parser.records, path);
    RewriteOutcome outcome = RewriteProtocolFile(path, lines, base);
    if (outcome.status == RewriteStatus::SourceFailed) {
        saveErrorText = lines.Error();
        return false;
    }
    if (outcome.status != RewriteStatus::Done) {
        saveErrorText = FailureText(path, ReasonText(outcome.status));
        return false;
    }
    report.recordBytes = lines.Digest().Length();
    report.recordDigest = lines.Digest().Value();
    report.carried = std::move(outcome.carried);
    return true;
}

bool CLogParser::SaveProtocol(const std::string& path, std::string& saveErrorText) {
    ProtocolSaveReport report;
    if (!SaveProtocolWithReport(*this, path, saveErrorText, report)) return false;
    // The records are now the beginning of the file, so the next save through
    // this parser carries over everything after them, including what this
    // save carried.
    fingerprint_ = LoadFingerprint{};
    fingerprint_.valid = true;
    fingerprint_.path = path;
    fingerprint_.length = report.recordBytes;
    fingerprint_.digest = report.recordDigest;
    return true;
}

std::string LinkedProtocolRefusal(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path name = FsPath(path);
    // A hard link is a second name of the same file, which may lie outside
    // the share: refused like a symbolic link.
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(name, ec))) {
        const std::uintmax_t names = std::filesystem::hard_link_count(name, ec);
        if (ec || names <= 1) return {};
    }
    return FailureText(path, ReasonText(RewriteStatus::NotPlainFile));
}

}  // namespace kavus
