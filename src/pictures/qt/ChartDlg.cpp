#include "pictures/qt/ChartDlg.h"

#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "pictures/ReportCharts.h"
#include "pictures/qt/PictureFiles.h"
#include "pictures/qt/WindowSize.h"
#include "platform/Text1251.h"
#include "ui/ContextHelp.h"
#include "ui/QtPrompts.h"

namespace kavus {

CChartDlg::CChartDlg(const QString& caption, CPicturePane::LayoutFunction layout, QWidget* parent,
                     SettingsStore* sizeStore)
    : QDialog(parent), sizeStore_(sizeStore) {
    SetHelpTopic(this, "pictures.html#charts");
    setWindowTitle(caption);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setSizeGripEnabled(true);
    setMinimumSize(480, 300);
    auto* column = new QVBoxLayout(this);
    pane_ = new CPicturePane(this);
    column->addWidget(pane_, 1);
    QPushButton* close = AddPictureButtonRow(this, column, pane_, [] { return QStringLiteral("chart"); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    RestoreWindowSize(*this, sizeStore_, QSize(900, 560));
    pane_->SetLayoutFunction(std::move(layout));
}

void CChartDlg::done(int result) {
    SaveWindowSize(*this, sizeStore_);
    QDialog::done(result);
}

void ShowStatisticsChart(const StatisticsChart& chart, QWidget* parent) {
    const std::unique_ptr<SettingsStore> sizes = MakeWindowSizeStore("Chart");
    CChartDlg dlg(
        FromCp1251("Диаграмма: статистика использования времени"_w),
        [chart](double width) { return LayoutStatisticsChart(chart, width); }, parent, sizes.get());
    dlg.exec();
}

void ShowConsolidatedChart(const ConsolidatedChart& chart, QWidget* parent) {
    const std::unique_ptr<SettingsStore> sizes = MakeWindowSizeStore("Chart");
    CChartDlg dlg(
        FromCp1251("Диаграмма: консолидированный отчет"_w),
        [chart](double width) { return LayoutConsolidatedChart(chart, width); }, parent, sizes.get());
    dlg.exec();
}

}  // namespace kavus
