// Tokenising child objects ahead, on a second thread.
//
// A program's objects are loaded depth first, and each is compiled as soon as its
// children are loaded. Once an object's OBJ block names its children, their files are
// read, decoded and tokenised on a second thread while this one works on the objects
// before them. The loader then takes a tokenised object over instead of tokenising the
// file itself.
//
// The result must be exactly what tokenising on the loader's thread gives, so this is
// used only where tokenising depends on nothing but the file's bytes (no editor
// buffers, no preprocessor), and an object whose tokenising reported anything at all
// is not taken over: the loader tokenises that file again itself, so every diagnostic
// is reported where and in the order it always is.
#pragma once

#include "records.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

class TSourcePrefetch {
public:
    // Whether a compile with these settings may tokenise ahead.
    static bool Suits(const TCompileSettings &settings);

    // For the compile `owner` (current on this thread); the thread starts with the first
    // request.
    explicit TSourcePrefetch(TCompileContext &owner);
    // Stops the thread after the file in hand and gives `owner` every token made.
    ~TSourcePrefetch();
    TSourcePrefetch(const TSourcePrefetch &) = delete;
    TSourcePrefetch &operator=(const TSourcePrefetch &) = delete;

    // Queues the file at `path` (once; later requests of it are ignored).
    void request(const std::string &path);
    // The object tokenised from `path`, now owned by the current compile; waits while
    // it is being tokenised. nullptr when it was not requested, not started yet (the
    // caller is then quicker doing it itself), or its tokenising reported anything.
    TPObject *take(const std::string &path);

private:
    enum class TState { Queued, Working, Done, Taken };
    struct TJob {
        explicit TJob(std::string file) : path(std::move(file)) {}
        std::string path;
        TState state = TState::Queued;
        std::unique_ptr<TPObject> object; // when Done: tokenised without a diagnostic
        bool usesObjectAddress = false;
    };

    void run();
    std::unique_ptr<TPObject> tokenise(const std::string &path, bool &usesObjectAddress);

    TCompileContext &m_owner;
    TCompileContext m_context; // the second thread's compile: its tokens and objects
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<TJob> m_jobs; // in request order; elements never move
    std::size_t m_next = 0;  // the first job not yet started
    bool m_stop = false;
    std::thread m_thread;
};
