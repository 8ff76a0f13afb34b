#pragma once

#include <QColor>
#include <QLabel>

namespace kavus {

// A static text in a chosen text colour on a chosen fill colour, optionally
// bold in the label's own font. Every change repaints at once, because the
// panel changes its labels in the middle of long work (a refresh) where no
// event loop would get round to it.
class CXColorStatic final : public QLabel {
    Q_OBJECT
public:
    explicit CXColorStatic(QWidget* parent = nullptr);

    void SetFillColor(const QColor& color);
    void SetTextColor(const QColor& color);
    void SetBold(bool bold);
    void SetText(const QString& text);

    QColor FillColor() const { return fill_; }
    QColor TextColor() const { return text_; }
    bool IsBold() const { return font().bold(); }

private:
    void ApplyColors();

    QColor fill_;
    QColor text_;
};

}  // namespace kavus
