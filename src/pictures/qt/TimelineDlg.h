#pragma once

#include <QDate>
#include <QDialog>
#include <functional>
#include <memory>

#include "panel/AppSettings.h"
#include "panel/UserEntryList.h"
#include "pictures/DayTimeline.h"

class QDateEdit;
class QLabel;
class QPushButton;

namespace kavus {

class CPicturePane;

// "Хронология дня": one lane per protocol of the list it is given, over the
// hours of the chosen day. It reads the protocols again when the day changes
// and, while it shows today, whenever the panel has refreshed.
class CTimelineDlg final : public QDialog {
    Q_OBJECT
public:
    using EntriesSource = std::function<UserEntryList()>;

    // sizeStore may be null: the size is then not remembered. The window
    // opens on the day that holds `day`, today when it is 0.
    CTimelineDlg(EntriesSource entries, SettingsStore* sizeStore, QWidget* parent = nullptr,
                 TimeValue day = 0);
    ~CTimelineDlg() override;

    void SetDate(const QDate& date);
    // The local day that holds t.
    void SetDay(TimeValue t);
    QDate Date() const;
    // Reads the protocols for the shown day again.
    void Reload();
    // After a refresh of the panel: today is read again, another day stays.
    void OnPanelRefreshed();

    const DayTimeline& Timeline() const { return timeline_; }
    CPicturePane* Pane() const { return pane_; }
    QDateEdit* DatePicker() const { return date_; }
    QPushButton* PreviousButton() const { return previous_; }
    QPushButton* NextButton() const { return next_; }
    QLabel* StatusLabel() const { return status_; }

    static constexpr int kMinWidth = 640;
    static constexpr int kMinHeight = 360;

protected:
    void done(int result) override;

private:
    void RestoreSize();
    void SaveSize();

    EntriesSource entries_;
    SettingsStore* sizeStore_;
    DayTimeline timeline_;
    CPicturePane* pane_ = nullptr;
    QDateEdit* date_ = nullptr;
    QPushButton* previous_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* today_ = nullptr;
    QLabel* status_ = nullptr;
};

// The window's size in the section "Timeline" of the application's settings,
// beside the panel's own section.
std::unique_ptr<SettingsStore> MakeTimelineSizeStore();

}  // namespace kavus
