// The reference for start-up and memory: the least a Qt Widgets program does to
// put a window on screen, a top-level label.
//   velmora_bench_bare_window [--size WIDTHxHEIGHT] [--font FAMILY POINTS] [TEXT]
// With --size the window opens at that size, so that it paints, sends and is
// read back as many pixels as the program it is compared with; with --font it
// looks up and draws the same font.
#include <QApplication>
#include <QLabel>

#include <cstring>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    int first = 1;
    QSize size;
    if (argc > first + 1 && std::strcmp(argv[first], "--size") == 0) {
        const QList<QByteArray> parts = QByteArray(argv[first + 1]).split('x');
        if (parts.size() == 2)
            size = QSize(parts[0].toInt(), parts[1].toInt());
        first += 2;
    }
    if (argc > first + 2 && std::strcmp(argv[first], "--font") == 0) {
        QApplication::setFont(QFont(QString::fromLocal8Bit(argv[first + 1]), QByteArray(argv[first + 2]).toInt()));
        first += 3;
    }
    QLabel label(argc > first ? QString::fromLocal8Bit(argv[first]) : QStringLiteral("Hello"));
    if (size.isValid())
        label.resize(size);
    label.show();
    return QApplication::exec();
}
