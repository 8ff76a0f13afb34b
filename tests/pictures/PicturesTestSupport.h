#pragma once

// What the picture tests share: a folder of protocols, the panel's list over
// it, prompts that answer nothing, and the texts of a picture.

#include <string>
#include <vector>

#include "common/LocalTimes.h"
#include "common/ProtoLines.h"
#include "common/TempDir.h"
#include "panel/UserEntryList.h"
#include "pictures/Picture.h"
#include "platform/Prompts.h"
#include "platform/Text1251.h"

namespace kavus::test {

inline std::string S(std::string_view cp1251) { return std::string(cp1251); }

class SilentPrompts final : public Prompts {
public:
    MessageAnswer ShowMessage(const std::string&, MessageIcon, MessageButtons) override {
        return MessageAnswer::No;
    }
    void ShowText(const std::string&, const std::string&) override {}
    bool AskSaveAsPath(const SaveAsRequest&, std::string&) override { return false; }
    bool ChooseFolder(const std::string&, std::string&) override { return false; }
    void ShellOpen(const std::string&) override {}
};

// The panel's list of the given protocol files, in this order.
inline UserEntryList EntriesOf(const std::vector<std::string>& paths) {
    UserEntryList list;
    for (const std::string& p : paths) list.entries.emplace_back(p);
    return list;
}

// Every text of the picture, in drawing order.
inline std::vector<std::string> TextsOf(const Picture& p) {
    std::vector<std::string> texts;
    const auto add = [&](const PictureBand& b) {
        for (const PictureText& t : b.texts) texts.push_back(t.text);
    };
    add(p.underlay);
    for (const PictureBand& b : p.bands) add(b);
    add(p.overlay);
    return texts;
}

}  // namespace kavus::test
