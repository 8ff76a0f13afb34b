#include "viewer/ProtocolViewing.h"

#include "platform/Text1251.h"
#include "protocol/LogParser.h"
#include "protocol/ProtocolRead.h"
#include "protocol/ProtocolRewrite.h"

namespace kavus {

std::string OpenFailedText(const std::string& path) {
    return std::string("Не удалось открыть файл "_w) + PathToCp1251(path);
}

std::string_view ReadErrorsCaption() { return "Ошибка при чтении протокола"_w; }

std::string_view EditWarningText() {
    return "ВНИМАНИЕ! Редактирование протокола из супервайзера\r\n"
           "может привести к нарушению работы программы NIVO.\r\n"
           "Этой функцией следует пользоваться чрезвычайно осторожно.\r\n"
           "Продолжить?"_w;
}

std::string_view SaveChangesQuestion() { return "Сохранить изменения?"_w; }

std::string ViewerCaption(const std::string& userName) {
    return std::string("Просмотр протокола пользователя: "_w) + userName;
}

std::string EditorCaption(const std::string& userName) {
    return std::string("Редактирование протокола пользователя: "_w) + userName;
}

bool LoadProtocolForViewing(const std::string& path, Prompts& prompts, std::vector<ProtoRecord>& records) {
    records.clear();
    CLogParser parser;
    // The list shows no presence marks (Normalize(false) below drops them all).
    parser.KeepPresenceMarks(false);
    std::string errors;
    if (!parser.LoadProtocol(path, errors)) {
        prompts.ShowMessage(OpenFailedText(path), MessageIcon::Error, MessageButtons::Ok);
        return false;
    }
    const std::string untrusted = UntrustedCopiesNotice(path);
    if (!errors.empty() || !untrusted.empty()) {
        std::string text = PathToCp1251(path);
        text += "\r\n";
        if (!errors.empty()) {
            text += AbnormalEndNotice();
            text += "\r\n";
            text += errors;
        }
        text += untrusted;
        prompts.ShowText(std::string(ReadErrorsCaption()), text);
    }
    parser.Normalize(false);
    records = std::move(parser.records);
    return true;
}

EditOutcome EditProtocol(const std::string& path, const std::string& userName, Prompts& prompts,
                         const EditorRunner& runEditor, const EditHistory* history) {
    if (prompts.ShowMessage(std::string(EditWarningText()), MessageIcon::Warning, MessageButtons::YesNo) !=
        MessageAnswer::Yes) {
        return EditOutcome::Declined;
    }

    CLogParser parser;
    // The editor gets no presence marks (Normalize(false) below drops them all).
    parser.KeepPresenceMarks(false);
    std::string errors;
    if (!parser.LoadProtocol(path, errors)) {
        prompts.ShowMessage(OpenFailedText(path), MessageIcon::Error, MessageButtons::Ok);
        return EditOutcome::LoadFailed;
    }
    const std::string untrusted = UntrustedCopiesNotice(path);
    if (!errors.empty() || !untrusted.empty()) {
        std::string text;
        if (!errors.empty()) {
            text += AbnormalEndNotice();
            text += "\r\n";
            text += errors;
        }
        text += untrusted;
        prompts.ShowText(std::string(ReadErrorsCaption()), text);
    }
    parser.Normalize(false);
    std::vector<ProtoRecord> records;
    parser.GetRecordsWithoutMarks(records);

    ProtoEditor editor(userName);
    for (const ProtoRecord& record : records) editor.AddRecord(record);
    const std::vector<ProtoRecord> before = std::move(records);
    // A save that fails (the client holding the file for a moment, the share
    // gone) gives the supervisor's edits back in the editor, to confirm again
    // or to cancel, instead of dropping them with the message.
    for (bool failed = false;; failed = true) {
        if (!runEditor(editor)) return failed ? EditOutcome::SaveFailed : EditOutcome::Cancelled;

        records.clear();
        records.reserve(editor.GetRecordCount());
        for (std::size_t i = 0; i < editor.GetRecordCount(); ++i) records.push_back(editor.GetRecord(i));
        parser.SetRecords(records);

        EditLogEntry logged;
        if (history != nullptr) {
            // Never an edit without its backup: the bytes the rewrite replaces
            // are kept, and the log is known to take the entry, before the
            // file is touched.
            if (std::string message; !history->BeginEdit(path, parser, before, records, logged, message)) {
                prompts.ShowMessage(message, MessageIcon::Error, MessageButtons::Ok);
                continue;
            }
        }

        std::string saveError;
        if (parser.SaveProtocol(path, saveError)) {
            if (history != nullptr) {
                const CLogParser::LoadFingerprint& written = parser.GetLoadFingerprint();
                if (std::string message;
                    !history->FinishEdit(logged, written.length, written.digest, message))
                    prompts.ShowMessage(message, MessageIcon::Warning, MessageButtons::Ok);
            }
            return EditOutcome::Saved;
        }
        if (saveError.empty()) {
            // The writer always gives its reason; this is only a safety net so
            // that the supervisor never sees an empty box.
            saveError = std::string("Файл протокола не записан: "_w) + PathToCp1251(path);
        }
        prompts.ShowMessage(saveError, MessageIcon::Warning, MessageButtons::Ok);
    }
}

}  // namespace kavus
