// Draws the pictures of the bundled demo into the folder given as argument:
//   velmora_draw_demo examples/demo
#include "picture_writer.h"

#include <QCoreApplication>
#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>

namespace {

// Paints back to front, so each later rectangle covers what lies beneath it. A new QImage has
// undefined pixels; the wall (330 rows) and the floor (130 rows) together cover all 460, so no
// clearing is needed.
QImage room()
{
    QImage image(900, 460, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient wall(0, 0, 0, 330);
    wall.setColorAt(0, QColor(0xf3, 0xe2, 0xc7));
    wall.setColorAt(1, QColor(0xe0, 0xc0, 0x98));
    p.fillRect(0, 0, 900, 330, wall);
    p.fillRect(0, 330, 900, 130, QColor(0x8a, 0x5a, 0x36));
    for (int x = 0; x < 900; x += 90)
        p.fillRect(x, 330, 3, 130, QColor(0x6e, 0x44, 0x26));
    // a window with a blue sky
    p.fillRect(560, 50, 250, 170, QColor(0x5a, 0x3a, 0x20));
    // Gradient points are picture coordinates, not relative to the filled rectangle, so 60 to 210
    // has to match the pane's top and bottom.
    QLinearGradient sky(0, 60, 0, 210);
    sky.setColorAt(0, QColor(0x6c, 0xa8, 0xe8));
    sky.setColorAt(1, QColor(0xc8, 0xe4, 0xff));
    p.fillRect(570, 60, 230, 150, sky);
    // The two bars cross at the pane's centre: 682 + 3 = 570 + 115 and 132 + 3 = 60 + 75.
    p.fillRect(682, 60, 6, 150, QColor(0x5a, 0x3a, 0x20));
    p.fillRect(570, 132, 230, 6, QColor(0x5a, 0x3a, 0x20));
    // a shelf
    p.fillRect(80, 120, 260, 14, QColor(0x6e, 0x44, 0x26));
    const QColor books[] = {QColor(0xc0, 0x39, 0x2b), QColor(0x27, 0x80, 0x60), QColor(0x2c, 0x3e, 0x90),
                            QColor(0xd3, 0x9c, 0x1f)};
    // Top and height change by the same amount, so each book stands on the shelf at y = 120: for i
    // = 2 the top is 76 and the height 44. Heights repeat after three books and colours after
    // four, so no two of the eight look alike.
    for (int i = 0; i < 8; ++i)
        p.fillRect(90 + i * 30, 60 + (i % 3) * 8, 24, 60 - (i % 3) * 8, books[i % 4]);
    return image;
}

QImage park()
{
    QImage image(900, 460, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 300);
    sky.setColorAt(0, QColor(0xff, 0xb0, 0x6a));
    sky.setColorAt(1, QColor(0xff, 0xe4, 0xb8));
    p.fillRect(0, 0, 900, 300, sky);
    // The default pen would put an outline around each shape.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0xf4, 0xd0));
    p.drawEllipse(QPointF(150, 110), 50, 50);
    p.setBrush(QColor(0x5f, 0x9e, 0x4a));
    p.drawRect(0, 300, 900, 160);
    p.setBrush(QColor(0x4a, 0x80, 0x3a));
    p.drawEllipse(QPointF(200, 320), 260, 50);
    p.drawEllipse(QPointF(740, 330), 300, 60);
    // The trunk goes first, because the crown, reaching from y = 135 to 245, has to hide its upper
    // end at 200.
    for (int x : {90, 380, 820}) {
        p.setBrush(QColor(0x6b, 0x45, 0x2a));
        p.drawRect(x - 10, 200, 20, 120);
        p.setBrush(QColor(0x3d, 0x7a, 0x32));
        p.drawEllipse(QPointF(x, 190), 60, 55);
    }
    return image;
}

// A simple standing figure on a transparent ground.
QImage character(QColor hair, QColor dress, QColor accent)
{
    QImage image(180, 260, QImage::Format_ARGB32);
    // Pixels the figure does not cover keep alpha 0, which the GIF writer maps to its transparent
    // index.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false); // hard edges keep the GIF palette small
    p.setPen(Qt::NoPen);
    // body
    QPainterPath body;
    body.moveTo(60, 120);
    body.lineTo(120, 120);
    body.lineTo(150, 260);
    body.lineTo(30, 260);
    body.closeSubpath();
    p.fillPath(body, dress);
    p.fillRect(80, 150, 20, 40, accent);
    // head and hair
    p.setBrush(hair);
    p.drawEllipse(QPointF(90, 70), 52, 58);
    p.setBrush(QColor(0xff, 0xe0, 0xc8));
    p.drawEllipse(QPointF(90, 82), 40, 44);
    // This band starts at y = 28 and is 26 high, so it covers the top of the face, which begins at
    // y = 38, as a fringe.
    p.setBrush(hair);
    p.drawRect(50, 28, 80, 26);
    // eyes
    p.setBrush(QColor(0x30, 0x20, 0x20));
    p.drawEllipse(QPointF(75, 86), 5, 7);
    p.drawEllipse(QPointF(105, 86), 5, 7);
    p.setBrush(accent);
    p.drawRect(82, 108, 16, 4);
    return image;
}

bool write(const QDir& dir, const QString& name, const QByteArray& bytes)
{
    const bool ok = picture_writer::save(bytes, dir.filePath(name));
    std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(dir.filePath(name)));
    return ok;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmora_draw_demo FOLDER\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    bool ok = write(dir, QStringLiteral("room.png"), picture_writer::png(room()));
    // Unlike &&, &= still calls write after an earlier failure, so one bad file does not stop the
    // rest, yet the exit code becomes 1.
    ok &= write(dir, QStringLiteral("park.ppm"), picture_writer::ppm(park()));
    ok &= write(dir, QStringLiteral("aoi.png"),
                picture_writer::png(character(QColor(0x2b, 0x3a, 0x67), QColor(0x4f, 0x86, 0xc6),
                                              QColor(0xe8, 0x4a, 0x5f))));
    ok &= write(dir, QStringLiteral("ren.gif"),
                picture_writer::gif(character(QColor(0x8b, 0x2e, 0x16), QColor(0x3c, 0x9d, 0x5d),
                                              QColor(0xf2, 0xc1, 0x4e))));
    ok &= write(dir, QStringLiteral("mio.png"),
                picture_writer::png(character(QColor(0x5e, 0x3c, 0x8c), QColor(0xe0, 0x7a, 0xa8),
                                              QColor(0xff, 0xff, 0xff))));
    return ok ? 0 : 1;
}
