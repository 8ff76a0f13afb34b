#include "pictures/qt/PictureFiles.h"

#include <QBoxLayout>
#include <QFileDialog>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <cmath>

#include "pictures/SvgWriter.h"
#include "pictures/qt/PicturePane.h"
#include "pictures/qt/PictureView.h"
#include "platform/Text1251.h"
#include "reports/ReportRun.h"
#include "ui/QtPrompts.h"

namespace kavus {

QImage RenderPicture(const Picture& picture) {
    QImage image(static_cast<int>(std::ceil(picture.width)), static_cast<int>(std::ceil(picture.height)),
                 QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    PaintPicture(painter, picture, 0, QRectF(0, 0, picture.width, picture.height));
    return image;
}

bool SavePictureFile(const Picture& picture, const QString& path) {
    if (path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive)) {
        // Created as a report file is: emptied if it exists, closed for
        // others' writing while it is written.
        std::unique_ptr<ReportFile> file = OpenReportFile(QStringToNativePath(path));
        return file && file->Write(WriteSvg(picture)) && file->Close();
    }
    return RenderPicture(picture).save(path, "PNG");
}

void SavePictureAs(QWidget* parent, const Picture& picture, const QString& suggestedName) {
    QString filter;
    QString path =
        QFileDialog::getSaveFileName(parent, FromCp1251("Сохранить рисунок"_w), suggestedName,
                                     FromCp1251("Рисунок PNG (*.png);;Рисунок SVG (*.svg)"_w), &filter);
    if (path.isEmpty()) return;
    if (!path.contains(QLatin1Char('.')))
        path += filter.contains(QStringLiteral("svg")) ? QStringLiteral(".svg") : QStringLiteral(".png");
    if (!SavePictureFile(picture, path))
        QMessageBox::warning(parent, ApplicationTitle(), FromCp1251("Не удалось записать файл"_w));
}

QPushButton* AddPictureButtonRow(QWidget* window, QBoxLayout* column, CPicturePane* pane,
                                 std::function<QString()> suggestedName) {
    auto* bottom = new QHBoxLayout();
    auto* save = new QPushButton(FromCp1251("Сохранить рисунок..."_w), window);
    save->setObjectName(QStringLiteral("save"));
    save->setAutoDefault(false);
    bottom->addWidget(save);
    auto* close = new QPushButton(FromCp1251("Закрыть"_w), window);
    close->setObjectName(QStringLiteral("close"));
    bottom->addStretch(1);
    bottom->addWidget(close);
    column->addLayout(bottom);
    QObject::connect(save, &QPushButton::clicked, window,
                     [window, pane, suggestedName = std::move(suggestedName)] {
                         if (const auto picture = pane->GetPicture())
                             SavePictureAs(window, *picture, suggestedName());
                     });
    return close;
}

}  // namespace kavus
