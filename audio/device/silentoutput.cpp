// The silent device: a thread of its own takes a block from the source every period, at the pace a
// sound card would, and drops it.

#include "audio/device/outputdevice.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Starts paused, so no block is taken until the first Resume(). The mutex is held for the whole of
// RenderBlock, so a caller between Lock() and Unlock() knows that no block is under way.
class SilentOutput final : public OutputDevice {
public:
    SilentOutput(int sampleRate, int periodFrames, BlockSource& source)
        : format_{sampleRate, periodFrames}
        , source_(source)
        , block_(2 * static_cast<std::size_t>(periodFrames))
        , thread_([this] { Run(); })
    {
    }

    // The flag is set under the mutex, so Run() either sees it at its next test or is already
    // waiting for the wake-up. The caller must not hold Lock(), or the join would never end.
    ~SilentOutput() override
    {
        {
            const std::lock_guard lock(mutex_);
            closing_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    SilentOutput(const SilentOutput&) = delete;
    SilentOutput& operator=(const SilentOutput&) = delete;

    OutputFormat Format() const override { return format_; }

    void Pause() override
    {
        const std::lock_guard lock(mutex_);
        paused_ = true;
    }

    void Resume() override
    {
        {
            const std::lock_guard lock(mutex_);
            paused_ = false;
        }
        wake_.notify_all();
    }

    bool Lost() const override { return false; }
    void Lock() override { mutex_.lock(); }
    void Unlock() override { mutex_.unlock(); }

private:
    void Run()
    {
        // The length of a block in time: 480 frames at 48000 Hz give 10 ms.
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(static_cast<double>(format_.periodFrames) / format_.sampleRate));
        std::unique_lock lock(mutex_);
        auto next = std::chrono::steady_clock::now();
        while (!closing_) {
            if (paused_) {
                wake_.wait(lock, [this] { return closing_ || !paused_; });
                // The schedule starts afresh after a pause; otherwise the periods slept through
                // would be rendered in one burst.
                next = std::chrono::steady_clock::now();
                continue;
            }
            source_.RenderBlock(block_.data(), block_.size() / 2);
            // Counted from the last due time, not from now, so a slow block does not shift the
            // later ones.
            next += period;
            // Waiting releases the mutex, which lets Lock(), Pause() and the destructor in between
            // blocks.
            wake_.wait_until(lock, next, [this] { return closing_; });
        }
    }

    const OutputFormat format_;
    BlockSource& source_;
    std::vector<float> block_;
    std::mutex mutex_; // held while a block renders, and by Lock()
    std::condition_variable wake_;
    bool paused_ = true;
    bool closing_ = false;
    std::thread thread_; // last: starts once everything above is there
};

} // namespace

std::unique_ptr<OutputDevice> OpenSilentOutput(int sampleRate, int periodFrames, BlockSource& source)
{
    return std::make_unique<SilentOutput>(sampleRate, periodFrames, source);
}
