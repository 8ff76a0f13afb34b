#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "pictures/Picture.h"

class QScrollArea;

namespace kavus {

class CPictureView;

// A picture laid out for the width it is given: its heading stays in view,
// the bands below scroll. The picture is laid out again when the width
// changes, so the hours or the bars scale with the window.
class CPicturePane final : public QWidget {
    Q_OBJECT
public:
    using LayoutFunction = std::function<Picture(double width)>;

    explicit CPicturePane(QWidget* parent = nullptr);

    void SetLayoutFunction(LayoutFunction layout);
    // Lays the picture out again for the present width.
    void Relayout();

    std::shared_ptr<const Picture> GetPicture() const { return picture_; }
    CPictureView* HeaderView() const { return header_; }
    CPictureView* BodyView() const { return body_; }
    QScrollArea* ScrollArea() const { return scroll_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LayoutFunction layout_;
    std::shared_ptr<const Picture> picture_;
    int laidOutWidth_ = -1;
    CPictureView* header_ = nullptr;
    CPictureView* body_ = nullptr;
    QScrollArea* scroll_ = nullptr;
};

}  // namespace kavus
