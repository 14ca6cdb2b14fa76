// A test fixture loaded into the real qon binary as a generic Qt plugin
// (QT_QPA_GENERIC_PLUGINS=qondriver): it plays the user for the crash-recovery
// test.  It types into the editors with key events, uses the menus through
// their actions, answers message boxes with OK and writes what it saw, one
// line each, to the file named by QON_DRIVER_LOG.
//
// QON_DRIVER_PHASE=crash: type "Zé" into the tab qon opened, open a new tab
// and type "PUB main" into it, compile once, then log "compiled".
// QON_DRIVER_PHASE=crashme: type "Z" into the tab qon opened and choose
// Help > CrashMe.
// QON_DRIVER_PHASE=inspect: log every message box ("message: ..." with line
// breaks as "\n") and the tab captions ("tab: ..."), have qon write its
// recovery file from the tabs it shows (the hidden "Save Recovery" item),
// then log "saved".
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTabBar>
#include <QTimer>
#include <QWidget>
#include <QtGui/qgenericplugin.h>

namespace {

class TDriver : public QObject {
public:
    TDriver()
        : m_phase(qEnvironmentVariable("QON_DRIVER_PHASE")), m_log(qEnvironmentVariable("QON_DRIVER_LOG"))
    {
        connect(&m_timer, &QTimer::timeout, this, &TDriver::tick);
        m_timer.start(50);
    }

private:
    void log(const QString &line)
    {
        QFile file(m_log);
        if (file.open(QIODevice::Append))
            file.write(line.toUtf8() + '\n');
    }

    static QWidget *mainWindow()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->inherits("Tqonmainform") && w->isVisible())
                return w;
        return nullptr;
    }

    // The editor of the selected tab.
    static QWidget *visibleEditor(QWidget *window)
    {
        for (QWidget *w : window->findChildren<QWidget *>())
            if (w->inherits("QsciScintilla") && w->isVisible())
                return w;
        return nullptr;
    }

    static void type(QWidget *editor, const QString &text)
    {
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(editor, &press);
        }
    }

    static void trigger(QWidget *window, const char *name)
    {
        if (auto *action = window->findChild<QAction *>(name))
            action->trigger();
    }

    bool answerMessageBox()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return false;
        log("message: " + box->text().replace('\n', "\\n"));
        if (QAbstractButton *ok = box->button(QMessageBox::Ok))
            ok->click();
        else
            box->reject();
        return true;
    }

    void tick()
    {
        if (answerMessageBox() || m_busy || QApplication::activeModalWidget())
            return;
        QWidget *window = mainWindow();
        QWidget *editor = window ? visibleEditor(window) : nullptr;
        if (!editor)
            return;
        m_busy = true; // menu commands run nested event loops that call tick again
        if (m_phase == "crash")
            crash(window, editor);
        else if (m_phase == "crashme")
            crashMe(window, editor);
        else
            inspect(window);
    }

    void crash(QWidget *window, QWidget *editor)
    {
        type(editor, QString::fromUtf8("Zé"));
        trigger(window, "MenuNew");
        type(visibleEditor(window), "PUB main");
        trigger(window, "MenuCompileCurrent");
        log("compiled");
    }

    void crashMe(QWidget *window, QWidget *editor)
    {
        type(editor, "Z");
        trigger(window, "MenuCrash");
        log("still running");
    }

    void inspect(QWidget *window)
    {
        if (auto *tabs = window->findChild<QTabBar *>("TabControl1"))
            for (int i = 0; i < tabs->count(); ++i)
                log("tab: " + tabs->tabText(i));
        trigger(window, "MenuSaveRecovery");
        log("saved");
    }

    QString m_phase;
    QString m_log;
    QTimer m_timer;
    bool m_busy = false;
};

} // namespace

class TDriverPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "qon_test_driver.json")
public:
    QObject *create(const QString &, const QString &) override { return new TDriver; }
};

#include "qon_test_driver.moc"
