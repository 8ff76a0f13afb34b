#pragma once

#include <QDialog>

#include "pictures/qt/PicturePane.h"

namespace kavus {

class SettingsStore;

// A chart of a written report, laid out anew when the window is resized.
// sizeStore may be null: the size is then not remembered.
class CChartDlg final : public QDialog {
    Q_OBJECT
public:
    CChartDlg(const QString& caption, CPicturePane::LayoutFunction layout, QWidget* parent = nullptr,
              SettingsStore* sizeStore = nullptr);

    CPicturePane* Pane() const { return pane_; }

protected:
    void done(int result) override;

private:
    CPicturePane* pane_ = nullptr;
    SettingsStore* sizeStore_ = nullptr;
};

struct StatisticsChart;
struct ConsolidatedChart;

// The chart window of a written report, until it is closed.
void ShowStatisticsChart(const StatisticsChart& chart, QWidget* parent = nullptr);
void ShowConsolidatedChart(const ConsolidatedChart& chart, QWidget* parent = nullptr);

}  // namespace kavus
