#pragma once

#include <QDialog>

#include "pictures/qt/PicturePane.h"

namespace kavus {

// A chart of a written report, laid out anew when the window is resized.
class CChartDlg final : public QDialog {
    Q_OBJECT
public:
    CChartDlg(const QString& caption, CPicturePane::LayoutFunction layout, QWidget* parent = nullptr);

    CPicturePane* Pane() const { return pane_; }

private:
    CPicturePane* pane_ = nullptr;
};

struct StatisticsChart;
struct ConsolidatedChart;

// The chart window of a written report, until it is closed.
void ShowStatisticsChart(const StatisticsChart& chart, QWidget* parent = nullptr);
void ShowConsolidatedChart(const ConsolidatedChart& chart, QWidget* parent = nullptr);

}  // namespace kavus
