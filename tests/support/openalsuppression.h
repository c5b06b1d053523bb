#pragma once

// Include this once in a test program that makes a BinauralMix (audio/mix/binauralmix.h), directly or
// through the window's playback, for the ThreadSanitizer build.
//
// OpenAL Soft 1.19 hands events to a thread of its own through a lock-free ring, published with
// atomics; destroying a context writes one last event there to stop that thread. ThreadSanitizer
// sees the two threads copy the bytes but not the atomics, which an uninstrumented library does
// not show it, and takes the hand-over for a race. The library's symbols are stripped, so only its
// name can single it out. The mix itself calls OpenAL from one thread at a time.

#if defined(__SANITIZE_THREAD__)
#define VORTELLE_OPENAL_SUPPRESSION 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VORTELLE_OPENAL_SUPPRESSION 1
#endif
#endif

#ifdef VORTELLE_OPENAL_SUPPRESSION
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libopenal.so.1\n";
}
#endif
