// The DureVeved window's costs, with their targets:
//   - receiving, decoding and preparing a 6000-sample two-channel frame for a
//     500-pixel-wide display: under 1 ms;
//   - painting it (background copy, both traces, trigger lines, copy out): under 5 ms;
//   - keeping up with 100 frames a second from the simulated scope without the
//     user interface thread falling behind (every frame shown, no long stalls
//     of the event loop).
// Runs offscreen; the diagnostic lines are discarded so that the figures are
// the work itself and not the terminal printing them.
#include "simulated_dureveved.h"
#include "udureveved.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

using TClock = std::chrono::steady_clock;

double microsecondsSince(TClock::time_point start, int rounds)
{
    return std::chrono::duration<double, std::micro>(TClock::now() - start).count() / rounds;
}

// Parser + decoder + preparation, as the thread and the window do them.
double decodeAndPrepare(const std::string &frame, int rounds)
{
    TFrameParser parser;
    TPreparedFrame prepared;
    const TScopeLog quiet = [](const std::string &) {};
    const auto start = TClock::now();
    for (int r = 0; r < rounds; ++r)
        for (char c : frame)
            if (parser.feed(std::uint8_t(c)) == TParseEvent::Frame)
                PrepareDisplay(DecodeSamples(parser.payload()), 500, 400, prepared, quiet);
    return microsecondsSince(start, rounds);
}

double paint(TfDureVeved &form, const TSampleBlock &block, int rounds)
{
    form.PrepareDisplay(block);
    QImage target(form.Scope_Canvas->size(), QImage::Format_RGB32);
    QPainter painter(&target);
    const auto start = TClock::now();
    for (int r = 0; r < rounds; ++r)
        form.Paint_Buffer(painter);
    return microsecondsSince(start, rounds);
}

struct TLiveResult {
    double seconds = 0;
    int framesSent = 0;
    long framesShown = 0;
    qint64 longestStallMs = 0; // the longest gap between two 1 ms probe ticks
};

// Run mode against a scope that sends at most one frame every `intervalMs`
// (0: as fast as the link asks).
TLiveResult live(int samples, int intervalMs, int seconds)
{
    TSimulatedDureVeved scope;
    scope.setFrameInterval(std::chrono::milliseconds(intervalMs));
    TfDureVeved form;
    form.setLog([](const std::string &) {});
    form.setPortScanHook([&] { return std::vector<std::string>{scope.devicePath()}; });
    form.resize(900, 560);
    form.show();
    form.ComboBox1->setCurrentText(QString::number(samples));
    form.MenuPort->actions().value(0)->trigger();
    QElapsedTimer settle;
    settle.start();
    while (scope.sampleCount() != samples && settle.elapsed() < 2000)
        QApplication::processEvents(QEventLoop::AllEvents, 10);

    TLiveResult result;
    QTimer probe;
    QElapsedTimer sinceTick;
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        result.longestStallMs = std::max(result.longestStallMs, sinceTick.restart());
    });
    const int sentBefore = scope.framesSent();
    const long shownBefore = form.framesShown();
    form.B_Run->click();
    sinceTick.start();
    probe.start();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < seconds * 1000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    probe.stop();
    form.B_Run->click();
    result.seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    result.framesSent = scope.framesSent() - sentBefore;
    result.framesShown = form.framesShown() - shownBefore;
    form.Disconnect();
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    const std::string payload = SimulatedSamplePayload(6000, true);
    const std::string frame = EncodeFrame(payload);
    std::printf("decode + prepare, 6000 samples, 2 channels, 500 px: %.1f us per frame (target < 1000)\n",
                decodeAndPrepare(frame, 2000));

    TfDureVeved form;
    form.setLog([](const std::string &) {});
    form.show();
    form.Scope_Canvas->setFixedSize(500, 400);
    QApplication::processEvents();
    const TSampleBlock block = DecodeSamples({payload.begin(), payload.end()});
    std::printf("paint, 6000 samples on 500 x 400: %.1f us per frame (target < 5000)\n", paint(form, block, 500));
    form.close();

    for (int intervalMs : {10, 0})
        for (int samples : {250, 6000}) {
            const TLiveResult r = live(samples, intervalMs, 3);
            std::printf("live Run mode, %4d samples, scope %s: sent %.1f/s, shown %.1f/s, "
                        "longest event-loop stall %lld ms\n",
                        samples, intervalMs ? "limited to 100 frames/s" : "unlimited",
                        r.framesSent / r.seconds, static_cast<double>(r.framesShown) / r.seconds,
                        static_cast<long long>(r.longestStallMs));
        }
    return 0;
}
