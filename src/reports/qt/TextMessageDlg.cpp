#include "reports/qt/TextMessageDlg.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>

#include "platform/Text1251.h"
#include "reports/qt/TemplateLayout.h"
#include "ui/DialogUnits.h"
#include "ui/QtPrompts.h"

namespace kavus {

CTextMessageDlg::CTextMessageDlg(const std::string& caption, const std::string& messageText, QWidget* parent)
    : QDialog(parent), caption(caption), messageText(messageText) {
    SetUpTemplateDialog(*this, 532, 250);

    edit_ = new QPlainTextEdit(this);
    edit_->setObjectName(QStringLiteral("edit1015"));
    edit_->setGeometry(DluRect(6, 6, 522, 216));
    edit_->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab leaves the text for the buttons, and Enter presses the default one,
    // as in any dialog; the text itself stays editable.
    edit_->setTabChangesFocus(true);
    edit_->installEventFilter(this);

    QPushButton* ok = AddTemplateButton(this, "OK"_w, 6, 228, 50, 14);
    ok->setObjectName(QStringLiteral("button1"));
    ok->setDefault(true);
    QPushButton* cancel = AddTemplateButton(this, "Отмена"_w, 480, 228, 50, 14);
    cancel->setObjectName(QStringLiteral("button2"));
    connect(ok, &QPushButton::clicked, this, &CTextMessageDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CTextMessageDlg::reject);

    QString text = FromCp1251(messageText);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    edit_->setPlainText(text);
    setWindowTitle(FromCp1251(caption));
}

bool CTextMessageDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void QtPrompts::ShowText(const std::string& caption, const std::string& text) {
    CTextMessageDlg dlg(caption, text, owner_);
    dlg.exec();
}

}  // namespace kavus
