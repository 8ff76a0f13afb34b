#pragma once

#include <QDialog>

namespace kavus {

// The About box: picture, name and version, OK.
class CAboutDlg final : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace kavus
