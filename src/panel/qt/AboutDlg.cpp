#include "panel/qt/AboutDlg.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "platform/Text1251.h"
#include "ui/ContextHelp.h"
#include "ui/DialogUnits.h"
#include "ui/QtPrompts.h"

namespace kavus {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    SetHelpTopic(this, "index.html");
    setWindowTitle(FromCp1251("О программе Zelkor-Ostrel v4.0.0"_w));
    setFont(DialogFont());
    setFixedSize(DluSize(230, 58));

    // A picture keeps its own pixel size, as a bitmap in a template does.
    auto* picture = new QLabel(this);
    const QPixmap image(QStringLiteral(":/kavus/about.png"));
    picture->setPixmap(image);
    picture->setGeometry(QRect(DluRect(7, 7, 0, 0).topLeft(), image.size()));
    picture->setAccessibleName(QStringLiteral("Zelkor - Ostrel"));

    auto* line = new QLabel(QStringLiteral("Zelkor - Ostrel v4.0.0"), this);
    line->setGeometry(DluRect(52, 12, 115, 8));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setGeometry(DluRect(173, 7, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CAboutDlg::accept);
}

}  // namespace kavus
