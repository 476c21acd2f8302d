// The reference for start-up and memory: the least a Qt Widgets program does to
// put a window on screen, a top-level label.
//   velmora_bench_bare_window [--size WIDTHxHEIGHT] [TEXT]
// With --size the window opens at that size, so that it paints, sends and is
// read back as many pixels as the program it is compared with.
#include <QApplication>
#include <QLabel>

#include <cstring>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    int first = 1;
    QSize size;
    if (argc > 2 && std::strcmp(argv[1], "--size") == 0) {
        const QList<QByteArray> parts = QByteArray(argv[2]).split('x');
        if (parts.size() == 2)
            size = QSize(parts[0].toInt(), parts[1].toInt());
        first = 3;
    }
    QLabel label(argc > first ? QString::fromLocal8Bit(argv[first]) : QStringLiteral("Hello"));
    if (size.isValid())
        label.resize(size);
    label.show();
    return QApplication::exec();
}
