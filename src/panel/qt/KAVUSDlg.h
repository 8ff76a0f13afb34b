#pragma once

#include <QKeySequence>
#include <QList>
#include <QSize>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "panel/UserEntryList.h"
#include "platform/LocalTime.h"
#include "ui/RGBDialog.h"

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QTableView;
class QTimer;

namespace kavus {

class CHeaderButton;
class CXColorStatic;
class Prompts;
class SettingsDialog;
class SettingsStore;
class UserEntryModel;

// The maker's web site, opened by the button "Zelkor".
inline constexpr const char* kMakerWebAddress = "https://www.zelkor.example/";

// Command numbers of the panel's menus.
enum PanelCommand : int {
    kCmdSettings = 32833,
    kCmdConsolidatedReport = 32771,
    kCmdUsageStatistics = 32773,
    kCmdHelp = 57670,
    kCmdAbout = 32849,
    kCmdDayTimeline = 32900,   // "Хронология дня", after the original items
    kCmdOpenProtocol = 32901,  // the selected row's protocol, by F3 or Ctrl+O
};

// The control panel: the live list of users, refreshed on a one-second timer,
// and the way into settings, reports, the protocol viewer, help and About.
// Enter and Escape do nothing; the close button or a close request ends it.
class CKAVUSDlg final : public CRGBDialog {
    Q_OBJECT
public:
    // prompts and settingsDialog may be null: the panel then uses its own
    // windows for them. The store receives the corrected window size.
    CKAVUSDlg(SettingsStore& store, Prompts* prompts = nullptr, SettingsDialog* settingsDialog = nullptr,
              QWidget* parent = nullptr);
    ~CKAVUSDlg() override;

    // The one refresh of the list, used at start, by the timer, the button
    // and after a protocol view.
    void Refresh();
    // One tick of the one-second timer: the caption clock, and a refresh
    // when the period has passed since the end of the last one.
    void OnTimerTick();
    // Size from the settings, then controls and columns placed after it.
    void Layout();
    void UpdateCaption();
    void OnCommand(int command);
    void OnHeaderClicked(int column);
    // A click in the list: the viewer for exactly one selected row.
    void OnListClicked();

    // The ways into the protocol viewer and the reports, which the
    // application connects (nothing happens without them), and the About box.
    void SetViewerOpener(std::function<void(UserEntry&)> opener) { viewerOpener_ = std::move(opener); }
    void SetReportRunner(std::function<void(int command)> runner) { reportRunner_ = std::move(runner); }
    void SetTimelineOpener(std::function<void()> opener) { timelineOpener_ = std::move(opener); }
    void SetAboutShower(std::function<void()> shower) { aboutShower_ = std::move(shower); }

    // "Zelkor - Ostrel  HH:MM DD/MM/YYYY" for that moment (Windows-1251).
    static std::string CaptionText(TimeValue now);
    // Column widths of a list that wide, from the weights of the columns.
    static std::array<int, kPanelColumnCount> ColumnWidths(int listWidth);
    // The help file: the program file with the extension "chm".
    static std::string HelpFilePathFor(const std::string& programPath);
    // Elsewhere the HTML guide: the first of its usual places that exists.
    static std::string HelpGuidePathFor(const std::string& programPath);
    // Whether the help file is what shows the guide: on Windows, unless its
    // viewer would show it blank (under Wine, or from a network path, which
    // Windows does not show compiled help from) and the HTML guide is there.
    static bool ShowsHelpFile(const std::string& programPath);
    // The command menu of button "Настройки", with the command numbers as data.
    QMenu* CreateCommandMenu(QWidget* parent);
    // F3 and Ctrl+O: the selected row's protocol, as a click on the row.
    static QList<QKeySequence> OpenProtocolKeys();
    void OpenSelectedProtocol();
    // What the panel asks and tells the user through.
    Prompts& PanelPrompts() const { return *prompts_; }

    const UserEntryList& Entries() const { return entries_; }
    UserEntryModel* Model() const { return model_; }
    QTableView* List() const { return list_; }
    QPushButton* RefreshButton() const { return refreshButton_; }
    QPushButton* MenuButton() const { return menuButton_; }
    QPushButton* WebButton() const { return webButton_; }
    CHeaderButton* CloseButton() const { return closeButton_; }
    CHeaderButton* MinimizeButton() const { return minimizeButton_; }
    CXColorStatic* TitleStrip() const { return titleStrip_; }
    CXColorStatic* LastRefreshLabel() const { return lastRefreshLabel_; }
    // The words over an empty list: why there is no row (a folder that cannot
    // be listed, or one without protocols); hidden while there are rows.
    QLabel* EmptyListNote() const { return emptyNote_; }
    TimeValue LastRefreshTime() const { return lastRefreshTime_; }
    QSize DesignedSize() const { return designedSize_; }
    bool TimerRunning() const;

signals:
    // After every refresh of the list, for windows that follow the panel.
    void Refreshed();

public slots:
    // Enter and Escape reach a dialog as these; the panel ignores both.
    void accept() override {}
    void reject() override {}

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The users that were selected and current, by their protocol: rows are
    // rebuilt on every refresh and sort, and a row number would then stand
    // for whichever user moved into its place.
    struct RowChoice {
        std::vector<std::string> selected;
        std::string current;
        int scroll = 0;
    };
    RowChoice TakeRowChoice() const;
    void CreateControls();
    void RefillList(const RowChoice& choice, bool showCurrent);
    void ShowEmptyListNote(bool listed, const std::string& folder);
    void ShowCommandMenu();
    void OnSettings();
    void OnHelp();
    void OnAbout();
    void EndPanel();
    void CorrectWindowSize();
    void KeepOnScreen();

    SettingsStore& store_;
    std::unique_ptr<Prompts> ownPrompts_;
    Prompts* prompts_ = nullptr;
    std::unique_ptr<SettingsDialog> ownSettingsDialog_;
    SettingsDialog* settingsDialog_ = nullptr;

    std::function<void(UserEntry&)> viewerOpener_;
    std::function<void(int)> reportRunner_;
    std::function<void()> timelineOpener_;
    std::function<void()> aboutShower_;

    UserEntryList entries_;
    UserEntryModel* model_ = nullptr;
    TimeValue lastRefreshTime_ = 0;
    QSize designedSize_;
    int listLeftMargin_ = 0;
    int listBottomMargin_ = 0;
    bool menuShown_ = false;

    CXColorStatic* titleStrip_ = nullptr;
    CHeaderButton* minimizeButton_ = nullptr;
    CHeaderButton* closeButton_ = nullptr;
    CXColorStatic* lastRefreshLabel_ = nullptr;
    QPushButton* refreshButton_ = nullptr;
    QPushButton* menuButton_ = nullptr;
    QPushButton* webButton_ = nullptr;
    QTableView* list_ = nullptr;
    QLabel* emptyNote_ = nullptr;
    QTimer* timer_ = nullptr;
};

}  // namespace kavus
