// The scripted main window for the editor-aid tests (search, go to line,
// code help, the character chart, the help and image download windows):
// modal windows go to `onDialog` instead of running, and the device dialogs
// of every compile window are answered by the test.
#pragma once

#include "compiler.h"
#include "scripted_window.h"

#include <QDialog>

#include <functional>

struct TAidsRig : TScriptedWindow {
    std::function<void(QDialog &)> onDialog;
    QStringList dialogsRun; // object names of the modal windows, in order
    QStringList told;       // messages of the compile windows

    TAidsRig()
    {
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
        window->show();
    }

    // Writes `text` to `name` in HOME and opens it; the editor of its tab.
    QsciScintilla *open(const QString &name, const QByteArray &text)
    {
        writeFile(path(name), text);
        window->OpenFile(path(name));
        return window->tab(window->currentTabIndex())->Editor;
    }
};
