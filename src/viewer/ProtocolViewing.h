#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Prompts.h"
#include "protocol/ProtoRecord.h"
#include "viewer/EditHistory.h"
#include "viewer/ProtoEditor.h"

namespace kavus {

// The protocol at path as the viewer shows it: read in full, read errors shown
// in the long-text window, presence marks dropped, in time order. False, after
// the error box, when the file cannot be read; no viewer is shown then.
bool LoadProtocolForViewing(const std::string& path, Prompts& prompts, std::vector<ProtoRecord>& records);

// How an edit started from the viewer ended; only Saved closes the viewer.
enum class EditOutcome {
    Declined,    // the warning was not answered with Yes; the file was not read
    LoadFailed,  // the file could not be read; the editor did not open
    Cancelled,   // the editor closed without OK; nothing written
    Saved,       // the editor's records replaced the protocol
    SaveFailed,  // the warning with the reason was shown; the file was not written
                 // (after a failed save, the editor closed without OK again)
};

// Runs the editor window modally over the editor; true when it closed with OK.
using EditorRunner = std::function<bool(ProtoEditor& editor)>;

// The viewer's edit command: the warning, a fresh read of the file (the
// editor starts from what the file holds now, not from the viewer's rows), the
// editor on the records without presence marks and, on OK, the protocol
// rewritten with the editor's records in time order. A save that fails is
// told, and the editor runs again on the same edits, until a save succeeds or
// the editor is closed without OK.
// With a history, the protocol's bytes are kept as a backup before the
// rewrite and the edit is logged; an edit whose backup or log line cannot be
// written is refused with a message and the protocol left untouched.
EditOutcome EditProtocol(const std::string& path, const std::string& userName, Prompts& prompts,
                         const EditorRunner& runEditor, const EditHistory* history = nullptr);

// The texts of the viewer and the editor.
std::string OpenFailedText(const std::string& path);
std::string_view ReadErrorsCaption();
std::string_view EditWarningText();
std::string_view SaveChangesQuestion();
std::string ViewerCaption(const std::string& userName);
std::string EditorCaption(const std::string& userName);

}  // namespace kavus
