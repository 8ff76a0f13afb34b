#include "pictures/qt/TimelineDlg.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "panel/AppSettings.h"
#include "pictures/TimelinePicture.h"
#include "pictures/qt/DayPicker.h"
#include "pictures/qt/PictureFiles.h"
#include "pictures/qt/PicturePane.h"
#include "pictures/qt/WindowSize.h"
#include "platform/Clock.h"
#include "platform/Text1251.h"
#include "ui/ContextHelp.h"
#include "ui/QtPrompts.h"

namespace kavus {

namespace {

QDate LocalDateOf(TimeValue t) {
    LocalFields f;
    if (!ToLocalFields(t, f)) return QDate::currentDate();
    return QDate(f.year, f.month, f.day);
}

// Noon of the date: inside the day whatever its length.
TimeValue NoonOf(const QDate& date) {
    TimeValue t = 0;
    if (!FromLocalFields(LocalFields{date.year(), date.month(), date.day(), 12, 0, 0}, t)) return Now();
    return t;
}

}  // namespace

std::unique_ptr<SettingsStore> MakeTimelineSizeStore() { return MakeWindowSizeStore("Timeline"); }

CTimelineDlg::CTimelineDlg(EntriesSource entries, SettingsStore* sizeStore, QWidget* parent, TimeValue day)
    : QDialog(parent), entries_(std::move(entries)), sizeStore_(sizeStore) {
    SetHelpTopic(this, "pictures.html#timeline");
    setWindowTitle(FromCp1251("Хронология дня"_w));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setSizeGripEnabled(true);
    setMinimumSize(kMinWidth, kMinHeight);

    auto* column = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout();
    previous_ = new QPushButton(FromCp1251("< Предыдущий день"_w), this);
    previous_->setObjectName(QStringLiteral("previousDay"));
    date_ = new CDayPicker(this);
    date_->setObjectName(QStringLiteral("day"));
    next_ = new QPushButton(FromCp1251("Следующий день >"_w), this);
    next_->setObjectName(QStringLiteral("nextDay"));
    today_ = new QPushButton(FromCp1251("Сегодня"_w), this);
    today_->setObjectName(QStringLiteral("today"));
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("status"));
    for (QPushButton* b : {previous_, next_, today_}) b->setAutoDefault(false);
    bar->addWidget(previous_);
    bar->addWidget(date_);
    bar->addWidget(next_);
    bar->addWidget(today_);
    bar->addSpacing(12);
    bar->addWidget(status_, 1);
    column->addLayout(bar);

    pane_ = new CPicturePane(this);
    column->addWidget(pane_, 1);

    QPushButton* close = AddPictureButtonRow(this, column, pane_, [this] {
        return QStringLiteral("timeline-") + Date().toString(QStringLiteral("yyyy-MM-dd"));
    });
    close->setAutoDefault(false);

    connect(previous_, &QPushButton::clicked, this, [this] { SetDate(Date().addDays(-1)); });
    connect(next_, &QPushButton::clicked, this, [this] { SetDate(Date().addDays(1)); });
    connect(today_, &QPushButton::clicked, this, [this] { SetDate(LocalDateOf(Now())); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    RestoreSize();
    date_->setDate(LocalDateOf(day == 0 ? Now() : day));
    Reload();
    // Connected after the first reading, which the line above already did.
    connect(date_, &QDateEdit::dateChanged, this, [this] { Reload(); });
    pane_->SetLayoutFunction([this](double width) { return LayoutTimeline(timeline_, width); });
}

CTimelineDlg::~CTimelineDlg() = default;

void CTimelineDlg::SetDate(const QDate& date) {
    if (date.isValid()) date_->setDate(date);
}

void CTimelineDlg::SetDay(TimeValue t) { SetDate(LocalDateOf(t)); }

QDate CTimelineDlg::Date() const { return date_->date(); }

void CTimelineDlg::Reload() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    timeline_ = BuildDayTimeline(entries_ ? entries_() : UserEntryList{}, NoonOf(Date()), Now());
    QApplication::restoreOverrideCursor();
    QString status;
    if (timeline_.lanes.empty()) {
        status = FromCp1251("В списке нет протоколов"_w);
    } else if (!timeline_.HasData()) {
        status = FromCp1251("Нет данных за этот день"_w);
    } else {
        status = FromCp1251("Пользователей: "_w) + QString::number(timeline_.lanes.size());
    }
    status_->setText(status);
    pane_->Relayout();
}

void CTimelineDlg::OnPanelRefreshed() {
    if (timeline_.today || Date() == LocalDateOf(Now())) Reload();
}

void CTimelineDlg::RestoreSize() { RestoreWindowSize(*this, sizeStore_, QSize(960, 600)); }

void CTimelineDlg::SaveSize() { SaveWindowSize(*this, sizeStore_); }

void CTimelineDlg::done(int result) {
    SaveSize();
    QDialog::done(result);
}

}  // namespace kavus
