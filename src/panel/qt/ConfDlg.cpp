#include "panel/qt/ConfDlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/Prompts.h"
#include "platform/Text1251.h"
#include "ui/ContextHelp.h"
#include "ui/DialogUnits.h"
#include "ui/QtPrompts.h"

namespace kavus {

namespace {

// The template, in dialog units.
constexpr int kDialogWidth = 330;
constexpr int kDialogHeight = 147;
constexpr int kEditLeft = 262;
constexpr int kEditWidth = 36;
constexpr int kUnitLeft = 302;
constexpr int kUnitWidth = 24;

QLabel* AddLabel(QWidget* parent, std::string_view text, QRect where) {
    auto* label = new QLabel(FromCp1251(text), parent);
    label->setGeometry(where);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLineEdit* AddEdit(QWidget* parent, QRect where, QLabel* label) {
    auto* edit = new QLineEdit(parent);
    edit->setGeometry(where);
    if (label != nullptr) {
        label->setBuddy(edit);
        edit->setAccessibleName(label->text());
    }
    return edit;
}

QCheckBox* AddCheck(QWidget* parent, std::string_view text, QRect where) {
    auto* check = new QCheckBox(FromCp1251(text), parent);
    check->setGeometry(where);
    check->setAccessibleName(check->text());
    return check;
}

QString IntegerText(std::int32_t value) { return QString::number(value); }

}  // namespace

CConfDlg::CConfDlg(Prompts& prompts, QWidget* parent) : QDialog(parent), prompts_(prompts) {
    SetHelpTopic(this, "panel.html#settings");
    setWindowTitle(FromCp1251("Настройки"_w));
    setFont(DialogFont());
    setFixedSize(DluSize(kDialogWidth, kDialogHeight));

    // Created in the order of the rows, which is also the tab order.
    QLabel* folderLabel = AddLabel(this, "Папка с протоколами:"_w, DluRect(7, 7, 150, 8));
    folderEdit_ = AddEdit(this, DluRect(7, 17, 296, 13), folderLabel);
    folderButton_ = new QPushButton(QStringLiteral("..."), this);
    folderButton_->setGeometry(DluRect(306, 17, 17, 13));
    folderButton_->setAccessibleName(FromCp1251("Выберите каталог"_w));
    folderButton_->setAutoDefault(false);

    refreshCheck_ = AddCheck(this, "Период обновления контрольной панели"_w, DluRect(7, 39, 252, 10));
    refreshEdit_ = AddEdit(this, DluRect(kEditLeft, 37, kEditWidth, 13), nullptr);
    refreshEdit_->setAccessibleName(refreshCheck_->text());
    AddLabel(this, "мин"_w, DluRect(kUnitLeft, 39, kUnitWidth, 8));

    silenceCheck_ = AddCheck(this, "Тайм-аут обнаружения выключения программы (по локальным часам)"_w,
                             DluRect(7, 57, 252, 10));
    silenceEdit_ = AddEdit(this, DluRect(kEditLeft, 55, kEditWidth, 13), nullptr);
    silenceEdit_->setAccessibleName(silenceCheck_->text());
    AddLabel(this, "мин"_w, DluRect(kUnitLeft, 57, kUnitWidth, 8));

    warningCheck_ =
        AddCheck(this, "Предупреждение в отчетах при непрерывной занятости более"_w, DluRect(7, 75, 252, 10));
    warningEdit_ = AddEdit(this, DluRect(kEditLeft, 73, kEditWidth, 13), nullptr);
    warningEdit_->setAccessibleName(warningCheck_->text());
    AddLabel(this, "час"_w, DluRect(kUnitLeft, 75, kUnitWidth, 8));

    QLabel* widthLabel = AddLabel(this, "Ширина окна:"_w, DluRect(7, 95, 60, 8));
    widthEdit_ = AddEdit(this, DluRect(70, 93, 40, 13), widthLabel);
    AddLabel(this, "пикселей"_w, DluRect(114, 95, 50, 8));

    QLabel* heightLabel = AddLabel(this, "Высота окна:"_w, DluRect(7, 112, 60, 8));
    heightEdit_ = AddEdit(this, DluRect(70, 110, 40, 13), heightLabel);
    AddLabel(this, "пикселей"_w, DluRect(114, 112, 50, 8));

    okButton_ = new QPushButton(QStringLiteral("OK"), this);
    okButton_->setGeometry(DluRect(219, 126, 50, 14));
    okButton_->setDefault(true);
    cancelButton_ = new QPushButton(FromCp1251("Отмена"_w), this);
    cancelButton_->setGeometry(DluRect(273, 126, 50, 14));
    cancelButton_->setAutoDefault(false);

    connect(refreshCheck_, &QCheckBox::clicked, this,
            [this] { OnCheckClicked(refreshCheck_, refreshEdit_); });
    connect(silenceCheck_, &QCheckBox::clicked, this,
            [this] { OnCheckClicked(silenceCheck_, silenceEdit_); });
    connect(warningCheck_, &QCheckBox::clicked, this,
            [this] { OnCheckClicked(warningCheck_, warningEdit_); });
    connect(folderButton_, &QPushButton::clicked, this, &CConfDlg::OnFolderButton);
    connect(okButton_, &QPushButton::clicked, this, &CConfDlg::OnOk);
    connect(cancelButton_, &QPushButton::clicked, this, &CConfDlg::reject);
}

void CConfDlg::Initialize(const SettingsDialogData& data) {
    data_ = data;
    PrepareSettingsDialogData(data_);
    ShowData();
    // As the dialog opens: a failure has shown its message and left the
    // focus on its field, which is all there is to do about it here.
    (void)ReadBack();
    refreshEdit_->setEnabled(refreshCheck_->isChecked());
    silenceEdit_->setEnabled(silenceCheck_->isChecked());
    warningEdit_->setEnabled(warningCheck_->isChecked());
}

void CConfDlg::ShowData() {
    folderEdit_->setText(FromCp1251(data_.folderText));
    folderEdit_->setCursorPosition(0);
    refreshCheck_->setChecked(data_.refreshChecked);
    refreshEdit_->setText(IntegerText(data_.refreshPeriod));
    silenceCheck_->setChecked(data_.silenceChecked);
    silenceEdit_->setText(IntegerText(data_.silenceTimeout));
    warningCheck_->setChecked(data_.warningChecked);
    warningEdit_->setText(IntegerText(data_.warningThreshold));
    widthEdit_->setText(IntegerText(data_.width));
    heightEdit_->setText(IntegerText(data_.height));
}

QLineEdit* CConfDlg::EditOf(SettingsField field) const {
    switch (field) {
        case SettingsField::RefreshPeriod:
            return refreshEdit_;
        case SettingsField::SilenceTimeout:
            return silenceEdit_;
        case SettingsField::Height:
            return heightEdit_;
        case SettingsField::Width:
            return widthEdit_;
        case SettingsField::WarningThreshold:
            return warningEdit_;
        case SettingsField::None:
            break;
    }
    return nullptr;
}

bool CConfDlg::ReadBack() {
    SettingsFieldTexts texts;
    texts.folderText = ToCp1251(folderEdit_->text());
    texts.refreshChecked = refreshCheck_->isChecked();
    texts.refreshPeriod = ToCp1251(refreshEdit_->text());
    texts.silenceChecked = silenceCheck_->isChecked();
    texts.silenceTimeout = ToCp1251(silenceEdit_->text());
    texts.height = ToCp1251(heightEdit_->text());
    texts.width = ToCp1251(widthEdit_->text());
    texts.warningChecked = warningCheck_->isChecked();
    texts.warningThreshold = ToCp1251(warningEdit_->text());

    SettingsField failed = SettingsField::None;
    std::string message;
    if (ReadBackSettings(texts, data_, failed, message)) return true;

    prompts_.ShowMessage(message, MessageIcon::Warning, MessageButtons::Ok);
    QWidget* focus = EditOf(failed);
    // A switched-off field cannot take the focus; its check box leads to it.
    if (focus != nullptr && !focus->isEnabled()) {
        if (focus == refreshEdit_) focus = refreshCheck_;
        if (focus == silenceEdit_) focus = silenceCheck_;
        if (focus == warningEdit_) focus = warningCheck_;
    }
    if (focus != nullptr) {
        focus->setFocus(Qt::OtherFocusReason);
        if (auto* edit = qobject_cast<QLineEdit*>(focus)) edit->selectAll();
    }
    return false;
}

void CConfDlg::OnCheckClicked(QCheckBox* check, QLineEdit* edit) {
    // Enabled after what the box shows, even when the reading stopped early
    // (its message has been shown).
    (void)ReadBack();
    edit->setEnabled(check->isChecked());
}

void CConfDlg::OnFolderButton() {
    // A failed reading would leave later fields unread; showing the data
    // again would then throw away what was typed there.
    if (!ReadBack()) return;
    std::string folder = data_.folderText;
    // Leaving the chooser without a folder keeps the folder text as it was.
    if (prompts_.ChooseFolder(std::string("Выберите каталог"_w), folder)) data_.folderText = folder;
    ShowData();
}

void CConfDlg::OnOk() {
    if (ReadBack()) accept();
}

}  // namespace kavus
