// A main window for the editor-aid tests (search, go to line, code help,
// the character chart, the help and image download windows): HOME is a
// temporary folder, notices and questions are recorded, modal windows go to
// `onDialog` instead of running, and the device dialogs of every compile
// window are answered by the test.
#pragma once

#include "compiler.h"
#include "ide_test_util.h"
#include "qonmain.h"

#include <Qsci/qsciscintilla.h>

#include <QDialog>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <memory>

struct TAidsRig {
    QTemporaryDir home;
    QTemporaryDir instances;
    std::unique_ptr<Tqonmainform> window;
    QStringList notices;
    QStringList questions;
    std::deque<QMessageBox::StandardButton> answers;
    std::function<void(QDialog &)> onDialog;
    QStringList dialogsRun; // object names of the modal windows, in order
    QStringList told;       // messages of the compile windows

    TAidsRig()
    {
        qputenv("HOME", home.path().toUtf8());
        qputenv("QON_INSTANCE_DIR", instances.path().toUtf8());
        window = std::make_unique<Tqonmainform>();
        window->setNoticeHook([this](const QString &text) { notices << text; });
        window->setQuestionHook([this](const QString &title, const QString &text, QMessageBox::StandardButtons) {
            questions << title + "|" + text;
            return nextAnswer(answers, QMessageBox::Cancel);
        });
        window->setDialogHook([this](QDialog &dialog) {
            dialogsRun << dialog.objectName();
            if (onDialog)
                onDialog(dialog);
        });
        window->setCompileFormHook([this](TCompilerForm &form) {
            TDeviceHooks &hooks = form.deviceHooks();
            hooks.message = [this](const std::string &text) { told << QString::fromStdString(text); };
            hooks.question = [](const std::string &, const std::string &) { return TLocateAnswer::No; };
            hooks.scanPorts = [] { return std::vector<std::string>(); };
        });
        window->FormLoad();
        window->show();
    }

    QString path(const QString &name) const { return home.filePath(name); }
    // Writes `text` to `name` in HOME and opens it; the editor of its tab.
    QsciScintilla *open(const QString &name, const QByteArray &text)
    {
        writeFile(path(name), text);
        window->OpenFile(path(name));
        return window->tab(window->currentTabIndex())->Editor;
    }
};
