#pragma once

// Placing the controls of our fixed dialog templates: each control sits where
// the template puts it, in dialog units of the dialog font.

#include <string_view>

class QDialog;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QWidget;

namespace kavus {

// Font, fixed size in dialog units, and a frame with only the close box.
void SetUpTemplateDialog(QDialog& dialog, int widthDlu, int heightDlu);

// Windows-1251 texts; positions and sizes in dialog units.
QLabel* AddTemplateLabel(QWidget* parent, std::string_view text, int x, int y, int w, int h);
QGroupBox* AddTemplateGroupBox(QWidget* parent, std::string_view text, int x, int y, int w, int h);
QPushButton* AddTemplateButton(QWidget* parent, std::string_view text, int x, int y, int w, int h);
// A drop-down list: the template's height is that of the dropped list; the
// closed box keeps the height of its font.
void PlaceTemplateCombo(QComboBox& combo, int x, int y, int w, int droppedHeight);

// "Показать диаграмму" between a report dialog's two buttons, unchecked.
QCheckBox* AddChartCheckBox(QWidget* parent, int x, int y, int w);

}  // namespace kavus
