#pragma once

// What the picture tests share: a folder of protocols, the panel's list over
// it, and the texts of a picture.

#include <string>
#include <vector>

#include "common/LocalTimes.h"
#include "common/ProtoLines.h"
#include "common/ScriptedPrompts.h"
#include "common/TempDir.h"
#include "panel/UserEntryList.h"
#include "pictures/Picture.h"
#include "platform/Text1251.h"

namespace kavus::test {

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
