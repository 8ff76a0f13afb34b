/*
 * Builds warnings about overlong activities in a string the caller owns and shows them together in
 * one prompt, so a run with many long intervals interrupts the user once.
 */
#include "reports/ActivityWarnings.h"

#include "platform/Text1251.h"
#include "protocol/ProtoRecord.h"

namespace kavus {

void AppendActivityWarning(std::string& warningText, TimeValue time, std::string_view user,
                           std::string_view project, std::string_view task, std::int64_t duration,
                           std::int64_t limit) {
    // A duration equal to the limit gives no warning: with limit 3600, 3600 is skipped and 3601 is
    // reported.
    if (limit <= 0 || duration <= limit) return;
    // Put before the line, not after it, so the text never ends in a blank line.
    if (!warningText.empty()) warningText += "\r\n";
    warningText += "Обнаружена непрерывная активность пользователя \""_w;
    warningText += user;
    warningText += "\" с "_w;
    warningText += FormatDisplayDateTime(time, true);
    warningText += " в течение "_w;
    // Whole hours and minutes; the seconds are dropped, not rounded.
    warningText += std::to_string(duration / 3600);
    warningText += " ч. "_w;
    // 5430 s leaves 1830 past the hour, giving 30.
    warningText += std::to_string((duration % 3600) / 60);
    warningText += " мин. Проект: \""_w;
    warningText += project;
    warningText += "\", задача: \""_w;
    warningText += task;
    warningText += "\".";
}

void ShowActivityWarnings(Prompts& prompts, const std::string& warningText) {
    if (warningText.empty()) return;
    prompts.ShowText(std::string("Предупреждения при обработке протоколов"_w), warningText);
}

}  // namespace kavus
