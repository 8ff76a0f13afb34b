#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "platform/Prompts.h"
#include "protocol/ProtoRecord.h"
#include "viewer/ProtocolViewing.h"

class QPushButton;
class QTreeView;

namespace kavus {

class ProtoRecordModel;

// One user's protocol as a read-only table, and the way into the editor.
// Its rows are fixed once it opens; only a successful save closes it from
// inside.
class CProtoViewer final : public QDialog {
    Q_OBJECT
public:
    CProtoViewer(std::string userName, std::string protocolPath, Prompts& prompts, QWidget* parent = nullptr);
    ~CProtoViewer() override;

    // Before the window runs, in time order.
    void AddRecord(const ProtoRecord& record);
    void SetRecords(std::vector<ProtoRecord> records);

    // Opens the day timeline of this protocol for a day: the day of the
    // selected row, else today. Without one, the button "Хронология дня"
    // stays hidden.
    using TimelineOpener = std::function<void(QWidget* viewer, TimeValue day)>;
    void SetTimelineOpener(TimelineOpener opener);

    // The editor window by default; tests put a script in its place.
    void SetEditorRunner(EditorRunner runner) { editorRunner_ = std::move(runner); }

    // The last edit's outcome, for tests.
    EditOutcome GetLastEditOutcome() const { return lastOutcome_; }

    QTreeView* List() const { return list_; }
    QPushButton* EditButton() const { return editButton_; }
    QPushButton* CloseButton() const { return closeButton_; }
    QPushButton* TimelineButton() const { return timelineButton_; }
    QPushButton* HistoryButton() const { return historyButton_; }
    // Where backups and the edit log are kept: the application's data folder
    // unless set (tests).
    void SetHistoryFolder(std::string folder) { historyFolder_ = std::move(folder); }
    void OnHistory();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void InitDialog();
    void OnEditProtocol();
    void OnTimeline();
    [[nodiscard]] bool RunEditorWindow(ProtoEditor& editor);

    std::string userName_;
    std::string protocolPath_;
    Prompts& prompts_;
    std::vector<ProtoRecord> records_;
    ProtoRecordModel* model_ = nullptr;
    QTreeView* list_ = nullptr;
    QPushButton* editButton_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    QPushButton* timelineButton_ = nullptr;
    QPushButton* historyButton_ = nullptr;
    std::string historyFolder_;
    TimelineOpener timelineOpener_;
    EditorRunner editorRunner_;
    EditOutcome lastOutcome_ = EditOutcome::Declined;
    bool initialised_ = false;
};

}  // namespace kavus
