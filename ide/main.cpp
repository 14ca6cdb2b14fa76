#include "qonmain.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Tqonmainform window;
    window.show();
    return app.exec();
}
