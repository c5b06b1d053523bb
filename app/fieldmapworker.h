#pragma once

#include "audio/mix/fieldmap.h"

#include <QImage>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// Works the field map out off the window thread: the window hands it scene after scene and never
// waits. It has a thread of its own, which makes one map at a time, with a FieldMapper that keeps
// what the next map can use, and its picture with the legend; a scene handed while a map is made
// waits, and a newer one replaces it, so a drag that outruns the maps drops the scenes in between.
// The maps come out in the order their scenes were handed.
//
// The thread and the helpers it shares a map's rows with run at a lower priority than the rest of
// the program (kFieldMapNice steps nicer, inherited by each helper), so that they take the
// processor from the sound's threads as little as they can; they are named "fieldmap" (top -H
// shows them).
class FieldMapWorker {
public:
    // A map made, and what it was made for.
    struct Result {
        std::uint64_t number; // what Request returned for its scene
        FieldScene scene;
        FieldMap map;
        QImage picture; // QImage::Format_RGB32, with the legend
    };

    // For a field of `field` pixels: a map's rows shared among `threads` threads, the worker's own
    // one of them (0: as many as the processor runs at once, up to kFieldMapThreads).
    explicit FieldMapWorker(QSize field, unsigned threads = 0);
    // Waits for the map being made, if any, and ends the thread.
    ~FieldMapWorker();

    FieldMapWorker(const FieldMapWorker&) = delete;
    FieldMapWorker& operator=(const FieldMapWorker&) = delete;

    // A descriptor that is readable while a map done waits to be taken (an eventfd): the window
    // watches it (QSocketNotifier) and calls TakeNewest. Only the worker writes to it, and only
    // TakeNewest reads it: no object passes between the threads but under the worker's mutex.
    int DoneDescriptor() const { return doneDescriptor_; }

    // Asks for the map of `scene`, replacing a scene that waits; returns its number, which grows by
    // one with each call, from 1.
    std::uint64_t Request(const FieldScene& scene);

    // The newest map done since the last call, none when there is none.
    std::shared_ptr<const Result> TakeNewest();

private:
    void Run();

    QSize field_;
    unsigned threads_;
    int doneDescriptor_;
    QImage legend_; // painted once, laid over every picture

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::uint64_t requested_ = 0;
    std::optional<FieldScene> waiting_; // the scene of number requested_, not yet taken up
    std::shared_ptr<const Result> newest_;
    bool announced_ = false; // doneDescriptor_ is readable: newest_ has not been taken yet

    std::thread thread_; // last: started when everything else is there
};

// The niceness of the map's threads, and the most threads that share a map.
inline constexpr int kFieldMapNice = 10;
inline constexpr unsigned kFieldMapThreads = 4;
