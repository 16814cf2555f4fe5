#pragma once

// Photo files for the tray's tests: JPEGs with an EXIF orientation, written without any tool.

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>

namespace korvane::test {

// A landscape picture, left half red and right half blue: its orientation on screen tells
// whether the EXIF rotation was applied.
inline QImage halvesImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height, Qt::red);
    painter.fillRect(width / 2, 0, width - width / 2, height, Qt::blue);
    return image;
}

// The image as a JPEG whose EXIF data says how to turn it upright (6: a quarter turn clockwise).
inline QByteArray jpegWithOrientation(const QImage &image, quint16 orientation)
{
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);

    // APP1 "Exif": a big-endian TIFF header and one IFD entry, Orientation (0x0112, SHORT, 1).
    QByteArray tiff = QByteArray("MM\x00\x2a\x00\x00\x00\x08", 8);
    tiff += QByteArray("\x00\x01", 2);
    tiff += QByteArray("\x01\x12\x00\x03\x00\x00\x00\x01", 8);
    tiff += char(orientation >> 8);
    tiff += char(orientation & 0xff);
    tiff += QByteArray(2, '\0');
    tiff += QByteArray(4, '\0'); // no further IFD
    const QByteArray payload = QByteArray("Exif\x00\x00", 6) + tiff;
    const int length = int(payload.size()) + 2;
    QByteArray app1("\xff\xe1", 2);
    app1 += char(length >> 8);
    app1 += char(length & 0xff);
    app1 += payload;
    return jpeg.left(2) + app1 + jpeg.mid(2); // right after the start-of-image marker
}

// Whether a pixel is mostly red, or mostly blue (JPEG blurs the exact colours).
inline bool isReddish(QColor c) { return c.red() > 180 && c.blue() < 90; }
inline bool isBluish(QColor c) { return c.blue() > 180 && c.red() < 90; }

} // namespace korvane::test
