// Worker hand-over, watchdog wait, compile settings and message lines; see
// CompileSession.h.
#include "CompileSession.h"

#include <algorithm>
#include <cctype>

void TWorkerEvent::signal()
{
    {
        std::lock_guard lock(m_mutex);
        m_signalled = true;
    }
    m_cond.notify_all();
}

bool TWorkerEvent::wait(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    const bool woke = m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                      [this] { return m_signalled; });
    m_signalled = false;
    return woke;
}

void THandOver::postText(const std::string &text)
{
    if (m_pending)
        return; // the window has not shown the last one yet: drop this one
    m_text = text;
    m_pending = true;
    m_event.signal();
}

void THandOver::pulse()
{
    ++m_pulses;
    m_event.signal();
}

void THandOver::finished()
{
    m_running = false;
    m_event.signal();
}

std::string THandOver::takeText()
{
    std::string text = m_text;
    m_pending = false;
    return text;
}

bool WaitForWorker(THandOver &handOver, const TWaitCallbacks &callbacks,
                   const TWaitTimings &timings)
{
    using Clock = std::chrono::steady_clock;
    const auto silentFor = [](Clock::time_point since) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
    };
    if (callbacks.onIdle)
        callbacks.onIdle();
    auto last = Clock::now();
    unsigned shown = 0;
    bool abandoned = false;
    while (handOver.running() && silentFor(last) < timings.watchdogMs) {
        handOver.event().wait(timings.wakeMs);
        if (handOver.textPending()) {
            last = Clock::now();
            const std::string text = handOver.takeText();
            if (callbacks.onText)
                callbacks.onText(text);
        }
        while (shown < handOver.pulses() && !handOver.textPending() && handOver.running()) {
            last = Clock::now();
            ++shown;
            if (callbacks.onPulse)
                callbacks.onPulse();
        }
        if (callbacks.onIdle)
            callbacks.onIdle();
        if (callbacks.abandon && callbacks.abandon()) {
            abandoned = true;
            break;
        }
    }
    handOver.clearPending();
    return !handOver.running() && !abandoned;
}

bool TSpotAnimator::advance(Clock::time_point now)
{
    if (m_started && now - m_lastChange < std::chrono::milliseconds(200))
        return false;
    m_started = true;
    m_lastChange = now;
    m_lit = m_lit >= 5 ? 1 : m_lit + 1;
    return true;
}

int NextProgressPosition(int position)
{
    ++position;
    return position >= 100 ? 0 : position;
}

// ---------------------------------------------------------------------------------------

std::string TopFileDirectory(const std::string &fileName)
{
    const auto slash = fileName.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return fileName.substr(0, slash);
}

namespace {
std::string withoutDirectory(const std::string &fileName)
{
    const auto slash = fileName.rfind('/');
    return slash == std::string::npos ? fileName : fileName.substr(slash + 1);
}

// Length of `name` up to its extension's dot (a leading dot is no extension).
std::size_t stemLength(const std::string &name)
{
    const auto dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name.size() : dot;
}
} // namespace

std::string TopName(const std::string &fileName)
{
    const std::string name = withoutDirectory(fileName);
    return name.substr(0, stemLength(name));
}

std::string OutputBaseOf(const std::string &fileName)
{
    const std::string name = withoutDirectory(fileName);
    return fileName.substr(0, fileName.size() - name.size() + stemLength(name));
}

TCompileSettings MakeCompileSettings(const TCompileRequest &request)
{
    TCompileSettings settings;
    settings.SearchPaths.push_back(TopFileDirectory(request.fileName));
    settings.SearchPaths.insert(settings.SearchPaths.end(), request.searchPaths.begin(),
                                request.searchPaths.end());
    for (std::string define : request.defines) {
        std::transform(define.begin(), define.end(), define.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        settings.Defines.push_back(define);
    }
    settings.Optimisations = request.optimisations;
    settings.DoWarn = request.doWarn;
    settings.DoInfo = request.doInfo;
    settings.ListingWanted = request.listingWanted;
    settings.ArchiveWanted = request.archiveWanted;
    settings.EditorSource = request.editorSource;
    settings.OutputBase = OutputBaseOf(request.fileName);
    if (request.searchPaths.empty())
        settings.MissingObjectHint = kLibraryFolderHint;
    return settings;
}

std::optional<TErrorPointer> PointerOf(const TError &error)
{
    if (error.line < 0)
        return std::nullopt;
    return TErrorPointer{error.column + 1, error.line + 1, error.sourcePath};
}

std::vector<TCompileMessage> CollectMessages(const std::string &crashMessage,
                                             const TCompileResult &result)
{
    std::vector<TCompileMessage> messages;
    if (!crashMessage.empty())
        messages.push_back({crashMessage, std::nullopt});
    const auto add = [&messages](const std::vector<TError> &list) {
        for (const TError &error : list)
            messages.push_back({error.text, PointerOf(error)});
    };
    add(result.errors);
    add(result.warnings);
    add(result.notes);
    return messages;
}

TCompileOptions ChooseCompileOptions(const TCompileInputs &inputs)
{
    TCompileOptions options;
    options.searchPaths = inputs.projectOpen && !inputs.projectSearchPath.empty()
                              ? inputs.projectSearchPath
                              : inputs.compilerSearchPath;
    options.optimisations = inputs.projectOpen && inputs.overrideOptimisation
                                ? inputs.projectOptimiseFlags
                                : inputs.optimiseFlags;
    if ((options.optimisations & kOptExtensions) && inputs.projectOpen && !inputs.projectDefines.empty())
        options.defines = inputs.projectDefines;
    options.doInfo = inputs.infoMessage && !inputs.propBasicTab;
    options.doWarn = inputs.warnMessage && !inputs.propBasicTab;
    return options;
}

TOutputSaveOffer OutputSaveOffer(TCompileMode mode, const std::string &tabFileName)
{
    TOutputSaveOffer offer;
    offer.extension = mode == TCompileMode::SaveEeprom ? "eeprom" : "binary";
    offer.filter = "(*." + offer.extension + ")|*." + offer.extension;
    offer.fileName = TopName(tabFileName) + "." + offer.extension;
    const auto slash = tabFileName.rfind('/');
    offer.folder = slash == std::string::npos ? std::string() : tabFileName.substr(0, slash);
    offer.wholeImage = mode == TCompileMode::SaveEeprom;
    offer.overwriteCaption = "Save " + offer.extension;
    return offer;
}

std::optional<std::string> FindEditorText(const std::vector<TEditorText> &tabs, const std::string &path)
{
    for (auto it = tabs.rbegin(); it != tabs.rend(); ++it)
        if (it->fileName == path)
            return it->text;
    return std::nullopt;
}
