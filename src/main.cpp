#include "player/player.h"
#include "script/scenario_loading.h"
#include "stage/stage.h"

#include <QApplication>
#include <QThread>

#include <cstdio>

int main(int argc, char* argv[])
{
    // This thread is the main thread for Qt before the loading thread touches Qt.
    QThread::currentThread();
    velmora::scenario_loading loading;
    QApplication app(argc, argv);
    velmora::stage stage;

    QString error;
    auto script = loading.take(&error);
    if (!script) {
        std::fprintf(stderr, "%s\n", error.toUtf8().constData());
        return EXIT_FAILURE;
    }

    velmora::player player(stage, std::move(*script));
    player.start();
    stage.show();
    QApplication::exec();
    return EXIT_SUCCESS;
}
