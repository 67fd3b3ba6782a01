// Writes the program's globe icon as files for the desktop:
//   jikuvane-16.png, jikuvane-32.png  4-bit palette PNGs, transparent outside the globe
//   jikuvane.ico                      both sizes as 4 bpp DIBs with their AND masks
//   jikuvane-64.png, jikuvane-128.png, jikuvane-256.png
//                                     the scalable globe (SVG) drawn in those sizes, 8-bit RGBA
// Usage: jikuvane-make-icons OUTPUT-DIRECTORY GLOBE-SVG

#include "window/icon.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QSvgRenderer>
#include <QtEndian>
#include <array>
#include <cstdio>

namespace {

// The palette index the PNGs give to transparent pixels: magenta, which the globe never uses.
constexpr int kTransparentIndex = 13;

void appendBig32(QByteArray& out, quint32 value) {
    const uchar bytes[4] = {uchar(value >> 24), uchar(value >> 16), uchar(value >> 8),
                            uchar(value)};
    out.append(reinterpret_cast<const char*>(bytes), 4);
}

void appendLittle16(QByteArray& out, quint16 value) {
    out.append(char(value & 0xff));
    out.append(char(value >> 8));
}

void appendLittle32(QByteArray& out, quint32 value) {
    appendLittle16(out, quint16(value & 0xffff));
    appendLittle16(out, quint16(value >> 16));
}

quint32 crc32(const QByteArray& data) {
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xffffffffu;
    for (char byte : data) c = table[(c ^ uchar(byte)) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

void appendChunk(QByteArray& png, const char type[4], const QByteArray& data) {
    appendBig32(png, quint32(data.size()));
    const QByteArray body = QByteArray(type, 4) + data;
    png.append(body);
    appendBig32(png, crc32(body));
}

// Two pixels a byte, the left one in the high nibble.
QByteArray packNibbles(const QList<int>& indexes) {
    QByteArray packed((indexes.size() + 1) / 2, '\0');
    for (int i = 0; i < indexes.size(); ++i)
        packed[i / 2] = char(uchar(packed[i / 2]) | (indexes[i] << (i % 2 ? 0 : 4)));
    return packed;
}

QByteArray pngFile(const QImage& image, const QImage& mask) {
    const int w = image.width(), h = image.height();
    QByteArray png("\x89PNG\r\n\x1a\n", 8);

    QByteArray header;
    appendBig32(header, quint32(w));
    appendBig32(header, quint32(h));
    header.append(char(4));  // bit depth
    header.append(char(3));  // colour type: palette
    header.append(3, '\0');  // deflate, adaptive filtering, no interlace
    appendChunk(png, "IHDR", header);

    QByteArray palette, alpha;
    for (int i = 0; i < 16; ++i) {
        const QRgb rgb = image.color(i);
        palette.append(char(qRed(rgb)));
        palette.append(char(qGreen(rgb)));
        palette.append(char(qBlue(rgb)));
    }
    appendChunk(png, "PLTE", palette);
    // Entries after the last one listed stay opaque.
    for (int i = 0; i <= kTransparentIndex; ++i)
        alpha.append(char(i == kTransparentIndex ? 0 : 255));
    appendChunk(png, "tRNS", alpha);

    QByteArray raw;
    for (int y = 0; y < h; ++y) {
        QList<int> row;
        for (int x = 0; x < w; ++x)
            row.append(mask.pixelIndex(x, y) == 1 ? image.pixelIndex(x, y) : kTransparentIndex);
        raw.append(char(0));  // filter: none
        raw.append(packNibbles(row));
    }
    // qCompress gives a zlib stream after a four-byte length of its own.
    appendChunk(png, "IDAT", qCompress(raw, 9).mid(4));
    appendChunk(png, "IEND", {});
    return png;
}

// One icon image: a BITMAPINFOHEADER, the palette, the 4 bpp colour rows and the 1 bpp AND
// rows (1 = transparent), each bottom-up and padded to four bytes.
QByteArray dibEntry(const QImage& image, const QImage& mask) {
    const int w = image.width(), h = image.height();
    const int xorStride = ((w * 4 + 31) / 32) * 4;
    const int andStride = ((w + 31) / 32) * 4;

    QByteArray dib;
    appendLittle32(dib, 40);
    appendLittle32(dib, quint32(w));
    appendLittle32(dib, quint32(2 * h));  // colour rows and mask rows together
    appendLittle16(dib, 1);               // planes
    appendLittle16(dib, 4);               // bits a pixel
    appendLittle32(dib, 0);               // no compression
    appendLittle32(dib, quint32((xorStride + andStride) * h));
    appendLittle32(dib, 0);
    appendLittle32(dib, 0);
    appendLittle32(dib, 16);  // colours used
    appendLittle32(dib, 0);
    for (int i = 0; i < 16; ++i) {
        const QRgb rgb = image.color(i);
        dib.append(char(qBlue(rgb)));
        dib.append(char(qGreen(rgb)));
        dib.append(char(qRed(rgb)));
        dib.append(char(0));
    }
    for (int y = h - 1; y >= 0; --y) {
        QList<int> row;
        for (int x = 0; x < w; ++x)
            row.append(mask.pixelIndex(x, y) == 1 ? image.pixelIndex(x, y) : 0);
        QByteArray line = packNibbles(row);
        line.append(xorStride - line.size(), '\0');
        dib.append(line);
    }
    for (int y = h - 1; y >= 0; --y) {
        QByteArray line(andStride, '\0');
        for (int x = 0; x < w; ++x)
            if (mask.pixelIndex(x, y) == 0)
                line[x / 8] = char(uchar(line[x / 8]) | (0x80 >> (x % 8)));
        dib.append(line);
    }
    return dib;
}

QByteArray icoFile() {
    QList<QByteArray> entries;
    for (int size : jikuvane::kIconSizes)
        entries.append(dibEntry(jikuvane::globeImage(size), jikuvane::globeMask(size)));

    QByteArray ico;
    appendLittle16(ico, 0);  // reserved
    appendLittle16(ico, 1);  // type: icon
    appendLittle16(ico, quint16(entries.size()));
    quint32 offset = quint32(6 + 16 * entries.size());
    int i = 0;
    for (int size : jikuvane::kIconSizes) {
        ico.append(char(size));  // width
        ico.append(char(size));  // height
        ico.append(char(16));    // colours
        ico.append(char(0));
        appendLittle16(ico, 1);  // planes
        appendLittle16(ico, 4);  // bits a pixel
        appendLittle32(ico, quint32(entries[i].size()));
        appendLittle32(ico, offset);
        offset += quint32(entries[i].size());
        ++i;
    }
    for (const QByteArray& entry : entries) ico.append(entry);
    return ico;
}

// The sizes the scalable globe is drawn in, for software centres (64 px at least) and docks.
constexpr int kLargeSizes[] = {64, 128, 256};

bool writeLargeIcons(const QDir& dir, const QString& svgPath) {
    QSvgRenderer svg(svgPath);
    if (!svg.isValid()) {
        std::fprintf(stderr, "jikuvane-make-icons: %s を SVG として読めません。\n",
                     qPrintable(svgPath));
        return false;
    }
    bool ok = true;
    for (int size : kLargeSizes) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        svg.render(&painter);
        painter.end();
        const QString path = dir.filePath(QStringLiteral("jikuvane-%1.png").arg(size));
        QImageWriter writer(path, "png");
        if (!writer.write(image.convertToFormat(QImage::Format_ARGB32))) {
            std::fprintf(stderr, "jikuvane-make-icons: %s を書けません: %s\n", qPrintable(path),
                         qPrintable(writer.errorString()));
            ok = false;
        }
    }
    return ok;
}

bool writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.flush())
        return true;
    std::fprintf(stderr, "jikuvane-make-icons: %s を書けません: %s\n", qPrintable(path),
                 qPrintable(file.errorString()));
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "使い方: jikuvane-make-icons 出力フォルダ 地球儀のSVG\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!dir.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "jikuvane-make-icons: フォルダ %s を作れません。\n", argv[1]);
        return 1;
    }
    bool ok = true;
    for (int size : jikuvane::kIconSizes)
        ok = writeFile(dir.filePath(QStringLiteral("jikuvane-%1.png").arg(size)),
                       pngFile(jikuvane::globeImage(size), jikuvane::globeMask(size))) &&
             ok;
    ok = writeFile(dir.filePath(QStringLiteral("jikuvane.ico")), icoFile()) && ok;
    ok = writeLargeIcons(dir, QString::fromLocal8Bit(argv[2])) && ok;
    return ok ? 0 : 1;
}
