// The globe icon: two 4-bit palette images with a 1-bit mask, the icon the window and the
// application show, and the PNG and ICO files written from them for the desktop; and the larger
// PNGs drawn from the scalable globe, which must show the same picture.

#include "platform/error.h"
#include "platform/runtime.h"
#include "window/icon.h"

#include <QImageReader>
#include <QtTest>
#include <climits>
#include <cmath>

using namespace jikuvane;

namespace {

// Checks the icon functions at three levels. The 16 and 32 px images and masks are tested pixel by
// pixel for palette, shape and colouring; the application icon and the small files on disk are
// then compared with globeWithMask, and the larger PNGs are held to looser limits because their
// edges are blended. Image and mask are separate, so the tests read a pixel's colour index from
// one and ask opaque() about the other. The tests share no state: each makes or loads its own
// images, with sizes coming from the _data slots.
constexpr int kBlack = 0;
constexpr int kBlue = 9;
constexpr int kGreen = 10;

// Coordinates outside the mask count as transparent, so callers can ask about the neighbours of a
// border pixel without a bounds check of their own. In the mask, index 1 is opaque and 0
// transparent.
bool opaque(const QImage& mask, int x, int y) {
    return x >= 0 && y >= 0 && x < mask.width() && y < mask.height() && mask.pixelIndex(x, y) == 1;
}

// First difference between two ARGB images, or an empty text.
QString difference(const QImage& actual, const QImage& expected) {
    // The sizes must match before the loops start, since they run over the expected image's bounds
    // and read the actual image at the same places.
    if (actual.size() != expected.size())
        return QStringLiteral("size %1x%2, expected %3x%4")
            .arg(actual.width())
            .arg(actual.height())
            .arg(expected.width())
            .arg(expected.height());
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb a = actual.pixel(x, y), e = expected.pixel(x, y);
            // A transparent pixel's colour means nothing.
            if (qAlpha(a) == 0 && qAlpha(e) == 0) continue;
            // The whole ARGB value is compared, so a difference in alpha alone also counts.
            if (a != e)
                return QStringLiteral("pixel (%1, %2) is %3, expected %4")
                    .arg(x)
                    .arg(y)
                    .arg(a, 8, 16, QLatin1Char('0'))
                    .arg(e, 8, 16, QLatin1Char('0'));
        }
    return {};
}

}  // namespace

class IconTest : public QObject {
    Q_OBJECT

  private Q_SLOTS:
    // Qt Test does not run a slot whose name ends in _data as a test. This one supplies the rows
    // for three tests through their own _data slots, so each of them runs once per small size.
    void sizes_data();
    void imagesArePaletteImages();
    void imagesArePaletteImages_data() { sizes_data(); }
    void maskIsADisc();
    void maskIsADisc_data() { sizes_data(); }
    void seaAndLandOutlinedInBlack();
    void seaAndLandOutlinedInBlack_data() { sizes_data(); }
    void otherSizesRefused();
    void applicationIconHoldsBothImages();
    void iconFiles_data();
    void iconFiles();
    void largeSizes_data();
    void largeIconIsADiscOfTheThreeColours();
    void largeIconIsADiscOfTheThreeColours_data() { largeSizes_data(); }
    void largeIconShowsTheSameGlobe();
    void largeIconShowsTheSameGlobe_data() { largeSizes_data(); }
};

void IconTest::sizes_data() {
    QTest::addColumn<int>("size");
    QTest::newRow("16") << 16;
    QTest::newRow("32") << 32;
}

void IconTest::imagesArePaletteImages() {
    QFETCH(int, size);
    const QImage image = globeImage(size);
    QCOMPARE(image.format(), QImage::Format_Indexed8);
    QCOMPARE(image.size(), QSize(size, size));
    QCOMPARE(image.colorCount(), 16);
    // This ties the table to PaletteColor; the three comparisons after it fix the actual RGB
    // values, so a change within PaletteColor itself would also show.
    for (int i = 0; i < 16; ++i) QCOMPARE(image.color(i), PaletteColor(i));
    QCOMPARE(QColor(image.color(kBlue)), QColor(0, 0, 255));
    QCOMPARE(QColor(image.color(kGreen)), QColor(0, 255, 0));
    QCOMPARE(QColor(image.color(kBlack)), QColor(0, 0, 0));

    const QImage mask = globeMask(size);
    QCOMPARE(mask.format(), QImage::Format_Mono);
    QCOMPARE(mask.size(), QSize(size, size));
    QCOMPARE(mask.colorCount(), 2);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const int index = image.pixelIndex(x, y);
            // 4 bits a pixel; under the mask's transparent part the colour is black.
            QVERIFY2(index == kBlack || index == kBlue || index == kGreen,
                     qPrintable(QStringLiteral("(%1, %2) has colour %3").arg(x).arg(y).arg(index)));
            // Black under the transparent part matters where an icon is drawn by combining image
            // and mask: any other colour there could show around the disc.
            if (!opaque(mask, x, y)) QCOMPARE(index, kBlack);
        }
}

void IconTest::maskIsADisc() {
    QFETCH(int, size);
    const QImage mask = globeMask(size);
    // Pixels are measured at whole coordinates, so with an even size the centre falls between two
    // of them: 7.5 for 16 px. There, pixels nearer than 6.5 must be opaque and those farther than
    // 8 transparent.
    const double centre = (size - 1) / 2.0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double r = std::hypot(x - centre, y - centre);
            const QString where = QStringLiteral("(%1, %2)").arg(x).arg(y);
            // Round to a pixel and a half: inside opaque, outside transparent, the edge free.
            if (r < size / 2.0 - 1.5) QVERIFY2(opaque(mask, x, y), qPrintable(where));
            if (r > size / 2.0) QVERIFY2(!opaque(mask, x, y), qPrintable(where));
            // Symmetric both ways: no stray pixel on one side of the rim.
            QCOMPARE(opaque(mask, x, y), opaque(mask, size - 1 - x, y));
            QCOMPARE(opaque(mask, x, y), opaque(mask, x, size - 1 - y));
        }
    // Each row is one run, widening towards the middle.
    int previous = 0;
    // The upper half is enough, because the symmetry checks above already tie the lower half to
    // it.
    for (int y = 0; y < size / 2; ++y) {
        // These starting values make an empty row come out right: last stays -1, the width becomes
        // 0 and the check for gaps runs no times.
        int first = size, last = -1;
        for (int x = 0; x < size; ++x)
            if (opaque(mask, x, y)) {
                first = std::min(first, x);
                last = x;
            }
        const int width = last < 0 ? 0 : last - first + 1;
        for (int x = first; x <= last; ++x) QVERIFY(opaque(mask, x, y));
        QVERIFY2(width >= previous, qPrintable(QStringLiteral("row %1").arg(y)));
        previous = width;
    }
    // previous now holds the width of the row just above the middle: 14 for 16 px and 30 for 32
    // px. With the symmetry, that leaves one transparent pixel on each side.
    QCOMPARE(previous, size - 2);
}

void IconTest::seaAndLandOutlinedInBlack() {
    QFETCH(int, size);
    const QImage image = globeImage(size);
    const QImage mask = globeMask(size);
    // Indexed by palette number, and counting only pixels under the opaque part, so the black
    // outside the disc does not add to the outlines.
    int counts[16] = {};
    int drawn = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            if (!opaque(mask, x, y)) continue;
            ++drawn;
            const int index = image.pixelIndex(x, y);
            ++counts[index];
            const QString where = QStringLiteral("(%1, %2)").arg(x).arg(y);
            if (index == kGreen) {
                // Land meets sea and the rim only through its black outline.
                for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                    // This must come before the colour is read: it proves that the neighbour lies
                    // inside the image. It also fails land that touches the transparent part
                    // directly.
                    QVERIFY2(opaque(mask, x + dx, y + dy), qPrintable(where));
                    const int next = image.pixelIndex(x + dx, y + dy);
                    QVERIFY2(next == kGreen || next == kBlack, qPrintable(where));
                }
            }
        }
    // Black is only the outline of land: every black patch touches green. (A narrow cape may
    // end in a black pixel or two.)
    QImage seen(size, size, QImage::Format_Mono);
    // A new QImage has undefined contents, so the marks must be cleared before use.
    seen.fill(0);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            if (!opaque(mask, x, y) || image.pixelIndex(x, y) != kBlack || seen.pixelIndex(x, y))
                continue;
            bool nearLand = false;
            // A flood fill with the list as a stack: it collects the whole connected patch before
            // judging it, so a black pixel with no green beside it passes if its patch touches
            // land elsewhere.
            QList<QPoint> patch{{x, y}};
            seen.setPixel(x, y, 1);
            while (!patch.isEmpty()) {
                const QPoint p = patch.takeLast();
                // All eight neighbours count here, unlike the four in the land check above, so
                // outline pixels that meet only at a corner belong to one patch.
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = p.x() + dx, ny = p.y() + dy;
                        if (!opaque(mask, nx, ny)) continue;
                        const int next = image.pixelIndex(nx, ny);
                        nearLand = nearLand || next == kGreen;
                        if (next == kBlack && !seen.pixelIndex(nx, ny)) {
                            // Marked when added, not when taken out, so no pixel enters the list
                            // twice and the loop ends.
                            seen.setPixel(nx, ny, 1);
                            patch.append({nx, ny});
                        }
                    }
            }
            QVERIFY2(nearLand, qPrintable(QStringLiteral("black patch at (%1, %2)").arg(x).arg(y)));
        }
    // Sea is the main colour, with land worth the name.
    QVERIFY2(counts[kBlue] * 5 >= drawn * 2, qPrintable(QString::number(counts[kBlue])));
    // Together with the lines around it, this sets the shares in whole numbers, without rounding:
    // of 200 drawn pixels, at least 80 must be blue and at least 26 green, and blue must outnumber
    // green and black separately.
    QVERIFY(counts[kBlue] > counts[kGreen] && counts[kBlue] > counts[kBlack]);
    QVERIFY2(counts[kGreen] * 8 > drawn, qPrintable(QString::number(counts[kGreen])));
}

void IconTest::otherSizesRefused() {
    // Zero, one below a valid size, one between the two and one above both: no size is rounded to
    // the nearest image.
    for (int size : {0, 15, 24, 48}) {
        QVERIFY_THROWS_EXCEPTION(RuntimeError, globeImage(size));
        QVERIFY_THROWS_EXCEPTION(RuntimeError, globeMask(size));
    }
}

void IconTest::applicationIconHoldsBothImages() {
    const QIcon icon = applicationIcon();
    // The list comparison also fixes the order, the smaller size first.
    QCOMPARE(icon.availableSizes(), (QList<QSize>{QSize(16, 16), QSize(32, 32)}));
    for (int size : kIconSizes) {
        const QImage expected = globeWithMask(size);
        QCOMPARE(expected.format(), QImage::Format_ARGB32);
        const QImage mask = globeMask(size);
        // Alpha is only ever 0 or 255, so a pixmap that stores premultiplied colours loses nothing
        // visible, and the exact comparison below is fair.
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                QCOMPARE(qAlpha(expected.pixel(x, y)), opaque(mask, x, y) ? 255 : 0);
        const QImage shown =
            icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
        const QString diff = difference(shown, expected);
        QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("%1 px: %2").arg(size).arg(diff)));
    }
}

// The image column is the position within the file. The ICO holds both sizes, 16 px first, so its
// second row reads image 1.
void IconTest::iconFiles_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("image");
    QTest::addColumn<int>("size");
    const QString dir = QStringLiteral(JIKUVANE_ICON_DIR);
    QTest::newRow("png 16") << dir + "/jikuvane-16.png" << 0 << 16;
    QTest::newRow("png 32") << dir + "/jikuvane-32.png" << 0 << 32;
    QTest::newRow("ico 16") << dir + "/jikuvane.ico" << 0 << 16;
    QTest::newRow("ico 32") << dir + "/jikuvane.ico" << 1 << 32;
}

void IconTest::iconFiles() {
    QFETCH(QString, file);
    QFETCH(int, image);
    QFETCH(int, size);
    QImageReader reader(file);
    QVERIFY2(reader.canRead(), qPrintable(file + ": " + reader.errorString()));
    // Fixes the number of images too, so an extra or missing one in the ICO is noticed even if the
    // tested one is right.
    QCOMPARE(reader.imageCount(), file.endsWith(".ico") ? 2 : 1);
    // A new reader already stands at image 0; for any other, the jump has to come before read().
    if (image > 0) QVERIFY(reader.jumpToImage(image));
    const QImage read = reader.read();
    QVERIFY2(!read.isNull(), qPrintable(reader.errorString()));
    const QString diff =
        difference(read.convertToFormat(QImage::Format_ARGB32), globeWithMask(size));
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
}

void IconTest::largeSizes_data() {
    QTest::addColumn<int>("size");
    for (int size : {64, 128, 256}) QTest::newRow(qPrintable(QString::number(size))) << size;
}

namespace {

// A file that cannot be read gives a null image and a warning with the reason. It does not stop
// the test itself; the caller's checks do, such as the size comparison.
QImage largeIcon(int size) {
    const QString file = QStringLiteral(JIKUVANE_ICON_DIR "/jikuvane-%1.png").arg(size);
    QImageReader reader(file);
    const QImage read = reader.read();
    if (read.isNull()) qWarning("%s: %s", qPrintable(file), qPrintable(reader.errorString()));
    return read.convertToFormat(QImage::Format_ARGB32);
}

// Of an opaque pixel: the nearest of the globe's three colours.
int nearestColour(QRgb rgb) {
    const std::pair<int, QRgb> colours[] = {
        {kBlack, qRgb(0, 0, 0)}, {kBlue, qRgb(0, 0, 255)}, {kGreen, qRgb(0, 255, 0)}};
    int best = kBlack, bestDistance = INT_MAX;
    for (auto [index, colour] : colours) {
        const int dr = qRed(rgb) - qRed(colour), dg = qGreen(rgb) - qGreen(colour),
                  db = qBlue(rgb) - qBlue(colour);
        // Squared distance in RGB, ignoring alpha. (0, 0, 128) is 16384 from black but 16129 from
        // blue, so it counts as blue. On a tie the earlier entry stays: (0, 128, 128) is equally
        // far from blue and green and gives blue.
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            best = index;
            bestDistance = distance;
        }
    }
    return best;
}

}  // namespace

void IconTest::largeIconIsADiscOfTheThreeColours() {
    QFETCH(int, size);
    const QImage image = largeIcon(size);
    QCOMPARE(image.size(), QSize(size, size));
    QVERIFY(image.hasAlphaChannel());
    // The disc fills the square but for a margin, as the 32 px globe leaves one pixel.
    const double centre = size / 2.0, radius = size * 15.0 / 32;
    int inside = 0, exact = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Measured from the middle of each pixel. For 64 px the centre is 32 and the radius
            // 30.
            const double r = std::hypot(x + 0.5 - centre, y + 0.5 - centre);
            const QRgb pixel = image.pixel(x, y);
            const QString where =
                QStringLiteral("(%1, %2) alpha %3").arg(x).arg(y).arg(qAlpha(pixel));
            if (r > radius + 1.5) QVERIFY2(qAlpha(pixel) == 0, qPrintable(where));
            // The rim is left free for smoothed edges: for 64 px, pixels from 29 to 31.5 away may
            // have any alpha. Only those nearer must be opaque and are counted.
            if (r >= radius - 1) continue;
            QVERIFY2(qAlpha(pixel) == 255, qPrintable(where));
            ++inside;
            const QRgb rgb = pixel | 0xff000000u;
            // Adds one for an unblended colour. At least two thirds of the inner pixels must be
            // such, so 200 of 300 is just enough.
            exact += rgb == qRgb(0, 0, 255) || rgb == qRgb(0, 255, 0) || rgb == qRgb(0, 0, 0);
        }
    // Blue sea, green land and black outlines, with blends only along their edges.
    QVERIFY2(exact * 3 >= inside * 2,
             qPrintable(QStringLiteral("%1 of %2").arg(exact).arg(inside)));
}

void IconTest::largeIconShowsTheSameGlobe() {
    QFETCH(int, size);
    // Shrunk to 32 px (each pixel the mean of its square), the large globe has the 32 px
    // globe's sea, land and outlines in nearly every pixel.
    const QImage shrunk =
        largeIcon(size).scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage globe = globeImage(32);
    const QImage mask = globeMask(32);
    int drawn = 0, same = 0, sameLand = 0, land = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            // Rim pixels that shrinking left less than about half opaque are skipped, as are those
            // the small globe does not draw.
            if (!opaque(mask, x, y) || qAlpha(shrunk.pixel(x, y)) < 128) continue;
            ++drawn;
            const int expected = globe.pixelIndex(x, y);
            // Averaging mixes colours along the outlines, so an exact match cannot be expected and
            // the nearest colour is taken.
            const int actual = nearestColour(shrunk.pixel(x, y));
            same += actual == expected;
            land += expected == kGreen;
            // Land is counted separately because the total could hide its loss: with 700 pixels
            // drawn and 90 of them land, losing all land would still leave 610 matches, above the
            // 595 needed.
            sameLand += expected == kGreen && actual == kGreen;
        }
    // Without this, an empty picture would pass, as both shares below would compare 0 with 0.
    QVERIFY2(drawn > 600, qPrintable(QString::number(drawn)));
    QVERIFY2(same * 100 >= drawn * 85, qPrintable(QStringLiteral("%1 of %2").arg(same).arg(drawn)));
    QVERIFY2(sameLand * 100 >= land * 85,
             qPrintable(QStringLiteral("land: %1 of %2").arg(sameLand).arg(land)));
}

// Creates the application object before the tests run; the pixmaps taken from the icon need a GUI
// application.
QTEST_MAIN(IconTest)
#include "test_icon.moc"
