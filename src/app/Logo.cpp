#include "app/Logo.h"

#include <QGuiApplication>

namespace velkor {

QPixmap logoPixmap(int size, qreal devicePixelRatio)
{
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : qApp->devicePixelRatio();
    QPixmap logo(QString::fromLatin1(kLogoResource));
    if (logo.isNull())
        return logo;
    logo = logo.scaled(QSize(size, size) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    logo.setDevicePixelRatio(ratio);
    return logo;
}

} // namespace velkor
