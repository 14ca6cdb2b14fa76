#include "qonmain.h"

#include <QMenuBar>

Tqonmainform::Tqonmainform(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle("qon");
    resize(1000, 700);
    buildMenus();
}

void Tqonmainform::buildMenus()
{
    for (const char *title : {"&File", "&Edit", "&View", "&Compile", "&Help"})
        menuBar()->addMenu(tr(title));
}
