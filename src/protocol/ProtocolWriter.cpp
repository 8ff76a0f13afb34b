#include "protocol/ProtocolWriter.h"

#include <new>
#include <string_view>

#include "platform/ContentDigest.h"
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
        case RewriteStatus::Done:
            break;
    }
    return {};
}

std::string FailureText(const std::string& path, std::string_view reason) {
    // Assigned, not constructed from the literal: clang 14 crashes on a _w
    // literal in the initializer of a named string.
    std::string text;
    text += "Файл протокола не записан: "_w;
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

}  // namespace

bool SaveProtocolWithReport(const CLogParser& parser, const std::string& path, std::string& saveErrorText,
                            ProtocolSaveReport& report) {
    saveErrorText.clear();
    report = ProtocolSaveReport{};

    std::string content;
    try {
        std::string line;
        for (const ProtoRecord& r : parser.records) {
            if (!Writable(r, line)) {
                std::vector<std::string> fields = {std::to_string(r.status), std::to_string(r.time), r.user,
                                                   r.project, r.task};
                saveErrorText = FailureText(path, "\r\nзапись с недопустимым временем или статусом ["_w);
                saveErrorText += JoinFields(fields);
                saveErrorText += "]";
                return false;
            }
            content += line;
        }
    } catch (const std::bad_alloc&) {
        saveErrorText = FailureText(path, "\r\nнедостаточно памяти"_w);
        return false;
    }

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
    RewriteOutcome outcome = RewriteProtocolFile(path, content, base);
    if (outcome.status != RewriteStatus::Done) {
        saveErrorText = FailureText(path, ReasonText(outcome.status));
        return false;
    }
    report.recordBytes = content.size();
    report.recordDigest = ContentDigest(content);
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

}  // namespace kavus
