// Turns the program's vector icon into what each platform shows: PNG files of the usual
// sizes (the window icon, compiled into the program) and the macOS icon set (.icns) of the
// application bundle. Runs at build time, on any platform Qt builds for.
//   make_icons ICON.svg OUTPUT_FOLDER
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtEndian>

#include <cstdio>

namespace {

QImage drawn(QSvgRenderer &renderer, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    return image;
}

QByteArray png(QSvgRenderer &renderer, int size)
{
    const QImage image = drawn(renderer, size);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

// The classic entries every macOS reads for an application icon at 16 and 32 pixels: the red,
// green and blue channels one after the other, each in the icon set's run-length code (here
// runs of up to 128 literal bytes), and the alpha channel as a mask of its own.
QByteArray entry(const char *type, const QByteArray &data)
{
    return QByteArray(type, 4) + bigEndian32(quint32(8 + data.size())) + data;
}

QByteArray classicEntries(QSvgRenderer &renderer, int size, const char *colourType, const char *maskType)
{
    const QImage image = drawn(renderer, size).convertToFormat(QImage::Format_ARGB32);
    QByteArray channels[3], mask;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const QRgb pixel = image.pixel(x, y);
            channels[0] += char(qRed(pixel));
            channels[1] += char(qGreen(pixel));
            channels[2] += char(qBlue(pixel));
            mask += char(qAlpha(pixel));
        }
    QByteArray colour;
    for (const QByteArray &channel : channels)
        for (qsizetype from = 0; from < channel.size(); from += 128) {
            const QByteArray run = channel.mid(from, 128);
            colour += char(run.size() - 1) + run;
        }
    return entry(colourType, colour) + entry(maskType, mask);
}

bool save(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_icons ICON.svg OUTPUT_FOLDER\n");
        return 2;
    }
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    const QDir output(QString::fromLocal8Bit(argv[2]));
    if (!renderer.isValid() || !QDir().mkpath(output.path())) {
        std::fprintf(stderr, "make_icons: cannot read %s or write %s\n", argv[1], argv[2]);
        return 1;
    }

    for (int size : {16, 24, 32, 48, 64, 128}) {
        if (!save(output.filePath(QStringLiteral("icon_%1.png").arg(size)), png(renderer, size)))
            return 1;
    }

    // The icon set: a header, then one entry per size. 16 and 32 pixels in the classic entries
    // that every macOS uses for application icons; their Retina twins and every larger size as
    // PNG images in the documented entry types.
    QByteArray body = classicEntries(renderer, 16, "is32", "s8mk") + classicEntries(renderer, 32, "il32", "l8mk");
    const struct {
        const char *type;
        int size;
    } entries[] = {{"ic11", 32},  {"ic12", 64},  {"ic07", 128}, {"ic13", 256},
                   {"ic08", 256}, {"ic14", 512}, {"ic09", 512}, {"ic10", 1024}};
    for (const auto &pngEntry : entries)
        body += entry(pngEntry.type, png(renderer, pngEntry.size));
    const QByteArray icns = "icns" + bigEndian32(quint32(8 + body.size())) + body;
    return save(output.filePath(QStringLiteral("TervinolaInstallHelper.icns")), icns) ? 0 : 1;
}
