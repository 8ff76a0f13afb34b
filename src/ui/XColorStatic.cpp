#include "ui/XColorStatic.h"

#include <QPalette>

namespace kavus {

CXColorStatic::CXColorStatic(QWidget* parent) : QLabel(parent) {
    // Until told otherwise: the text colour and face of an ordinary button.
    fill_ = palette().color(QPalette::Button);
    text_ = palette().color(QPalette::ButtonText);
    setAutoFillBackground(true);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setTextFormat(Qt::PlainText);
    // A label is part of the surface the window is dragged by.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    ApplyColors();
}

void CXColorStatic::ApplyColors() {
    QPalette colours = palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colours.setColor(group, QPalette::Window, fill_);
        colours.setColor(group, QPalette::WindowText, text_);
    }
    setPalette(colours);
}

void CXColorStatic::SetFillColor(const QColor& color) {
    fill_ = color;
    ApplyColors();
    repaint();
}

void CXColorStatic::SetTextColor(const QColor& color) {
    text_ = color;
    ApplyColors();
    repaint();
}

void CXColorStatic::SetBold(bool bold) {
    QFont rebuilt = font();
    rebuilt.setBold(bold);
    setFont(rebuilt);
    repaint();
}

void CXColorStatic::SetText(const QString& text) {
    setText(text);
    setAccessibleName(text);
    repaint();
}

}  // namespace kavus
