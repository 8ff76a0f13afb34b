#include "reports/qt/TemplateLayout.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "platform/Text1251.h"
#include "ui/DialogUnits.h"
#include "ui/QtPrompts.h"

namespace kavus {

void SetUpTemplateDialog(QDialog& dialog, int widthDlu, int heightDlu) {
    dialog.setFont(DialogFont());
    dialog.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    dialog.setFixedSize(DluSize(widthDlu, heightDlu));
}

QLabel* AddTemplateLabel(QWidget* parent, std::string_view text, int x, int y, int w, int h) {
    auto* label = new QLabel(FromCp1251(text), parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(DluRect(x, y, w, h));
    return label;
}

QGroupBox* AddTemplateGroupBox(QWidget* parent, std::string_view text, int x, int y, int w, int h) {
    // A frame only: the controls inside it are the dialog's own children, as
    // in the template, so they keep the dialog's coordinates.
    auto* box = new QGroupBox(FromCp1251(text), parent);
    box->setGeometry(DluRect(x, y, w, h));
    box->setFocusPolicy(Qt::NoFocus);
    return box;
}

QPushButton* AddTemplateButton(QWidget* parent, std::string_view text, int x, int y, int w, int h) {
    auto* button = new QPushButton(FromCp1251(text), parent);
    button->setGeometry(DluRect(x, y, w, h));
    return button;
}

void PlaceTemplateCombo(QComboBox& combo, int x, int y, int w, int droppedHeight) {
    const QRect r = DluRect(x, y, w, 12);
    combo.setGeometry(r.x(), r.y(), r.width(), combo.sizeHint().height());
    // The dropped list shows as many lines of about 8 units as fit below the box.
    const int lines = (droppedHeight - 12) / 8;
    combo.setMaxVisibleItems(lines > 1 ? lines : 1);
}

}  // namespace kavus

namespace kavus {

QCheckBox* AddChartCheckBox(QWidget* parent, int x, int y, int w) {
    // An addition to the templates: it takes the free room between the two
    // buttons, so nothing of the dialog moves or grows.
    auto* check = new QCheckBox(FromCp1251("Показать диаграмму"_w), parent);
    check->setObjectName(QStringLiteral("chartCheck"));
    check->setGeometry(DluRect(x, y, w, 14));
    check->setChecked(false);
    return check;
}

}  // namespace kavus
