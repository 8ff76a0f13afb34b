#include "reports/qt/TextMessageDlg.h"

#include "ui/QtPrompts.h"

namespace kavus {

CTextMessageDlg::CTextMessageDlg(const std::string&, const std::string&, QWidget* parent) : QDialog(parent) {}

void QtPrompts::ShowText(const std::string& caption, const std::string& text) {
    CTextMessageDlg dlg(caption, text, owner_);
    dlg.exec();
}

}  // namespace kavus
