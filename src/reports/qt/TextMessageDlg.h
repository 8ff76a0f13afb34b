#pragma once

#include <QDialog>
#include <string>

class QPlainTextEdit;

namespace kavus {

// The one window for a long multi-line text under a caption of the caller's.
// Every way of closing it just closes it; nobody reads anything back.
class CTextMessageDlg final : public QDialog {
    Q_OBJECT
public:
    // Windows-1251 texts; CR LF pairs of messageText are line breaks.
    CTextMessageDlg(const std::string& caption, const std::string& messageText, QWidget* parent = nullptr);

    std::string caption;
    std::string messageText;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPlainTextEdit* edit_ = nullptr;
};

}  // namespace kavus
