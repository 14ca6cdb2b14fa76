// The main window as the IDE's tests use it: HOME is a temporary folder
// (holding the given settings file), instance channels live in another, and
// questions, notices and file dialogs are answered from the test's scripts.
#pragma once

#include "ide_test_util.h"
#include "qonmain.h"

#include <Qsci/qsciscintilla.h>

#include <QTabBar>
#include <QTemporaryDir>

#include <deque>
#include <memory>

struct TScriptedWindow {
    QTemporaryDir home;
    QTemporaryDir instances;
    std::unique_ptr<Tqonmainform> window;
    QStringList notices;
    QStringList questions; // title + "|" + text
    std::deque<QMessageBox::StandardButton> answers; // Cancel once they run out
    std::deque<QString> saveNames;                   // Cancel once they run out
    std::deque<QString> openNames;

    explicit TScriptedWindow(const QByteArray &ini = {})
    {
        qputenv("HOME", home.path().toUtf8());
        qputenv("QON_INSTANCE_DIR", instances.path().toUtf8());
        if (!ini.isEmpty())
            writeFile(home.filePath(".qon.ini"), ini);
        window = std::make_unique<Tqonmainform>();
        window->setNoticeHook([this](const QString &text) { notices << text; });
        window->setQuestionHook([this](const QString &title, const QString &text, QMessageBox::StandardButtons) {
            questions << title + "|" + text;
            return nextAnswer(answers, QMessageBox::Cancel);
        });
        window->setSaveDialogHook([this](const QString &, const QString &, const QString &, const QString &) {
            return nextAnswer(saveNames, QString());
        });
        window->setOpenDialogHook([this](const QString &, const QString &, const QString &, const QString &) {
            return nextAnswer(openNames, QString());
        });
        window->FormLoad();
    }
    QString path(const QString &name) const { return home.filePath(name); }
    QsciScintilla *editor(int i) const { return window->tab(i)->Editor; }
    QTabBar *tabBar() const { return window->findChild<QTabBar *>("TabControl1"); }
};
