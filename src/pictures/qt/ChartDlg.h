#pragma once

#include <QDialog>
#include <string>
#include <string_view>

#include "pictures/qt/PicturePane.h"
#include "reports/ReportRun.h"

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

// The chart window for a report's text; false (and no window) when the text
// is not one this program wrote.
bool ShowStatisticsChart(std::string_view reportText, QWidget* parent = nullptr);
bool ShowConsolidatedChart(std::string_view reportText, const ConsolidatedParams& params,
                           QWidget* parent = nullptr);

}  // namespace kavus
