// The reference for start-up and memory: the least a Qt Widgets program does to
// put a window on screen, a top-level label. Given an argument, it shows that
// text instead of the default one.
#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QLabel label(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("Hello"));
    label.show();
    return QApplication::exec();
}
