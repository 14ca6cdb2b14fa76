// The compile window and its two workers; see compiler.h.
#include "compiler.h"

#include "PortAdvice.h"
#include "PortConfig.h"
#include "SimulatorPort.h"
#include "StyledMessage.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

// ---------------------------------------------------------------------------------------
// Workers.

// Joins a worker that has finished. One still inside its work (stuck in the compiler or
// the loader) cannot be stopped from here: it is released to end on its own, keeping
// alive what its job holds.
template <typename Job>
static void releaseWorker(std::thread &thread, const std::shared_ptr<Job> &job)
{
    if (!thread.joinable())
        return;
    // A finished worker is joined; one still running is detached and left to end on its own. The
    // thread holds its own `shared_ptr` copy of the job, so the job stays alive as long as a
    // detached thread needs it.
    if (job->handOver->running())
        thread.detach();
    else
        thread.join();
}

TCompileThread::TCompileThread(std::shared_ptr<Job> job, const std::string &topName)
    : m_job(std::move(job)), m_topName(topName)
{
}

TCompileThread::~TCompileThread() { releaseWorker(m_thread, m_job); }

void TCompileThread::Start()
{
    // The thread receives a copy of the job pointer rather than `this`, so it can outlive the
    // `TCompileThread` that started it.
    m_thread = std::thread(&TCompileThread::Execute, m_job);
}

void TCompileThread::Execute(const std::shared_ptr<Job> &job)
{
    THandOver &handOver = *job->handOver;
    handOver.resetPulses();
    // The compiler's progress texts and pulses go through the hand-over to the waiting GUI thread;
    // the worker never touches a widget.
    job->settings.OnLoadProgress = [&handOver](const std::string &text) { handOver.postText(text); };
    job->settings.OnPulse = [&handOver] { handOver.pulse(); };
    try {
        job->result = job->compile(job->settings, job->fileName);
    } catch (const std::exception &failure) {
        // The front door turns the compiler's own failures into results; anything
        // else escaping it still must not take the program down with the worker.
        job->result = {};
        // The whole result is reset first, so partial output is dropped and only `crashed` and
        // `crashMessage` describe the failure.
        job->result.crashed = true;
        job->result.crashMessage = failure.what();
    }
    // `compileResult` is the one flag the window reads back to decide success.
    job->compileResult = job->result.success;
    // `finished()` comes last, once every field of the job has been written, so the waiting side
    // may read them.
    handOver.finished();
}

TLoadThread::TLoadThread(std::shared_ptr<Job> job) : m_job(std::move(job)) {}

TLoadThread::~TLoadThread() { releaseWorker(m_thread, m_job); }

void TLoadThread::Start()
{
    m_thread = std::thread(&TLoadThread::Execute, m_job);
}

void TLoadThread::Execute(const std::shared_ptr<Job> &job)
{
    THandOver &handOver = *job->handOver;
    handOver.resetPulses();
    *job->result = TLoadOutcome::Running;
    TPropeller &loader = *job->loader;
    loader.OnStatus = [&handOver](const std::string &text) { handOver.postText(text); };
    loader.OnProgress = [&handOver] { handOver.pulse(); };
    // `Connect` returns a positive value when a chip answers on the device, and only then is the
    // image loaded with the command. Otherwise the outcome is NoChip, which lets the window go
    // looking for the chip.
    if (loader.Connect(DevicePath(job->device)) > 0)
        *job->result = loader.Load(job->command) ? TLoadOutcome::Loaded : TLoadOutcome::Failed;
    else
        *job->result = TLoadOutcome::NoChip;
    // With the callbacks cleared, later calls on the shared loader, such as the window's
    // `Disconnect`, no longer post to this job's hand-over.
    loader.OnStatus = nullptr;
    loader.OnProgress = nullptr;
    handOver.finished();
}

// ---------------------------------------------------------------------------------------
// The window.

namespace {
const QColor kWindowColour(0x74, 0xD5, 0xD5);

// The spot animation runs on across waits and windows.
TSpotAnimator &spotAnimator()
{
    // A function-local static shared by every compile window, so the lit spot carries on from one
    // wait to the next.
    static TSpotAnimator animator;
    return animator;
}

QString forDisplay(const std::string &text)
{
    // Messages break lines with \r; Qt labels and boxes need \n, as in the three-line loader
    // message further down.
    return QString::fromStdString(text).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}
} // namespace

// One of the five spots; paints itself in the colour the window gives it.
class TSpotBox : public QWidget {
public:
    TSpotBox(TCompilerForm *form, int spot, QWidget *parent) : QWidget(parent), m_form(form), m_spot(spot)
    {
        setFixedSize(20, 20);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Each paint asks the window for its colour, so a spot needs only `update()` when the lit
        // spot moves.
        painter.fillRect(rect(), m_form->spotColour(m_spot)); // Spot1Paint
    }

private:
    TCompilerForm *m_form;
    int m_spot;
};

TCompilerForm::TCompilerForm(QWidget *owner)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_device(TDeviceHooks::system()), m_compile(&CompileProgram)
{
    setObjectName(QStringLiteral("CompilerForm"));
    setWindowTitle(QStringLiteral("Compiler"));
    buildWidgets();
    installDialogs();
}

TCompilerForm::~TCompilerForm() = default;

void TCompilerForm::buildWidgets()
{
    setFixedSize(298, 84);
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, kWindowColour);
    setPalette(colours);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont big(QStringLiteral("Sans"));
    big.setPixelSize(19);
    Label1->setFont(big);
    Label1->move(8, 4);
    Label3 = new QLabel(QStringLiteral("Propeller on Port :"), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->move(8, 30);
    Label3->hide();
    PropPort = new QLabel(this);
    PropPort->setObjectName(QStringLiteral("PropPort"));
    PropPort->move(130, 30);
    PropPort->hide();

    SpotPanel = new QWidget(this);
    SpotPanel->setObjectName(QStringLiteral("SpotPanel"));
    SpotPanel->setGeometry(0, 44, 298, 20);
    // The 20-px spots sit at 56-px steps across the 298-px window. The boxes are numbered 1 to 5,
    // the numbers `spotColour` compares with `litSpot()`.
    static const int kSpotX[5] = {24, 80, 136, 192, 248};
    for (int i = 0; i < 5; ++i) {
        Spots[static_cast<std::size_t>(i)] = new TSpotBox(this, i + 1, SpotPanel);
        Spots[static_cast<std::size_t>(i)]->setObjectName(QStringLiteral("Spot%1").arg(i + 1));
        Spots[static_cast<std::size_t>(i)]->move(kSpotX[i], 0);
    }
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setGeometry(0, 64, 298, 20);
}

void TCompilerForm::installDialogs()
{
    TDeviceHooks &hooks = m_device.hooks();
    hooks.message = [this](const std::string &text) {
        // Messages are parented to the compile window while it is showing and to its owner
        // otherwise.
        ShowStyledMessage(isVisible() ? this : parentWidget(), QStringLiteral("Compiler"), forDisplay(text));
    };
    hooks.question = [this](const std::string &caption, const std::string &text) {
        QMessageBox box(QMessageBox::Warning, QString::fromStdString(caption), forDisplay(text),
                        QMessageBox::NoButton, parentWidget());
        QPushButton *yes = box.addButton(QMessageBox::Yes);
        QPushButton *all = box.addButton(QStringLiteral("All"), QMessageBox::AcceptRole);
        QPushButton *no = box.addButton(QMessageBox::No);
        box.setDefaultButton(yes);
        // Escape is mapped to Yes, so dismissing the box answers Yes, the same as the default
        // button.
        box.setEscapeButton(yes); // closing the question is taken as Yes
        box.exec();
        if (box.clickedButton() == all)
            return TLocateAnswer::All;
        if (box.clickedButton() == no)
            return TLocateAnswer::No;
        return TLocateAnswer::Yes;
    };
    hooks.portConfig = [this](const std::string &port) {
        // The port dialog opens with the asked-about port selected, and whatever port it holds
        // when it closes is returned; its `exec()` result is not checked.
        TPortConfig config(parentWidget());
        config.setSelectedPort(QString::fromStdString(port));
        config.exec();
        return config.selectedPort().toStdString();
    };
}

void TCompilerForm::setListingReceiver(std::function<void()> clear,
                                       std::function<void(const QStringList &)> addLines)
{
    m_listingClear = std::move(clear);
    m_listingAdd = std::move(addLines);
}

void TCompilerForm::setLoaderTimings(const TPropellerTimings &timings)
{
    m_loaderTimings = timings;
}

QString TCompilerForm::compilerVersion()
{
    return QStringLiteral(QON_VERSION);
}

void TCompilerForm::tell(const QString &text)
{
    if (m_device.hooks().message)
        m_device.hooks().message(text.toStdString());
}

QStringList TCompilerForm::messageLines() const
{
    QStringList lines;
    for (const TCompileMessage &message : m_messages)
        lines << QString::fromStdString(message.text);
    return lines;
}

// ---------------------------------------------------------------------------------------
// Waiting, progress and the spots.

bool TCompilerForm::waitForWorker(THandOver &handOver)
{
    TWaitCallbacks callbacks;
    // During the wait, texts go to the label, pulses advance the bar, and idle time turns the
    // spots and runs the event loop so the window stays responsive.
    callbacks.onText = [this](const std::string &text) { UpdateProgress(QString::fromStdString(text)); };
    callbacks.onPulse = [this] { fPulse(); };
    callbacks.onIdle = [this] {
        AdvanceSpots();
        QApplication::processEvents();
    };
    // `m_busy` covers the whole wait. Compile, download and detect calls reached through
    // `processEvents` return at once, and `closeEvent` defers the close.
    m_busy = true;
    const bool finished = WaitForWorker(handOver, callbacks, m_waitTimings);
    m_busy = false;
    return finished;
}

void TCompilerForm::UpdateProgress(const QString &text)
{
    Label1->setText(text);
    Label1->adjustSize();
    // Centres the label horizontally: a 100-px label in the 298-px window goes to x 99.
    Label1->move(static_cast<int>(width() / 2.0 - Label1->width() / 2.0), Label1->y());
    fPulse();
}

void TCompilerForm::fPulse()
{
    ProgressBar1->setValue(NextProgressPosition(ProgressBar1->value()));
}

void TCompilerForm::AdvanceSpots()
{
    // The five spots are repainted only when the animator reports that the lit spot changed.
    if (spotAnimator().advance())
        for (QWidget *spot : Spots)
            spot->update();
}

QColor TCompilerForm::spotColour(int spot) const
{
    // The lit spot is 0x20 lighter on each channel and the others 0x20 darker: (0x74,0xD5,0xD5)
    // becomes (0x94,0xF5,0xF5) when lit and (0x54,0xB5,0xB5) otherwise.
    const int step = spot == spotAnimator().litSpot() ? 0x20 : -0x20;
    return QColor(kWindowColour.red() + step, kWindowColour.green() + step, kWindowColour.blue() + step);
}

void TCompilerForm::FormShow()
{
    ProgressBar1->setFixedHeight(20);
    SpotPanel->setFixedHeight(20);
    raise();
    activateWindow();
    AdvanceSpots();
    setFixedHeight(85);
}

void TCompilerForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TCompilerForm::closeEvent(QCloseEvent *event)
{
    if (m_busy) {
        // The worker owns the port or the compiler's state: let it finish
        // (every loader wait is bounded) and hide the window afterwards.
        m_closeWanted = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void TCompilerForm::keyPressEvent(QKeyEvent *event)
{
    // A key hook, when set, takes every key in place of the default handling.
    if (m_keyDown)
        m_keyDown(event);
    else
        QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------
// Compiling.

void TCompilerForm::centreOver(const QWidget *owner)
{
    if (!owner)
        return;
    const QRect area = owner->frameGeometry();
    // Centres over the owner's frame: an owner at (100,50) sized 800x600 puts a 298x84 window at
    // (351,308).
    move(area.left() + static_cast<int>(area.width() / 2.0 - width() / 2.0),
         area.top() + static_cast<int>(area.height() / 2.0 - height() / 2.0));
}

bool TCompilerForm::CompileFile(bool archiveWanted)
{
    // While a compile or download is already waiting, a new compile returns false without touching
    // the previous results.
    if (m_busy)
        return false;
    TCompileRequest request;
    request.fileName = m_fileName.toStdString();
    for (const QString &path : m_searchPaths)
        request.searchPaths.push_back(path.toStdString());
    for (const QString &define : m_defines)
        request.defines.push_back(define.toStdString());
    request.optimisations = m_optimisations;
    request.doWarn = m_doWarn;
    request.doInfo = m_doInfo;
    request.archiveWanted = archiveWanted;
    // The source callback may outlive this call when a stalled worker is
    // released, so it reaches the owner only while the window still waits.
    auto waiting = std::make_shared<std::atomic<bool>>(true);
    // `served` records whether the editor supplied any file text, which decides below whether the
    // archive request is withdrawn.
    auto served = std::make_shared<std::atomic<bool>>(false);
    if (m_editorSource) {
        request.editorSource = [source = m_editorSource, waiting, served](const std::string &path)
            -> std::optional<std::string> {
            // Once the wait is over, the callback answers `nullopt` without calling the owner's
            // source, even if a released worker still asks.
            if (!*waiting)
                return std::nullopt;
            std::optional<std::string> text = source(path);
            // Only text the editor actually supplied marks `served`; an answer of `nullopt` leaves
            // the file to be read from disk.
            if (text)
                *served = true;
            return text;
        };
    }
    // With a listing receiver, the listing is cleared before compiling and a listing is requested;
    // without one, no listing is asked for.
    if (m_listingClear) {
        m_listingClear();
        request.listingWanted = true;
    }

    // The job is shared so that a worker released by the watchdog can keep using it after this
    // call returns.
    auto job = std::make_shared<TCompileThread::Job>();
    job->handOver = std::make_shared<THandOver>();
    job->settings = MakeCompileSettings(request);
    job->fileName = request.fileName;
    job->compile = m_compile;
    // Results of the previous compile are dropped before the worker starts, so a stalled compile
    // leaves them empty.
    m_messages.clear();
    m_hierarchy.clear();
    m_symbols.reset();
    bool finished = false;
    {
        // The worker lives only inside this block: its destructor joins it, or detaches it when
        // the wait gave up while it was still running.
        TCompileThread worker(job, TopName(request.fileName));
        job->handOver->start();
        worker.Start();
        finished = waitForWorker(*job->handOver);
        *waiting = false;
    }
    // The archive is withdrawn when the compile read any file from the editor rather than from
    // disk, because every zipped file must be saved.
    const bool archiveWithdrawn = archiveWanted && *served;
    finishCompile(*job, !finished, archiveWithdrawn);
    m_closeWanted = false;
    hide();
    // True only when the worker finished and the compiler reported success.
    return finished && job->compileResult;
}

void TCompilerForm::finishCompile(const TCompileThread::Job &job, bool stalled, bool archiveWithdrawn)
{
    // A worker released by the watchdog may still write its result: read
    // nothing of it but the fact that it stalled.
    static const TCompileResult kNothing;
    const TCompileResult &result = stalled ? kNothing : job.result;
    // `driverOk` needs both a finished worker and a successful compile; a stalled worker always
    // counts as a failure.
    const bool driverOk = !stalled && job.compileResult;
    std::string crash;
    if (stalled || result.crashed)
        crash = "Compiler Crashed!";
    if (!driverOk) {
        hide();
        tell(QStringLiteral("Compile Error"));
        // A failed compile shows "Compile Error" in place of the archive message.
        archiveWithdrawn = false;
    }
    m_messages = CollectMessages(crash, result);
    if (result.crashed && !result.crashMessage.empty())
        m_messages.insert(m_messages.begin() + 1, {result.crashMessage, std::nullopt});
    if (driverOk) {
        // The compiled bytes are copied into the window's image buffer, and `programSize` records
        // how much of it the program fills.
        std::copy(result.image.begin(), result.image.end(), m_image.begin());
        m_imageSize = result.programSize;
    }
    // The archive message is shown only when there are no compile errors.
    if (archiveWithdrawn && result.errors.empty())
        tell(QStringLiteral("All files to be zipped must be saved to disk"));
    if (driverOk && m_listingAdd) {
        // The summary goes out first, then the detail, each as a separate `addLines` batch.
        for (const auto *part : {&result.ListingSummary, &result.ListingDetail}) {
            QStringList lines;
            for (const std::string &line : *part)
                lines << QString::fromStdString(line);
            m_listingAdd(lines);
        }
    }
    // The archive path is kept only when the compile succeeded and the archive was written;
    // otherwise it is empty.
    m_archivePath = driverOk && result.archiveWritten ? QString::fromStdString(result.archivePath) : QString();
    if (driverOk) {
        for (const std::string &line : result.objectHierarchy)
            m_hierarchy << QString::fromStdString(line);
        m_symbols = result.symbols;
    }
}

// ---------------------------------------------------------------------------------------
// Devices.

void TCompilerForm::SelectPort(const QString &device)
{
    m_device.SelectPort(device.toStdString());
}

bool TCompilerForm::LocateProp()
{
    return m_device.LocateProp();
}

bool TCompilerForm::DownloadImage(int command, const QString &fileName)
{
    if (m_busy)
        return false;
    // With no port chosen yet, the chip is searched for first, and if none is found the download
    // ends.
    if (m_device.portMissing() && !LocateProp())
        return false;
    Label3->show();
    PropPort->setText(port());
    PropPort->adjustSize();
    PropPort->show();

    auto loader = std::make_shared<TPropeller>();
    if (m_loaderTimings)
        loader->setTimings(*m_loaderTimings);
    // An empty file name sends the image from the last compile, the whole buffer.
    if (fileName.isEmpty()) {
        loader->SetImage(m_image.data(), m_image.size());
    } else if (!loader->LoadFile(fileName.toStdString())) {
        tell(QStringLiteral("Could not load binary file ") + fileName);
        return false;
    }
    loader->PrepareImage();
    // The checksum is checked before the window is shown or any worker starts, so a bad image
    // never reaches the port.
    if (!loader->ChecksumValid()) {
        tell(QStringLiteral("Invalid propeller image! - This is _very_ bad!"));
        loader->Disconnect();
        return false;
    }
    show();
    QApplication::processEvents();

    auto job = std::make_shared<TLoadThread::Job>();
    job->handOver = std::make_shared<THandOver>();
    job->loader = loader;
    job->device = port().toStdString();
    job->command = command;
    // The outcome starts as Running, and a worker that never finishes leaves it there.
    job->result = std::make_shared<std::atomic<TLoadOutcome>>(TLoadOutcome::Running);
    bool finished = false;
    {
        TLoadThread worker(job);
        job->handOver->start();
        worker.Start();
        finished = waitForWorker(*job->handOver);
        if (!finished) {
            hide();
            tell(QStringLiteral("Propeller Loader Crashed!!"));
        }
    }
    hide();
    m_closeWanted = false;

    // A worker still running when the wait gave up counts as Running. That outcome matches none of
    // the branches below, so the result stays false and the loader is left alone.
    const TLoadOutcome outcome = finished ? job->result->load() : TLoadOutcome::Running;
    bool result = false;
    if (outcome == TLoadOutcome::Loaded) {
        result = true;
    } else if (outcome == TLoadOutcome::Failed) {
        tell(QString::fromStdString(loader->ErrorText()));
    } else if (outcome == TLoadOutcome::NoChip) {
        // A device the user may not use, or that another program holds, will not
        // answer on any retry: say what to do instead of asking where the chip is.
        const std::string advice = PortOpenAdvice(job->device, loader->OpenError());
        if (!advice.empty()) {
            tell(QString::fromStdString(advice));
            return false;
        }
        // Both shared references are dropped before the search, so this loader is gone before the
        // retry builds a new one. If a chip is found, the whole download starts again from the
        // port check.
        job->loader.reset();
        loader.reset();
        if (LocateProp())
            return DownloadImage(command, fileName);
        return false;
    }
    // `Disconnect` is called only when the worker finished; a released worker may still be using
    // the loader.
    if (finished) {
        try {
            loader->Disconnect();
        } catch (const std::exception &) {
            tell(QStringLiteral("Really bad things have just happened.\r"
                                "Did you pull the serial port out from under me?\r"
                                "VERY bad karma man!"));
        }
    }
    return result;
}

void TCompilerForm::Detect_Prop()
{
    if (m_busy)
        return;
    if (m_device.portMissing() && !LocateProp())
        return;
    TPropeller loader;
    loader.BaudRate = m_baudRate;
    if (m_loaderTimings)
        loader.setTimings(*m_loaderTimings);
    hide();
    const int version = loader.Connect(DevicePath(m_device.port()));
    loader.Disconnect();
    if (version > 0) {
        tell(QStringLiteral("Detected a Propeller Version : %1").arg(version));
        return;
    }
    const std::string advice = PortOpenAdvice(m_device.port(), loader.OpenError());
    if (!advice.empty()) {
        tell(QString::fromStdString(advice));
        return;
    }
    if (LocateProp())
        tell(QStringLiteral("Found Propeller on : ") + port());
}

bool TCompilerForm::SaveBinary(const QString &fileName, bool wholeImage)
{
    // The size is either the whole buffer or the compiled size clamped to 0..`kImageSize`: a size
    // of -5 writes nothing, and a size above the limit writes `kImageSize` bytes.
    const std::size_t size =
        wholeImage ? m_image.size() : static_cast<std::size_t>(std::clamp(m_imageSize, 0, kImageSize));
    const QByteArray path = fileName.toLocal8Bit();
    // The file is created or truncated with mode 0644 (before the umask) and is not inherited by
    // child processes.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        tell(QStringLiteral("Unable to write file ") + fileName);
        return false;
    }
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, m_image.data() + written, size - written);
        // A write interrupted by a signal is retried without counting anything written.
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes or an error stops the loop, and `written < size` then reports the
        // failure.
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    // The result of close is checked too, since a delayed write error can surface only when the
    // file is closed.
    const bool closed = ::close(fd) == 0;
    if (written < size || !closed) {
        // A full disk must not pass for a saved image.
        tell(QStringLiteral("Unable to write file ") + fileName);
        return false;
    }
    return true;
}
