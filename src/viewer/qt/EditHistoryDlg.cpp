#include "viewer/qt/EditHistoryDlg.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/Clock.h"
#include "platform/Prompts.h"
#include "platform/Text1251.h"
#include "ui/ContextHelp.h"
#include "ui/QtPrompts.h"

namespace kavus {

CEditHistoryDlg::CEditHistoryDlg(const EditHistory& history, std::string protocolPath, Prompts& prompts,
                                 QWidget* parent)
    : QDialog(parent), history_(history), protocolPath_(std::move(protocolPath)), prompts_(prompts) {
    SetHelpTopic(this, "viewer.html#history");
    setWindowTitle(FromCp1251("История правок"_w));
    resize(720, 420);
    auto* column = new QVBoxLayout(this);
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("history"));
    list_->setAccessibleName(windowTitle());
    column->addWidget(list_);
    auto* row = new QHBoxLayout();
    openButton_ = new QPushButton(FromCp1251("&Открыть копию"_w), this);
    restoreButton_ = new QPushButton(FromCp1251("&Восстановить копию"_w), this);
    auto* close = new QPushButton(FromCp1251("&Закрыть"_w), this);
    for (QPushButton* b : {openButton_, restoreButton_, close}) b->setAutoDefault(false);
    row->addWidget(openButton_);
    row->addWidget(restoreButton_);
    row->addStretch();
    row->addWidget(close);
    column->addLayout(row);
    connect(openButton_, &QPushButton::clicked, this, &CEditHistoryDlg::OnOpenBackup);
    connect(restoreButton_, &QPushButton::clicked, this, &CEditHistoryDlg::OnRestore);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    Fill();
}

void CEditHistoryDlg::Fill() {
    list_->clear();
    if (!history_.ReadLog(protocolPath_, entries_)) {
        entries_.clear();
        std::string text;
        text += "Не удалось прочитать журнал правок "_w;
        text += PathToCp1251(history_.LogPath());
        list_->addItem(FromCp1251(text));
    }
    // The newest edit first: the one a supervisor most likely wants back.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        QString text = FromCp1251(FormatEditLogForPerson({*it})).trimmed();
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        auto* item = new QListWidgetItem(text, list_);
        item->setData(Qt::UserRole, static_cast<int>(std::distance(it, entries_.rend()) - 1));
    }
    if (entries_.empty() && list_->count() == 0) list_->addItem(FromCp1251("Правок этого протокола нет"_w));
    if (list_->count() > 0) list_->setCurrentRow(0);
    const bool any = !entries_.empty();
    openButton_->setEnabled(any);
    restoreButton_->setEnabled(any);
}

const EditLogEntry* CEditHistoryDlg::Chosen() const {
    const QListWidgetItem* item = list_->currentItem();
    if (item == nullptr || !item->data(Qt::UserRole).isValid()) return nullptr;
    const int index = item->data(Qt::UserRole).toInt();
    if (index < 0 || static_cast<std::size_t>(index) >= entries_.size()) return nullptr;
    const EditLogEntry* entry = &entries_[static_cast<std::size_t>(index)];
    return entry->corrupt ? nullptr : entry;
}

void CEditHistoryDlg::OnOpenBackup() {
    const EditLogEntry* entry = Chosen();
    if (entry == nullptr) return;
    std::string bytes, message;
    if (!history_.ReadBackup(*entry, bytes, message)) {
        prompts_.ShowMessage(message, MessageIcon::Error, MessageButtons::Ok);
        return;
    }
    prompts_.ShowText(PathToCp1251(history_.BackupPath(*entry)), bytes);
}

void CEditHistoryDlg::OnRestore() {
    const EditLogEntry* entry = Chosen();
    if (entry == nullptr) return;
    std::string question;
    question +=
        "Восстановить протокол из резервной копии? Записи, добавленные клиентом после правки, "
        "останутся после восстановленных."_w;
    if (prompts_.ShowMessage(question, MessageIcon::Question, MessageButtons::YesNo) != MessageAnswer::Yes)
        return;
    std::string message;
    if (!history_.Restore(*entry, Now(), message)) {
        prompts_.ShowMessage(message, MessageIcon::Error, MessageButtons::Ok);
        Fill();
        return;
    }
    restored_ = true;
    Fill();
}

}  // namespace kavus
