// The pictures that render_pictures drew at build time, read from the resources without decoding.
#include "pictures.hpp"

#include <QResource>
#include <QString>
#include <cstring>

namespace {

// A picture as render_pictures wrote it: rows of 4-byte pixels without padding, stored uncompressed.
QImage RawPicture(const QString& path, QSize size, QImage::Format format) {
    const QResource resource(path);
    const qsizetype rowBytes = static_cast<qsizetype>(size.width()) * 4;
    if (!resource.isValid() || resource.compressionAlgorithm() != QResource::NoCompression ||
        resource.size() != rowBytes * size.height()) {
        return {};
    }
    // The resource's bytes stay in place for the whole run; QPixmap::fromImage copies them. QImage wants its
    // rows 4-byte aligned, which rcc does not promise, so a misaligned block is copied first.
    if (reinterpret_cast<quintptr>(resource.data()) % 4 == 0) {
        return QImage(resource.data(), size.width(), size.height(), rowBytes, format);
    }
    QImage copy(size, format);
    for (int y = 0; y < size.height(); ++y) {
        std::memcpy(copy.scanLine(y), resource.data() + y * rowBytes, static_cast<std::size_t>(rowBytes));
    }
    return copy;
}

} // namespace

QPixmap TitlePicture() {
    return QPixmap::fromImage(
        RawPicture(QStringLiteral(":/velmar/title.rgb32"), kTitlePictureSize, kTitlePictureFormat));
}

QIcon WindowIcon() {
    QIcon icon;
    for (const int size : kWindowIconSizes) {
        icon.addPixmap(QPixmap::fromImage(RawPicture(QStringLiteral(":/velmar/velmar-programmer-%1.argb32").arg(size),
                                                     QSize(size, size), kWindowIconFormat)));
    }
    return icon;
}
