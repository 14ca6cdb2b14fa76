// Tokenising child objects ahead (see source_prefetch.h).
#include "source_prefetch.h"

#include "source.h"

#include <algorithm>

bool TSourcePrefetch::Suits(const TCompileSettings &settings)
{
    // On a single core the second thread would only take turns with the first.
    return std::thread::hardware_concurrency() > 1 && !settings.EditorSource && settings.Defines.empty() &&
           !(settings.Optimisations & kOptExtensions);
}

TSourcePrefetch::TSourcePrefetch(TCompileContext &owner) : m_owner(owner)
{
    m_context.settings.Optimisations = owner.settings.Optimisations;
    m_context.settings.ListingWanted = owner.settings.ListingWanted;
    m_context.settings.DoWarn = owner.settings.DoWarn;
    m_context.settings.DoInfo = owner.settings.DoInfo;
}

TSourcePrefetch::~TSourcePrefetch()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        m_changed.notify_all();
    }
    if (m_thread.joinable())
        m_thread.join();
    // Objects taken over keep their tokens here; the compile frees them with its own.
    m_owner.tokenArena.adopt(m_context.tokenArena);
}

void TSourcePrefetch::request(const std::string &path)
{
    // A program without children never needs the thread.
    if (!m_thread.joinable())
        m_thread = std::thread([this] { run(); });
    std::lock_guard lock(m_mutex);
    if (std::any_of(m_jobs.begin(), m_jobs.end(), [&](const TJob &job) { return job.path == path; }))
        return;
    m_jobs.emplace_back(path);
    m_changed.notify_all();
}

TPObject *TSourcePrefetch::take(const std::string &path)
{
    std::unique_lock lock(m_mutex);
    const auto job = std::find_if(m_jobs.begin(), m_jobs.end(), [&](const TJob &j) { return j.path == path; });
    if (job == m_jobs.end() || job->state == TState::Taken)
        return nullptr;
    if (job->state == TState::Queued) {
        job->state = TState::Taken; // the second thread skips it
        return nullptr;
    }
    m_changed.wait(lock, [&] { return job->state == TState::Done; });
    job->state = TState::Taken;
    if (!job->object)
        return nullptr;
    m_owner.objectArena.push_back(std::move(job->object));
    if (job->usesObjectAddress)
        m_owner.UsesObjectAddress = true;
    return m_owner.objectArena.back().get();
}

void TSourcePrefetch::run()
{
    TCompilationScope scope(m_context);
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] { return m_stop || m_next < m_jobs.size(); });
        if (m_stop)
            return;
        TJob &job = m_jobs[m_next++];
        if (job.state != TState::Queued)
            continue;
        job.state = TState::Working;
        const std::string path = job.path;
        lock.unlock();
        bool usesObjectAddress = false;
        std::unique_ptr<TPObject> obj = tokenise(path, usesObjectAddress);
        lock.lock();
        job.object = std::move(obj);
        job.usesObjectAddress = usesObjectAddress;
        job.state = TState::Done;
        m_changed.notify_all();
    }
}

// Reads and tokenises one file in this thread's compile and hands the object out of it;
// nullptr when anything was reported (or thrown), which leaves the file to the loader.
std::unique_ptr<TPObject> TSourcePrefetch::tokenise(const std::string &path, bool &usesObjectAddress)
{
    ResetDiagnostics();
    m_context.UsesObjectAddress = false;
    try {
        bool fromEditor = false;
        if (!ReadSourceBytes(path, m_context.SourceBytes, fromEditor))
            return nullptr;
        TPObject *obj = NewObject();
        obj->path = path;
        DecodeAndTokenise(*obj, m_context.SourceBytes, fromEditor);
        const bool quiet = m_context.ErrorList.count == 0 && m_context.WarningList.count == 0 &&
                           m_context.NoteList.count == 0;
        if (!quiet)
            return nullptr;
        usesObjectAddress = m_context.UsesObjectAddress;
        std::unique_ptr<TPObject> owned = std::move(m_context.objectArena.back());
        m_context.objectArena.pop_back();
        return owned;
    } catch (...) {
        return nullptr; // the loader meets the same failure and reports it
    }
}
