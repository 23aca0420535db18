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

QByteArray png(QSvgRenderer &renderer, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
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

    // The icon set: a header, then one entry per size, each a PNG image.
    const struct {
        const char *type;
        int size;
    } entries[] = {{"icp4", 16},  {"icp5", 32},  {"ic11", 32},  {"ic12", 64},  {"ic07", 128},
                   {"ic13", 256}, {"ic08", 256}, {"ic14", 512}, {"ic09", 512}, {"ic10", 1024}};
    QByteArray body;
    for (const auto &entry : entries) {
        const QByteArray image = png(renderer, entry.size);
        body += QByteArray(entry.type, 4) + bigEndian32(quint32(8 + image.size())) + image;
    }
    const QByteArray icns = "icns" + bigEndian32(quint32(8 + body.size())) + body;
    return save(output.filePath(QStringLiteral("TervinolaInstallHelper.icns")), icns) ? 0 : 1;
}
