#include "player/player.h"
#include "script/scenario.h"
#include "stage/stage.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    velmora::stage stage;

    QString error;
    auto script = velmora::scenario::load(&error);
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
