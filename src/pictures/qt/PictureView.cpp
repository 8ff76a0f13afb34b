#include "pictures/qt/PictureView.h"

#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "ui/QtPrompts.h"

namespace kavus {

namespace {

QColor ToQColor(Rgb c) { return QColor(c.r, c.g, c.b); }

void PaintBand(QPainter& painter, const PictureBand& band, double top, const QRectF& visible) {
    for (const PictureRect& r : band.rects) {
        const QRectF rect(r.x, r.y, std::max(r.w, 1.0), r.h);
        if (!rect.intersects(visible)) continue;
        painter.fillRect(rect.translated(0, -top), ToQColor(r.fill));
    }
    for (const PictureLine& l : band.lines) {
        if (std::max(l.y1, l.y2) < visible.top() || std::min(l.y1, l.y2) > visible.bottom()) continue;
        QPen pen(ToQColor(l.color));
        pen.setWidthF(l.width);
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        painter.drawLine(QPointF(l.x1, l.y1 - top), QPointF(l.x2, l.y2 - top));
    }
    for (const PictureText& t : band.texts) {
        if (t.y < visible.top() || t.y - t.size > visible.bottom()) continue;
        QFont font = painter.font();
        font.setPixelSize(static_cast<int>(std::lround(t.size)));
        font.setBold(t.bold);
        painter.setFont(font);
        painter.setPen(ToQColor(t.color));
        const QString text = FromCp1251(t.text);
        double x = t.x;
        if (t.anchor != TextAnchor::Start) {
            const double width = painter.fontMetrics().horizontalAdvance(text);
            x -= t.anchor == TextAnchor::Middle ? width / 2 : width;
        }
        painter.drawText(QPointF(x, t.y - top), text);
    }
}

}  // namespace

void PaintPicture(QPainter& painter, const Picture& picture, double top, const QRectF& visible) {
    PaintBand(painter, picture.underlay, top, visible);
    const auto first = std::lower_bound(picture.bands.begin(), picture.bands.end(), visible.top(),
                                        [](const PictureBand& b, double y) { return b.top + b.height <= y; });
    for (auto it = first; it != picture.bands.end() && it->top < visible.bottom(); ++it)
        PaintBand(painter, *it, top, visible);
    PaintBand(painter, picture.overlay, top, visible);
}

CPictureView::CPictureView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

void CPictureView::SetPicture(std::shared_ptr<const Picture> picture, double top, double bottom) {
    picture_ = std::move(picture);
    top_ = top;
    bottom_ = std::max(top, bottom);
    const int width = picture_ ? static_cast<int>(std::ceil(picture_->width)) : 0;
    resize(std::max(width, 1), std::max(static_cast<int>(std::ceil(bottom_ - top_)), 1));
    updateGeometry();
    update();
}

QSize CPictureView::sizeHint() const {
    if (!picture_) return QSize(1, 1);
    return QSize(static_cast<int>(std::ceil(picture_->width)), static_cast<int>(std::ceil(bottom_ - top_)));
}

QString CPictureView::TipAt(const QPoint& pos) const {
    if (!picture_) return {};
    const PictureRect* r = picture_->RectAt(pos.x() + 0.5, pos.y() + top_ + 0.5);
    return r == nullptr ? QString() : FromCp1251(r->tip);
}

void CPictureView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.fillRect(event->rect(), Qt::white);
    if (!picture_) return;
    const QRectF visible = QRectF(event->rect())
                               .translated(0, top_)
                               .intersected(QRectF(0, top_, picture_->width, bottom_ - top_));
    painter.setClipRect(event->rect());
    PaintPicture(painter, *picture_, top_, visible);
}

bool CPictureView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = TipAt(help->pos());
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tip, this);
        }
        return true;
    }
    return QWidget::event(event);
}

}  // namespace kavus
