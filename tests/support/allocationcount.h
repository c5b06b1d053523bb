#pragma once

// Counts the calls of the C allocator (malloc, calloc, realloc, the aligned allocations and free;
// C++'s new and delete reach them too) that a thread makes while it asks for it, whoever makes
// them: our code as well as a library's. A test program that links allocationcount.cpp brings
// these functions in place of the C library's, which still do the work. A sanitizer's build has
// its own allocator in their place: there nothing is counted, and kAllocationsCounted is false.

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define VORTELLE_SANITIZED_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VORTELLE_SANITIZED_ALLOCATOR 1
#endif

#ifdef VORTELLE_SANITIZED_ALLOCATOR
constexpr bool kAllocationsCounted = false;
#else
constexpr bool kAllocationsCounted = true;
#endif

// Counts this thread's calls for the life of the object.
class CountingOnThisThread {
public:
    CountingOnThisThread();
    ~CountingOnThisThread();
    CountingOnThisThread(const CountingOnThisThread&) = delete;
    CountingOnThisThread& operator=(const CountingOnThisThread&) = delete;

    long Calls() const;
};

// Counts the calls of every thread that does not count its own, for the life of the object.
class CountingOnOtherThreads {
public:
    CountingOnOtherThreads();
    ~CountingOnOtherThreads();
    CountingOnOtherThreads(const CountingOnOtherThreads&) = delete;
    CountingOnOtherThreads& operator=(const CountingOnOtherThreads&) = delete;

    long Calls() const;
};
