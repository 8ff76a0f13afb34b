#include "viewer/qt/ProtoDlg.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QTreeView>

#include "platform/Clock.h"
#include "platform/Text1251.h"
#include "ui/ContextHelp.h"
#include "ui/DialogUnits.h"
#include "ui/QtPrompts.h"
#include "viewer/ProtocolViewing.h"
#include "viewer/models/ProtoRecordModel.h"
#include "viewer/qt/ProtoDatePicker.h"
#include "viewer/qt/ProtoListView.h"

namespace kavus {

namespace {

QPushButton* AddButton(QWidget* parent, std::string_view text, const char* name, int x, int y, int w, int h) {
    auto* button = new QPushButton(ProtoRecordModel::Text(text), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(DluRect(x, y, w, h));
    return button;
}

QLabel* AddLabel(QWidget* parent, std::string_view text, int x, int y, int w, int h) {
    auto* label = new QLabel(ProtoRecordModel::Text(text), parent);
    label->setGeometry(DluRect(x, y, w, h));
    return label;
}

}  // namespace

CProtoDlg::CProtoDlg(ProtoEditor& editor, Prompts& prompts, QWidget* parent)
    : QDialog(parent), editor_(editor), prompts_(prompts) {
    SetHelpTopic(this, "viewer.html#edit");
    setFont(DialogFont());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(DluSize(430, 258));

    list_ = new QTreeView(this);
    list_->setObjectName(QStringLiteral("list1001"));
    list_->setGeometry(DluRect(6, 6, 420, 210));
    SetUpProtoList(*list_);
    // The list gets its model when the window opens; from then on every change
    // of the editor's records reaches the list through the model.
    model_ = new ProtoRecordModel(editor_.GetRecords(), this);

    datePicker_ = new CProtoDatePicker(this);
    datePicker_->setObjectName(QStringLiteral("picker1003"));
    datePicker_->setGeometry(DluRect(6, 222, 90, 12));
    hourEdit_ = new QLineEdit(this);
    hourEdit_->setObjectName(QStringLiteral("edit1035"));
    hourEdit_->setGeometry(DluRect(102, 222, 48, 12));
    AddLabel(this, "час."_w, 156, 224, 18, 8);
    minuteEdit_ = new QLineEdit(this);
    minuteEdit_->setObjectName(QStringLiteral("edit1036"));
    minuteEdit_->setGeometry(DluRect(174, 222, 48, 12));
    AddLabel(this, "мин."_w, 228, 224, 15, 8);

    okButton_ = AddButton(this, "OK"_w, "button1", 6, 240, 50, 14);
    okButton_->setDefault(true);
    changeButton_ = AddButton(this, "Изменить"_w, "button1028", 140, 240, 72, 12);
    deleteButton_ = AddButton(this, "Удалить"_w, "button1014", 218, 240, 72, 12);
    cancelButton_ = AddButton(this, "Отмена"_w, "button1086", 378, 240, 50, 14);

    setTabOrder(list_, datePicker_);
    setTabOrder(datePicker_, hourEdit_);
    setTabOrder(hourEdit_, minuteEdit_);
    setTabOrder(minuteEdit_, okButton_);
    setTabOrder(okButton_, changeButton_);
    setTabOrder(changeButton_, deleteButton_);
    setTabOrder(deleteButton_, cancelButton_);

    connect(okButton_, &QPushButton::clicked, this, &QDialog::accept);
    connect(changeButton_, &QPushButton::clicked, this, &CProtoDlg::OnChangeTime);
    connect(deleteButton_, &QPushButton::clicked, this, &CProtoDlg::OnDeleteRecords);
    connect(cancelButton_, &QPushButton::clicked, this, &CProtoDlg::OnCancelButton);
    // The key that removes a selected row everywhere else: in the list it
    // does what "Удалить" does, and nothing while that button is disabled.
    auto* deleteKey = new QShortcut(QKeySequence::Delete, list_, nullptr, nullptr, Qt::WidgetShortcut);
    connect(deleteKey, &QShortcut::activated, this, [this] {
        if (deleteButton_->isEnabled()) OnDeleteRecords();
    });

    // Like a freshly created picker: today, at the current time of day.
    datePicker_->SetValue(Now());
    changeButton_->setEnabled(false);
    deleteButton_->setEnabled(false);
}

CProtoDlg::~CProtoDlg() { editor_.SetObserver(nullptr); }

void CProtoDlg::showEvent(QShowEvent* event) {
    const bool first = !initialised_;
    if (first) InitDialog();
    QDialog::showEvent(event);
    // Once shown, the list lays itself out again (scroll bars come and go);
    // the last row must still be in view afterwards.
    if (first) QMetaObject::invokeMethod(list_, &QTreeView::scrollToBottom, Qt::QueuedConnection);
}

void CProtoDlg::InitDialog() {
    initialised_ = true;
    setWindowTitle(ProtoRecordModel::Text(EditorCaption(editor_.GetUserName())));
    list_->setModel(model_);
    editor_.SetObserver(model_);
    SetEqualColumnWidths(*list_);
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CProtoDlg::UpdateControls);
    list_->clearSelection();
    UpdateControls();
    list_->scrollToBottom();
    list_->setFocus();
}

int CProtoDlg::GetSingleSelection() const {
    if (!list_->selectionModel()) return -1;
    const QModelIndexList rows = list_->selectionModel()->selectedRows();
    return rows.size() == 1 ? rows.front().row() : -1;
}

void CProtoDlg::UpdateControls() {
    if (updatesHeld_) return;
    const QModelIndexList rows =
        list_->selectionModel() ? list_->selectionModel()->selectedRows() : QModelIndexList();
    const qsizetype selected = rows.size();
    changeButton_->setEnabled(selected == 1);
    deleteButton_->setEnabled(selected >= 1);
    if (selected != 1) return;
    const int row = rows.front().row();
    if (row < 0 || static_cast<std::size_t>(row) >= editor_.GetRecordCount()) return;
    const TimeValue time = editor_.GetRecords()[static_cast<std::size_t>(row)].time;
    LocalFields fields;
    if (!ToLocalFields(time, fields)) return;
    datePicker_->SetValue(time);
    hourEdit_->setText(QString::number(fields.hour));
    minuteEdit_->setText(QString::number(fields.minute));
}

void CProtoDlg::SelectRow(int row) {
    const QModelIndex index = model_->index(row, 0);
    list_->selectionModel()->setCurrentIndex(index,
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    UpdateControls();
}

void CProtoDlg::OnChangeTime() {
    const int row = GetSingleSelection();
    if (row < 0) return;
    const auto index = static_cast<std::size_t>(row);
    const ProtoRecord oldRecord = editor_.TakeRecord(index);
    std::string message;
    const long placed =
        editor_.ApplyTimeChange(oldRecord, datePicker_->GetValue(), ToCp1251(hourEdit_->text()),
                                ToCp1251(minuteEdit_->text()), Now(), message);
    if (placed < 0) {
        prompts_.ShowMessage(message, MessageIcon::Error, MessageButtons::Ok);
        // The record goes back where it was, selected again, and the edits
        // show its own time again; what was typed is lost.
        editor_.PutBack(index, oldRecord);
        SelectRow(row);
        return;
    }
    SelectRow(static_cast<int>(placed));
}

void CProtoDlg::OnDeleteRecords() {
    const QModelIndexList rows = list_->selectionModel()->selectedRows();
    if (rows.isEmpty()) return;
    std::vector<std::size_t> indices;
    indices.reserve(static_cast<std::size_t>(rows.size()));
    for (const QModelIndex& index : rows) indices.push_back(static_cast<std::size_t>(index.row()));
    // The selection shrinks with every removed run; the buttons follow once,
    // at the end.
    updatesHeld_ = true;
    editor_.DeleteRecords(std::move(indices));
    list_->clearSelection();
    updatesHeld_ = false;
    UpdateControls();
    // The pressed button is now disabled, and the focus would move on to
    // "Отмена", where Enter asks to drop the edits; the list is where the
    // next row is chosen, and Enter there is OK, as before.
    list_->setFocus(Qt::OtherFocusReason);
}

void CProtoDlg::OnCancelButton() { QDialog::reject(); }

void CProtoDlg::reject() {
    if (!editor_.IsModified()) {
        QDialog::reject();
        return;
    }
    switch (prompts_.ShowMessage(std::string(SaveChangesQuestion()), MessageIcon::None,
                                 MessageButtons::YesNoCancel)) {
        case MessageAnswer::Yes:
            accept();
            break;
        case MessageAnswer::No:
            QDialog::reject();
            break;
        default:
            break;  // stay open
    }
}

}  // namespace kavus
