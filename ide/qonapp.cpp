// Process start and end of qon, in order: lock file, instance check,
// command line, splash, main window, event loop, lock file removal.
#include "qonapp.h"

#include "SplashScreenUnit.h"
#include "qonmain.h"
#include "qonstartup.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QIcon>

#include <cstdio>

namespace {

void printLine(const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    if (!text.endsWith('\n'))
        std::fputc('\n', stdout);
    std::fflush(stdout);
}

QStringList argumentsOf(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args;
}

} // namespace

int qonMain(int argc, char **argv)
{
    const QString identifier = instanceIdentifier();
    QString lockMessage;
    CheckLockFile(identifier, lockMessage); // the descriptor stays open until exit
    if (!lockMessage.isEmpty())
        printLine(lockMessage);

    const QStringList arguments = argumentsOf(argc, argv);
    if (sendToRunningInstance(identifier, absoluteFileParameters(arguments)))
        return 0;

    const TCommandLine commandLine =
        parseCommandLine(arguments, [](const QString &path) { return QFileInfo::exists(path); });
    if (commandLine.stop) {
        std::fputs(commandLine.output.toLocal8Bit().constData(), stdout);
        return commandLine.exitCode;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName("qon");
    QApplication::setApplicationDisplayName("qon");
    // The icons live in the static library; make sure the linker keeps them.
    Q_INIT_RESOURCE(qon_icons);
    QApplication::setWindowIcon(QIcon(":/icons/qon.svg"));
    auto *splash = new TSplashScreen; // the main window's splash timer frees it
    splash->setAttribute(Qt::WA_DeleteOnClose);
    splash->show();
    QApplication::processEvents();

    int result = 0;
    {
        Tqonmainform window;
        window.setSplashScreen(splash);
        window.FormLoad();
        if (!commandLine.device.isEmpty())
            window.settings().terminalDeviceOverride = commandLine.device;
        window.startInstanceServer(identifier);
        window.setCommandLineFiles(commandLine.files);
        if (window.ReadRecovery() && commandLine.files.isEmpty())
            window.MenuNewClick(nullptr);
        window.show();
        result = app.exec();
    }
    QFile::remove(lockFilePath(identifier));
    return result;
}
