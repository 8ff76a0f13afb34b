#include "ui/DialogUnits.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QString>
#include <cstdlib>

namespace kavus {

QFont DialogFont() {
    // Tahoma and Microsoft Sans Serif stand behind "MS Shell Dlg"; where they
    // are missing, DejaVu Sans, which every machine of ours has, keeps the
    // line height of the original (13 pixels at 96 dpi) and all of Cyrillic.
    // Its letters are a little wider, and so are the dialogs.
    static const QStringList kFamilies = {QStringLiteral("Tahoma"), QStringLiteral("Microsoft Sans Serif"),
                                          QStringLiteral("DejaVu Sans")};
    QFont font = QApplication::font();
    const QStringList available = QFontDatabase::families();
    for (const QString& family : kFamilies) {
        if (available.contains(family)) {
            font.setFamily(family);
            break;
        }
    }
    font.setPointSize(8);
    return font;
}

DialogBaseUnits BaseUnitsOf(const QFont& font) {
    const QFontMetrics metrics(font);
    const int width =
        metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return DialogBaseUnits{(width / 26 + 1) / 2, metrics.height()};
}

DialogBaseUnits DialogUnitsBase() {
    static const DialogBaseUnits units = BaseUnitsOf(DialogFont());
    return units;
}

int DluToPixels(int value, int baseUnit, int divisor) {
    // MulDiv: the exact product divided, halves rounded away from zero.
    const long long product = static_cast<long long>(value) * baseUnit;
    const long long half = divisor / 2;
    const long long rounded = product >= 0 ? (product + half) / divisor : -((-product + half) / divisor);
    return static_cast<int>(rounded);
}

int DluX(int x) { return DluToPixels(x, DialogUnitsBase().x, 4); }
int DluY(int y) { return DluToPixels(y, DialogUnitsBase().y, 8); }

QRect DluRect(int x, int y, int w, int h) {
    // The dialog manager converts position and size each on its own.
    return QRect(DluX(x), DluY(y), DluX(w), DluY(h));
}

QSize DluSize(int w, int h) { return QSize(DluX(w), DluY(h)); }

}  // namespace kavus
