// TCompilerForm: the small window that stays on top while the compiler or the
// loader works.  It makes the compiler's settings, runs the compiler on
// TCompileThread and the loader on TLoadThread, keeps the user interface
// alive while it waits, shows progress (text, five running spots, a wrapping
// progress bar), notices a worker that has stopped reporting, collects the
// messages and the image, finds the chip when the device is wrong, and writes
// .binary and .eeprom files.
//
// One compile or detect command owns one window:
//
//     TCompilerForm form(mainWindow);
//     form.setFileName(tab->FileName);
//     form.setSearchPaths(paths); form.setDefines(defines); ...
//     form.show();
//     if (form.CompileFile(false)) { form.SelectPort(device); form.DownloadImage(1, {}); }
//     for (const TCompileMessage &m : form.messages()) ...
//
// Every message box and question goes through deviceHooks(), so an owner (or
// a test) can answer them without a modal dialog.
#pragma once

#include "CompileSession.h"
#include "DeviceChoice.h"
#include "Propeller.h"

#include <QStringList>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class QLabel;
class QProgressBar;

// The compiler's entry point, replaceable so tests can run a worker that
// stalls or crashes.
using TCompileFunction = std::function<TCompileResult(TCompileSettings, const std::string &)>;

// The compile worker: runs one compile on its own thread and reports through
// the hand-over.  Created suspended; Start runs it once.
class TCompileThread {
public:
    struct Job {
        std::shared_ptr<THandOver> handOver;
        TCompileSettings settings;
        std::string fileName;
        TCompileFunction compile;
        TCompileResult result;
        bool compileResult = false;
    };

    TCompileThread(std::shared_ptr<Job> job, const std::string &topName);
    // Joins a worker that has finished; one that never returned is released
    // to end on its own (it keeps what it uses alive).
    ~TCompileThread();
    TCompileThread(const TCompileThread &) = delete;
    TCompileThread &operator=(const TCompileThread &) = delete;

    void Start();
    const std::string &topName() const { return m_topName; }

private:
    static void Execute(const std::shared_ptr<Job> &job);

    std::shared_ptr<Job> m_job;
    std::string m_topName;
    std::thread m_thread;
};

// How a load worker ended; Running until it has.
enum class TLoadOutcome {
    Loaded, // the image is in the chip
    Failed, // the chip answered but the download failed
    NoChip, // no chip answered on the device
    Running,
};

// The load worker: Connect and Load of one TPropeller on its own thread.
class TLoadThread {
public:
    struct Job {
        std::shared_ptr<THandOver> handOver;
        std::shared_ptr<TPropeller> loader;
        std::string device;
        int command = 1;
        std::shared_ptr<std::atomic<TLoadOutcome>> result;
    };

    explicit TLoadThread(std::shared_ptr<Job> job);
    ~TLoadThread();
    TLoadThread(const TLoadThread &) = delete;
    TLoadThread &operator=(const TLoadThread &) = delete;

    void Start();

private:
    static void Execute(const std::shared_ptr<Job> &job);

    std::shared_ptr<Job> m_job;
    std::thread m_thread;
};

class TSpotBox;

class TCompilerForm : public QWidget {
    Q_OBJECT
public:
    using TEditorSource = std::function<std::optional<std::string>(const std::string &path)>;

    explicit TCompilerForm(QWidget *owner = nullptr);
    ~TCompilerForm() override;

    // What the owner gives before a compile.
    void setFileName(const QString &fileName) { m_fileName = fileName; }
    QString fileName() const { return m_fileName; }
    void setSearchPaths(const QStringList &paths) { m_searchPaths = paths; }
    void setDefines(const QStringList &defines) { m_defines = defines; }
    void setOptimisations(std::uint32_t flags) { m_optimisations = flags; }
    void setDoWarn(bool on) { m_doWarn = on; }
    void setDoInfo(bool on) { m_doInfo = on; }
    // Serves unsaved editor text; called on the compile worker thread while
    // the owner's window is disabled.
    void setEditorSource(TEditorSource source) { m_editorSource = std::move(source); }
    // The listing window's clear and add-lines operations (both or neither).
    void setListingReceiver(std::function<void()> clear, std::function<void(const QStringList &)> addLines);
    void setBaudRate(int rate) { m_baudRate = rate; }
    int baudRate() const { return m_baudRate; }
    // Keys pressed while the window has the focus (the owner's command keys).
    void setKeyDownHook(std::function<void(QKeyEvent *)> hook) { m_keyDown = std::move(hook); }

    // Places the window centred over `owner` (the main window).
    void centreOver(const QWidget *owner);

    // Compiles the file; true on success.  Each of these returns at once
    // (false) while a worker of this window runs.
    bool CompileFile(bool archiveWanted);
    // Downloads the compiled image (empty file name) or an image file on the
    // port: command 1 RAM, 3 EEPROM.  True when the chip took it.
    bool DownloadImage(int command, const QString &fileName = QString());
    void SelectPort(const QString &device);
    QString port() const { return QString::fromStdString(m_device.port()); }
    void setPort(const QString &port) { m_device.setPort(port.toStdString()); }
    bool LocateProp();
    void Detect_Prop();
    bool SaveBinary(const QString &fileName, bool wholeImage);

    // Results of the last compile.
    const std::vector<TCompileMessage> &messages() const { return m_messages; }
    QStringList messageLines() const;
    QStringList objectHierarchy() const { return m_hierarchy; }
    const std::array<std::uint8_t, kImageSize> &image() const { return m_image; }
    int imageSize() const { return m_imageSize; }
    // The code-help index of the last successful compile, or nothing.
    const std::optional<TSymTable> &symbolIndex() const { return m_symbols; }
    // Where the last compile wrote its archive; empty when it wrote none.
    QString archivePath() const { return m_archivePath; }

    // Device access, questions and message boxes (see DeviceChoice.h); the
    // window fills the dialogs with its own unless replaced.
    TDeviceHooks &deviceHooks() { return m_device.hooks(); }
    void setCompileFunction(TCompileFunction compile) { m_compile = std::move(compile); }
    void setWaitTimings(const TWaitTimings &timings) { m_waitTimings = timings; }
    void setLoaderTimings(const TPropellerTimings &timings);

    // Version text of the compiler, fixed at build time.
    static QString compilerVersion();

    // Widgets and handlers.
    void UpdateProgress(const QString &text);
    void fPulse();
    void FormShow();
    void AdvanceSpots();
    QColor spotColour(int spot) const;
    bool busy() const { return m_busy; }

    QLabel *Label1 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *PropPort = nullptr;
    QWidget *SpotPanel = nullptr;
    std::array<QWidget *, 5> Spots{};
    QProgressBar *ProgressBar1 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildWidgets();
    void installDialogs();
    bool waitForWorker(THandOver &handOver);
    void tell(const QString &text);
    void finishCompile(const TCompileThread::Job &job, bool crashed, bool archiveWithdrawn);

    QString m_fileName;
    QStringList m_searchPaths;
    QStringList m_defines;
    std::uint32_t m_optimisations = 0;
    bool m_doWarn = false;
    bool m_doInfo = false;
    TEditorSource m_editorSource;
    std::function<void()> m_listingClear;
    std::function<void(const QStringList &)> m_listingAdd;
    int m_baudRate = 115200;
    std::function<void(QKeyEvent *)> m_keyDown;

    TDeviceChoice m_device;
    TCompileFunction m_compile;
    TWaitTimings m_waitTimings;
    std::optional<TPropellerTimings> m_loaderTimings;

    std::vector<TCompileMessage> m_messages;
    QStringList m_hierarchy;
    std::array<std::uint8_t, kImageSize> m_image{};
    int m_imageSize = 0;
    std::optional<TSymTable> m_symbols;
    QString m_archivePath;

    bool m_busy = false;         // a worker runs
    bool m_closeWanted = false;  // the window was closed while a worker ran
};
