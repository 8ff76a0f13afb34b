#pragma once

#include <string>

#include <QDialog>

namespace kavus {

// The one window for a long multi-line text under a caption of the caller's.
class CTextMessageDlg final : public QDialog {
    Q_OBJECT
public:
    CTextMessageDlg(const std::string& caption, const std::string& messageText, QWidget* parent = nullptr);
};

}  // namespace kavus
