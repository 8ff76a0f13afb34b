#include "pictures/qt/PicturePane.h"

#include <QEvent>
#include <QPalette>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

#include "pictures/qt/PictureView.h"

namespace kavus {

CPicturePane::CPicturePane(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    header_ = new CPictureView(this);
    header_->setObjectName(QStringLiteral("pictureHeader"));
    column->addWidget(header_);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("pictureScroll"));
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->setWidgetResizable(false);
    scroll_->setFrameShape(QFrame::NoFrame);
    body_ = new CPictureView();
    body_->setObjectName(QStringLiteral("pictureBody"));
    scroll_->setWidget(body_);
    column->addWidget(scroll_, 1);
    scroll_->viewport()->installEventFilter(this);
    // Below the last lane the picture goes on white, not in the window's grey.
    QPalette white = scroll_->viewport()->palette();
    white.setColor(QPalette::Window, Qt::white);
    scroll_->viewport()->setPalette(white);
    scroll_->viewport()->setAutoFillBackground(true);
    setPalette(white);
    setAutoFillBackground(true);
}

void CPicturePane::SetLayoutFunction(LayoutFunction layout) {
    layout_ = std::move(layout);
    Relayout();
}

void CPicturePane::Relayout() {
    if (!layout_) return;
    const int width = std::max(scroll_->viewport()->width(), 1);
    laidOutWidth_ = width;
    picture_ = std::make_shared<const Picture>(layout_(static_cast<double>(width)));
    header_->SetPicture(picture_, 0, picture_->headerHeight);
    header_->setFixedHeight(std::max(static_cast<int>(picture_->headerHeight), 1));
    body_->SetPicture(picture_, picture_->headerHeight, picture_->height);
}

bool CPicturePane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize &&
        scroll_->viewport()->width() != laidOutWidth_)
        Relayout();
    return QWidget::eventFilter(watched, event);
}

}  // namespace kavus
