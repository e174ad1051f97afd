/*
 * Packs an image into a grey buffer, scans it for QR codes with the other symbologies switched
 * off, and returns each payload as text, or an empty list when nothing is found.
 */
#pragma once
// Reads the QR codes of an image back with zbar: what a phone's camera would read.

#include <QImage>
#include <QString>
#include <QStringList>

#include <zbar.h>

namespace kavarin::testing {

inline QStringList decodeQrCodes(const QImage& picture)
{
    using namespace zbar;
    const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
    QByteArray pixels;
    // QImage pads scan lines to four bytes, while Y800 data has no gaps, so rows are copied by
    // width: at 230 pixels, 232 stored bytes become 230.
    for (int y = 0; y < gray.height(); ++y)
        pixels.append(reinterpret_cast<const char*>(gray.constScanLine(y)), gray.width());
    zbar_image_scanner_t* scanner = zbar_image_scanner_create();
    zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
    zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
    zbar_image_t* image = zbar_image_create();
    zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
    zbar_image_set_size(image, unsigned(gray.width()), unsigned(gray.height()));
    // The null cleanup handler leaves the bytes owned by pixels, which must outlive image.
    zbar_image_set_data(image, pixels.constData(), unsigned(pixels.size()), nullptr);
    QStringList found;
    if (zbar_scan_image(scanner, image) > 0) {
        for (const zbar_symbol_t* s = zbar_image_first_symbol(image); s; s = zbar_symbol_next(s))
            found << QString::fromUtf8(zbar_symbol_get_data(s), int(zbar_symbol_get_data_length(s)));
    }
    zbar_image_destroy(image);
    zbar_image_scanner_destroy(scanner);
    return found;
}

}  // namespace kavarin::testing
