#include "reports/qt/GatherProgressDlg.h"

#include <QGuiApplication>
#include <QProgressBar>
#include <limits>

#include "platform/Text1251.h"
#include "ui/DialogUnits.h"
#include "ui/QtPrompts.h"

namespace kavus {

CGatherProgressDlg::CGatherProgressDlg(int minimumDurationMs, QWidget* parent) : QProgressDialog(parent) {
    setFont(DialogFont());
    setWindowTitle(QGuiApplication::applicationDisplayName());
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setWindowModality(Qt::ApplicationModal);
    auto* bar = new QProgressBar(this);
    bar->setFormat(FromCp1251("%v из %m"_w));
    setBar(bar);
    setLabelText(FromCp1251("Чтение протоколов..."_w));
    setCancelButtonText(FromCp1251("Отмена"_w));
    // The window stays up until the run takes it down: reaching the last
    // protocol is not the end of gathering.
    setAutoClose(false);
    setAutoReset(false);
    setMinimumDuration(minimumDurationMs);
    setMinimumWidth(DluX(200));
    setRange(0, 1);
    // Starts the clock of the minimum duration.
    setValue(0);
}

void CGatherProgressDlg::ShowProgress(std::size_t done, std::size_t total) {
    constexpr std::size_t kMax = static_cast<std::size_t>(std::numeric_limits<int>::max());
    const int t = static_cast<int>(total < kMax ? total : kMax);
    const int d = static_cast<int>(done < kMax ? done : kMax);
    if (t > 0 && maximum() != t) setMaximum(t);
    if (d != value() && d <= maximum()) setValue(d);
}

void CGatherProgressDlg::reject() { emit canceled(); }

}  // namespace kavus
