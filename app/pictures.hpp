// The pictures drawn at build time from the SVG sources (render_pictures.cpp): the title picture, the window icon.
#pragma once

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <array>

inline constexpr QSize kTitlePictureSize{825, 315};
inline constexpr QImage::Format kTitlePictureFormat = QImage::Format_RGB32;
// The sizes that the X11 window system asks of a scalable window icon.
inline constexpr std::array<int, 4> kWindowIconSizes{16, 32, 64, 128};
inline constexpr QImage::Format kWindowIconFormat = QImage::Format_ARGB32_Premultiplied;

// resources/title.svg drawn antialiased onto white at kTitlePictureSize; null if the resource is missing.
QPixmap TitlePicture();
// resources/velmar-programmer.svg at each of kWindowIconSizes.
QIcon WindowIcon();
