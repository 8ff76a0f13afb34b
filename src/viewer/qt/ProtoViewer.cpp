#include "viewer/qt/ProtoViewer.h"

#include <QFile>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QStandardPaths>
#include <QTreeView>

#include "platform/Clock.h"
#include "platform/Text1251.h"
#include "ui/ContextHelp.h"
#include "ui/DialogUnits.h"
#include "ui/QtPrompts.h"
#include "viewer/models/ProtoRecordModel.h"
#include "viewer/qt/EditHistoryDlg.h"
#include "viewer/qt/ProtoDlg.h"
#include "viewer/qt/ProtoListView.h"

namespace kavus {

CProtoViewer::CProtoViewer(std::string userName, std::string protocolPath, Prompts& prompts, QWidget* parent)
    : QDialog(parent),
      userName_(std::move(userName)),
      protocolPath_(std::move(protocolPath)),
      prompts_(prompts) {
    SetHelpTopic(this, "viewer.html");
    setFont(DialogFont());
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(DluSize(454, 244));

    list_ = new QTreeView(this);
    list_->setObjectName(QStringLiteral("list1001"));
    list_->setGeometry(DluRect(6, 6, 444, 216));
    SetUpProtoList(*list_);
    // The list gets its model when the window opens, once the records are in.
    model_ = new ProtoRecordModel(records_, this);

    editButton_ = new QPushButton(ProtoRecordModel::Text("Редактировать"_w), this);
    editButton_->setObjectName(QStringLiteral("button3"));
    editButton_->setGeometry(DluRect(390, 222, 60, 12));
    closeButton_ = new QPushButton(ProtoRecordModel::Text("Закрыть"_w), this);
    closeButton_->setObjectName(QStringLiteral("button2"));
    closeButton_->setGeometry(DluRect(201, 228, 50, 14));
    // An addition beside "Закрыть", in the room the template leaves free.
    timelineButton_ = new QPushButton(ProtoRecordModel::Text("Хронология дня"_w), this);
    timelineButton_->setObjectName(QStringLiteral("timelineButton"));
    timelineButton_->setGeometry(DluRect(257, 228, 70, 14));
    timelineButton_->setAutoDefault(false);
    timelineButton_->hide();
    // Another addition, at the free left end of the same row.
    historyButton_ = new QPushButton(ProtoRecordModel::Text("История правок"_w), this);
    historyButton_->setObjectName(QStringLiteral("historyButton"));
    historyButton_->setGeometry(DluRect(6, 228, 70, 14));
    historyButton_->setAutoDefault(false);
    historyFolder_ = QStringToNativePath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    // The dialog would otherwise make the first button the default one, and
    // Enter in the list would start an edit instead of closing the window.
    editButton_->setAutoDefault(false);
    closeButton_->setAutoDefault(false);
    setTabOrder(list_, editButton_);
    setTabOrder(editButton_, closeButton_);
    setTabOrder(closeButton_, timelineButton_);
    setTabOrder(timelineButton_, historyButton_);

    connect(editButton_, &QPushButton::clicked, this, &CProtoViewer::OnEditProtocol);
    connect(closeButton_, &QPushButton::clicked, this, &QDialog::reject);
    connect(timelineButton_, &QPushButton::clicked, this, &CProtoViewer::OnTimeline);
    connect(historyButton_, &QPushButton::clicked, this, &CProtoViewer::OnHistory);

    editorRunner_ = [this](ProtoEditor& editor) { return RunEditorWindow(editor); };
}

CProtoViewer::~CProtoViewer() = default;

void CProtoViewer::AddRecord(const ProtoRecord& record) {
    if (initialised_) return;  // the rows are fixed once the window is open
    records_.push_back(record);
}

void CProtoViewer::SetRecords(std::vector<ProtoRecord> records) {
    if (initialised_) return;
    records_ = std::move(records);
}

void CProtoViewer::showEvent(QShowEvent* event) {
    const bool first = !initialised_;
    if (first) InitDialog();
    QDialog::showEvent(event);
    // Once shown, the list lays itself out again (scroll bars come and go);
    // the last row must still be in view afterwards.
    if (first) QMetaObject::invokeMethod(list_, &QTreeView::scrollToBottom, Qt::QueuedConnection);
}

void CProtoViewer::InitDialog() {
    initialised_ = true;
    setWindowTitle(ProtoRecordModel::Text(ViewerCaption(userName_)));
    list_->setModel(model_);
    // The width is the list's client width without a vertical scroll bar, as
    // when the columns are inserted before the first row.
    SetEqualColumnWidths(*list_);
    list_->clearSelection();
    list_->scrollToBottom();
    list_->setFocus();
}

void CProtoViewer::keyPressEvent(QKeyEvent* event) {
    // Enter closes the viewer, unless a button has the focus and so takes the
    // key itself.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier)) {
        if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->isEnabled()) {
            button->click();
            return;
        }
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool CProtoViewer::RunEditorWindow(ProtoEditor& editor) {
    CProtoDlg dialog(editor, prompts_, this);
    return dialog.exec() == QDialog::Accepted;
}

void CProtoViewer::SetTimelineOpener(TimelineOpener opener) {
    timelineOpener_ = std::move(opener);
    timelineButton_->setVisible(static_cast<bool>(timelineOpener_));
}

void CProtoViewer::OnTimeline() {
    if (!timelineOpener_) return;
    TimeValue day = Now();
    const QModelIndexList selected =
        list_->selectionModel() ? list_->selectionModel()->selectedRows() : QModelIndexList();
    if (!selected.isEmpty()) {
        const auto row = static_cast<std::size_t>(selected.front().row());
        if (row < records_.size()) day = records_[row].time;
    }
    timelineOpener_(this, day);
}

void CProtoViewer::OnHistory() {
    const EditHistory history(historyFolder_);
    CEditHistoryDlg dialog(history, protocolPath_, prompts_, this);
    dialog.exec();
    // The rows shown are no longer the protocol's: the panel reads it anew.
    if (dialog.Restored()) accept();
}

void CProtoViewer::OnEditProtocol() {
    if (historyFolder_.empty()) {
        prompts_.ShowMessage(
            std::string("Правка невозможна: не найдена папка данных программы для резервных копий"_w),
            MessageIcon::Error, MessageButtons::Ok);
        return;
    }
    const EditHistory history(historyFolder_);
    lastOutcome_ = EditProtocol(protocolPath_, userName_, prompts_, editorRunner_, &history);
    if (lastOutcome_ == EditOutcome::Saved) accept();
}

}  // namespace kavus
