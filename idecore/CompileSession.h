// The plain logic under the compile window: how a worker thread hands its
// progress to the user interface thread, how the waiting side notices a worker
// that has stopped reporting, how the compiler's settings are made from what
// the owner gives the window, and how diagnostics become message lines.
//
// Nothing here knows about widgets; TCompilerForm wires these pieces to its
// labels, spots and progress bar, and the tests drive them directly.
#pragma once

#include "compile_program.h"
#include "error_pointer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// An event object: a worker signals it, the waiting side wakes at once or
// after a timeout.  The signal is remembered until a wait consumes it.
class TWorkerEvent {
public:
    void signal();
    // True when the event was signalled (before or during the wait).
    bool wait(int timeoutMs);

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_signalled = false;
};

// What a worker and the user interface thread share while the worker runs:
// the running flag, a one-slot text mailbox and a pulse counter.  The worker
// writes the mailbox only while it is empty and the waiting side empties it,
// so texts posted faster than the window can show them are dropped rather
// than queued.
class THandOver {
public:
    // Worker side.
    void postText(const std::string &text);
    void pulse();
    void resetPulses() { m_pulses = 0; }
    void finished();                     // clears the running flag, signals

    // User interface side.
    void start() { m_running = true; }
    bool running() const { return m_running; }
    bool textPending() const { return m_pending; }
    std::string takeText();              // the pending text; empties the slot
    void clearPending() { m_pending = false; }
    unsigned pulses() const { return m_pulses; }
    TWorkerEvent &event() { return m_event; }

private:
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_pending{false};
    std::atomic<unsigned> m_pulses{0};
    std::string m_text; // written only while m_pending is false
    TWorkerEvent m_event;
};

// How the waiting side reacts; every callback runs on the waiting thread.
struct TWaitCallbacks {
    std::function<void(const std::string &)> onText; // a posted progress text
    std::function<void()> onPulse;                    // one progress step
    std::function<void()> onIdle;                     // spots, pending window events
    std::function<bool()> abandon;                    // stop waiting at once (optional)
};

struct TWaitTimings {
    int wakeMs = 250;       // longest sleep between looks at the mailbox
    int watchdogMs = 10000; // silence after which the worker counts as crashed
};

// Waits for the worker that runs with `handOver`.  True when it finished,
// false when it stayed silent (no text, no pulse) for the watchdog time or
// the wait was abandoned.
bool WaitForWorker(THandOver &handOver, const TWaitCallbacks &callbacks,
                   const TWaitTimings &timings = {});

// The five-spot busy animation: one spot lit, moving on at most every 200 ms.
class TSpotAnimator {
public:
    using Clock = std::chrono::steady_clock;
    // Moves the lit spot on when 200 ms have passed since the last move (and
    // always the first time); true when it moved.
    bool advance(Clock::time_point now = Clock::now());
    int litSpot() const { return m_lit; }

private:
    int m_lit = 0;
    bool m_started = false;
    Clock::time_point m_lastChange;
};

// The progress bar steps by one and wraps from 99 to 0.
int NextProgressPosition(int position);

// ---------------------------------------------------------------------------------------
// Compile settings.

struct TCompileRequest {
    std::string fileName;                 // the top file as the editor names it
    std::vector<std::string> searchPaths; // the owner's, without the top file's folder
    std::vector<std::string> defines;     // as the user wrote them
    std::uint32_t optimisations = 0;
    bool doWarn = false;
    bool doInfo = false;
    bool listingWanted = false;
    bool archiveWanted = false;
    std::function<std::optional<std::string>(const std::string &)> editorSource;
};

// The folder of `fileName` without a trailing "/" ("." when it has none).
std::string TopFileDirectory(const std::string &fileName);
// `fileName` without directory and extension.
std::string TopName(const std::string &fileName);
// `fileName` without its extension.
std::string OutputBaseOf(const std::string &fileName);

// Added to "Unable to locate object" when no library folder is set at all.
inline const char *const kLibraryFolderHint = "Set the library folder in Compiler Preferences";

// The settings the compiler gets: the top file's folder first, then the
// owner's search paths; defines upper-cased; the library-folder hint when the
// owner gave no search paths.  Progress callbacks are left to the worker.
TCompileSettings MakeCompileSettings(const TCompileRequest &request);

// ---------------------------------------------------------------------------------------
// Message lines.

struct TCompileMessage {
    std::string text;
    std::optional<TErrorPointer> pointer;
};

// The pointer of a diagnostic, none when it has no position.
std::optional<TErrorPointer> PointerOf(const TError &error);

// The window's message lines for one compile: the crash message first (when
// the worker stopped reporting), then the errors, warnings and notes in list
// order.  Errors are only listed when the compile recorded any.
std::vector<TCompileMessage> CollectMessages(const std::string &crashMessage,
                                             const TCompileResult &result);

// ---------------------------------------------------------------------------------------
// The main window's choices for one compile command (kept here so they can be
// tested without the main window).

// What the settings and the open project say.
struct TCompileInputs {
    bool projectOpen = false;
    std::vector<std::string> projectSearchPath; // ProjectSearchPath
    std::vector<std::string> compilerSearchPath; // CompilerSearchPath
    bool overrideOptimisation = false;          // the project's OverrideOptimisation
    std::uint32_t projectOptimiseFlags = 0;
    std::uint32_t optimiseFlags = 0;            // OptimiseFlags of the settings
    std::vector<std::string> projectDefines;    // ProjectDefines
    bool infoMessage = false;                   // InfoMessage
    bool warnMessage = false;                   // WarnMessage
    bool propBasicTab = false;                  // the tab's FileType is 2
};

struct TCompileOptions {
    std::vector<std::string> searchPaths;
    std::uint32_t optimisations = 0;
    std::vector<std::string> defines;
    bool doInfo = false;
    bool doWarn = false;
};

// A project's search paths replace the global ones; its flags apply when it
// overrides the optimisation; its defines pass only with the extensions bit
// set; PropBasic output is compiled without notes or warnings.
TCompileOptions ChooseCompileOptions(const TCompileInputs &inputs);

// What a compile command does once the program compiled. The two loading modes
// carry the boot loader's command numbers (1 loads RAM, 3 also writes the EEPROM).
enum class TCompileMode {
    Compile = 0,     // compile only
    LoadRam = 1,     // and download into RAM
    LoadEeprom = 3,  // and download into RAM and EEPROM
    Archive = 5,     // and write the project archive
    SaveBinary = 6,  // and save the .binary
    SaveEeprom = 7,  // and save the .eeprom
    Information = 8, // and show the compile information window
};

// True for the modes that download.
inline bool ModeLoadsChip(TCompileMode mode)
{
    return mode == TCompileMode::LoadRam || mode == TCompileMode::LoadEeprom;
}

// The boot loader's command for a loading mode.
inline int LoaderCommand(TCompileMode mode)
{
    return static_cast<int>(mode);
}

// What the save dialog offers for "Compile and save binary" (SaveBinary) and
// "Compile and save EEPROM" (SaveEeprom).
struct TOutputSaveOffer {
    std::string extension;   // "binary" or "eeprom"
    std::string filter;      // "(*.binary)|*.binary"
    std::string fileName;    // the tab file's base name + "." + extension
    std::string folder;      // the tab file's folder
    bool wholeImage = false; // SaveEeprom writes all 32768 bytes
    std::string overwriteCaption; // "Save binary"
};
inline const char *const kOverwriteQuestion = "File already exists. Overwrite?";
TOutputSaveOffer OutputSaveOffer(TCompileMode mode, const std::string &tabFileName);

// ---------------------------------------------------------------------------------------
// Editor texts served to the compiler.

// One open tab as the compiler may ask for it: its file name and, when the
// tab holds text the disk does not (modified or never saved), that text.
struct TEditorText {
    std::string fileName;
    std::optional<std::string> text;
};

// The text for `path`: the last tab whose file name equals the path exactly
// decides; none when that tab matches the disk or no tab has the name.
std::optional<std::string> FindEditorText(const std::vector<TEditorText> &tabs, const std::string &path);

// The first line (0-based) an editor showing `linesOnScreen` lines scrolls
// to so that the 1-based line `y` of an error sits in the middle.
inline int ErrorTopLine(int y, int linesOnScreen)
{
    const int top = y - 1 - linesOnScreen / 2;
    return top < 0 ? 0 : top;
}
