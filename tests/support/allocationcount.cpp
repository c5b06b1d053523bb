/*
 * Counts heap calls by replacing the C allocation functions for the whole process: each
 * replacement passes through Count() and then hands the work to glibc. A CountingOnThisThread
 * object marks its own thread, and a CountingOnOtherThreads object opens a process-wide watch on
 * the unmarked ones. The totals are shared globals, zeroed whenever such an object is constructed.
 */
#include "support/allocationcount.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

namespace {

thread_local bool t_counting = false; // whether this thread's calls count
std::atomic<long> g_countedCalls{0};  // on the threads that count
std::atomic<long> g_otherCalls{0};    // on the others, while g_watching
std::atomic<bool> g_watching{false};

// Unused when VORTELLE_SANITIZED_ALLOCATOR leaves the replacements out; the totals then stay at 0.
[[maybe_unused]] void Count()
{
    // The thread's mark goes before the watch, so a thread that watches the others is itself
    // counted among them unless it is marked too.
    if (t_counting)
        g_countedCalls.fetch_add(1, std::memory_order_relaxed);
    else if (g_watching.load(std::memory_order_relaxed))
        g_otherCalls.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

CountingOnThisThread::CountingOnThisThread()
{
    g_countedCalls = 0;
    t_counting = true;
}

CountingOnThisThread::~CountingOnThisThread()
{
    t_counting = false;
}

long CountingOnThisThread::Calls() const
{
    return g_countedCalls.load();
}

CountingOnOtherThreads::CountingOnOtherThreads()
{
    // Zeroed before the watch opens: the other way round, a call made in between would be lost.
    g_otherCalls = 0;
    g_watching = true;
}

CountingOnOtherThreads::~CountingOnOtherThreads()
{
    g_watching = false;
}

long CountingOnOtherThreads::Calls() const
{
    return g_otherCalls.load();
}

#ifndef VORTELLE_SANITIZED_ALLOCATOR
extern "C" {
// glibc's own entry points; calling malloc from its replacement would recurse without end.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* memory, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* memory);

void* malloc(std::size_t size)
{
    Count();
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    Count();
    return __libc_calloc(count, size);
}

void* realloc(void* memory, std::size_t size)
{
    Count();
    return __libc_realloc(memory, size);
}

void* memalign(std::size_t alignment, std::size_t size)
{
    Count();
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size)
{
    Count();
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** memory, std::size_t alignment, std::size_t size)
{
    Count();
    *memory = __libc_memalign(alignment, size);
    return *memory ? 0 : ENOMEM;
}

void free(void* memory)
{
    // free(nullptr) releases nothing, so it is not counted.
    if (memory)
        Count();
    __libc_free(memory);
}
}
#endif
