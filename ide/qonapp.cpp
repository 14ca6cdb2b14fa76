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

#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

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

// SIGTERM, SIGINT and SIGHUP close the main window the ordinary way (with
// its questions for unsaved tabs), so a killed qon still writes its settings
// and removes its lock file.  The handler only writes a byte to a socket pair;
// the window reacts to it on the user interface thread.
int g_signalPipe[2] = {-1, -1};

void onQuitSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

void closeOnQuitSignals(QMainWindow *window)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, window);
    QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
        char byte = 0;
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &byte, 1);
        window->close();
    });
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        sigaction(signal, &action, nullptr);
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
        closeOnQuitSignals(&window);
        result = app.exec();
    }
    QFile::remove(lockFilePath(identifier));
    return result;
}
