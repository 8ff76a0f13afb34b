#pragma once

// Our dialog templates are laid out in dialog units of an 8-point dialog
// font, as Windows measures them: a horizontal unit is a quarter of the font's
// average character width, a vertical unit an eighth of its height. These
// helpers turn template numbers into pixels with the closest font we have, so
// every dialog keeps the proportions it was designed with.

#include <QFont>
#include <QRect>
#include <QSize>

namespace kavus {

// The font every dialog uses: the stand-in for "MS Shell Dlg", 8 points.
QFont DialogFont();

// Base units of a font as Windows computes them: the average width of the 52
// Latin letters, rounded as ((width / 26) + 1) / 2, and the line height.
struct DialogBaseUnits {
    int x = 0;
    int y = 0;
};
DialogBaseUnits BaseUnitsOf(const QFont& font);
// Of DialogFont(), measured once.
DialogBaseUnits DialogUnitsBase();

// Template units to pixels, rounded like MulDiv.
int DluX(int x);
int DluY(int y);
QRect DluRect(int x, int y, int w, int h);
QSize DluSize(int w, int h);

// The same with explicit base units (for tests and for other fonts).
int DluToPixels(int value, int baseUnit, int divisor);

}  // namespace kavus
