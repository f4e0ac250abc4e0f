#include "app/Logo.h"

#include <QFuture>
#include <QGuiApplication>
#include <QImage>
#include <QtConcurrent/QtConcurrentRun>

namespace velkor {
namespace {

QFuture<QImage>& decoded()
{
    static QFuture<QImage> future;
    return future;
}

} // namespace

void preloadLogo()
{
    if (!decoded().isValid())
        decoded() = QtConcurrent::run([] { return QImage(QString::fromLatin1(kLogoResource)); });
}

QPixmap logoPixmap(int size, qreal devicePixelRatio)
{
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : qApp->devicePixelRatio();
    // Decoded once; here, where nothing started it earlier.
    if (!decoded().isValid())
        decoded() = QtFuture::makeReadyFuture(QImage(QString::fromLatin1(kLogoResource)));
    const QImage image = decoded().result();
    if (image.isNull())
        return {};
    // Scaled as a pixmap, as the file loaded straight into one was.
    QPixmap logo = QPixmap::fromImage(image);
    logo = logo.scaled(QSize(size, size) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    logo.setDevicePixelRatio(ratio);
    return logo;
}

} // namespace velkor
