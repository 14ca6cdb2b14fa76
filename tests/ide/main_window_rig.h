// A main window for GUI tests: its HOME is a temporary folder (with the given
// settings file, if any) and its notices are collected instead of shown.
#pragma once

#include "ide_test_util.h"
#include "qonmain.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

inline std::unique_ptr<Tqonmainform> makeTestWindow(const QTemporaryDir &home, const QByteArray &ini,
                                                    QStringList &notices)
{
    qputenv("HOME", home.path().toUtf8());
    if (!ini.isEmpty())
        writeFile(home.filePath(".qon.ini"), ini);
    auto window = std::make_unique<Tqonmainform>();
    window->setNoticeHook([&notices](const QString &text) { notices << text; });
    return window;
}
