#include "audio/spatialdsp.h"
#include "scene/normalizeangle.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#if defined(__linux__) && defined(__x86_64__)
#include <csignal>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>
#define VORTELLE_CAN_WATCH_SCENE 1
#endif

namespace {

struct SceneValues {
    float CamRot;
    float SrcRot;
    float Distance;
    float RelAngle;
};

void Fill(Scene& scene, const SceneValues& values)
{
    Store(scene.CamRot, values.CamRot);
    Store(scene.SrcRot, values.SrcRot);
    Store(scene.Distance, values.Distance);
    Store(scene.RelAngle, values.RelAngle);
}

StereoFrame MixOneFrame(StereoFrame frame, const SceneValues& values)
{
    Scene scene;
    Fill(scene, values);
    SpatialDSP(0, 0, &frame, sizeof frame, &scene);
    return frame;
}

// Distance in units in the last place; +0 and -0 count as equal.
std::int64_t UlpDistance(float a, float b)
{
    const auto ordered = [](float x) -> std::int64_t {
        const auto bits = std::bit_cast<std::int32_t>(x);
        return bits < 0 ? -static_cast<std::int64_t>(bits & 0x7fffffff) : bits;
    };
    return std::llabs(ordered(a) - ordered(b));
}

std::uint64_t Bits(StereoFrame frame)
{
    return std::bit_cast<std::uint64_t>(frame);
}

// Hex floats show the last bit that the rounding is about.
std::string Show(StereoFrame frame)
{
    char text[80];
    std::snprintf(text, sizeof text, "(%a, %a)", static_cast<double>(frame.Left),
                  static_cast<double>(frame.Right));
    return text;
}

void ExpectFrameNear(StereoFrame actual, StereoFrame expected, int ulps, const std::string& what)
{
    EXPECT_LE(UlpDistance(actual.Left, expected.Left), ulps)
        << what << ": got " << Show(actual) << ", want " << Show(expected);
    EXPECT_LE(UlpDistance(actual.Right, expected.Right), ulps)
        << what << ": got " << Show(actual) << ", want " << Show(expected);
}

struct MixCase {
    const char* Name;
    StereoFrame In;
    SceneValues Values;
    StereoFrame Out; // fractions are written as float divisions: each is the nearest float
    int Ulps;
};

// Scene values are {CamRot, SrcRot, Distance, RelAngle}. The orientation difference is
// CamRot - SrcRot; the worked examples give it with SrcRot 0.
const MixCase kMixCases[] = {
    // The left channel alone, (1, 0), through every stage.
    {"difference 180 passes at half level", {1, 0}, {180, 0, 0, 0}, {0.5f, 0}, 0},
    {"difference 0 exchanges at half level", {1, 0}, {0, 0, 0, 0}, {0, 0.5f}, 0},
    {"difference 90 gives (L+R)/4 on both", {1, 0}, {90, 0, 0, 0}, {0.25f, 0.25f}, 0},
    {"180, bearing 90", {1, 0}, {180, 0, 0, 90}, {0.5f, 0}, 0},
    {"180, bearing 270", {1, 0}, {180, 0, 0, 270}, {0, 0.5f}, 0},
    {"0, bearing 90", {1, 0}, {0, 0, 0, 90}, {0.5f, 0}, 0},
    {"0, bearing 270", {1, 0}, {0, 0, 0, 270}, {0, 0.5f}, 0},
    {"180, distance 4 halves", {1, 0}, {180, 0, 4, 0}, {0.25f, 0}, 0},
    {"0, distance 4 halves", {1, 0}, {0, 0, 4, 0}, {0, 0.25f}, 0},
    {"180, distance 4, bearing 90", {1, 0}, {180, 0, 4, 90}, {0.25f, 0}, 0},
    {"0, distance 4, bearing 270", {1, 0}, {0, 0, 4, 270}, {0, 0.25f}, 0},
    {"180, distance 2 widens", {1, 0}, {180, 0, 2, 0}, {0.5f, -1.0f / 6.0f}, 0},
    {"0, distance 2 widens", {1, 0}, {0, 0, 2, 0}, {-1.0f / 6.0f, 0.5f}, 0},
    {"180, distance 8 narrows", {1, 0}, {180, 0, 8, 0}, {3.0f / 32.0f, 1.0f / 32.0f}, 0},
    {"180, distance 1 is raised to 1.5", {1, 0}, {180, 0, 1, 0}, {2.0f / 3.0f, -10.0f / 33.0f}, 0},

    // Step by step: 30 - 270 wraps to 120, t = 2/3 gives (0.2, 0.1); width 2 gives (1/6, 1/30);
    // the level divisor is 1; bearing 45 moves half the right sample.
    {"stage by stage", {0.6f, 0}, {30, 270, 2, 45}, {11.0f / 60.0f, 1.0f / 60.0f}, 1},

    // -90 wraps to 270, which folds to 90.
    {"difference -90 wraps and folds", {1, 0}, {0, 90, 0, 0}, {0.25f, 0.25f}, 0},
    // 180 takes the branch for 180 and above, with t = 1: nothing moves.
    {"bearing exactly 180 moves nothing", {0.25f, 1}, {180, 0, 0, 180}, {0.125f, 0.5f}, 0},
    // Stage 1 gives (0.5, 0.5), then the whole right sample joins the left.
    {"(1, 1) at bearing 90", {1, 1}, {0, 0, 0, 90}, {1, 0}, 0},
    // Exactly (29/756, 25/756) and (101/1449, 25/1449). These are the bits that the stored steps
    // round to, worked out with a separate step-by-step model. Getting the rounding wrong, such as
    // computing a stage in float, keeping mid and side in double or multiplying by a float
    // 2 / distance in place of the division, changes a last bit in at least one of them.
    {"rounding, distance 3", {0.75f, -0.5f}, {120, 0, 3, 300},
     {0x1.3a3e50p-5f, 0x1.0ee644p-5f}, 0},
    {"rounding, distance 1.75", {0.75f, -0.5f}, {120, 0, 1.75f, 300},
     {0x1.1d8128p-4f, 0x1.1aad88p-6f}, 0},
};

TEST(SpatialDsp, MixesTheWorkedExamples)
{
    for (const MixCase& c : kMixCases)
        ExpectFrameNear(MixOneFrame(c.In, c.Values), c.Out, c.Ulps, c.Name);
}

// The stage-by-stage example once more, one stage at a time.
TEST(SpatialDsp, StagesOfTheWorkedExample)
{
    const float orientation = NormalizeAngle(30.0f - 270.0f);
    EXPECT_EQ(orientation, 120.0f);

    StereoFrame frame{0.6f, 0.0f};
    MixOrientation(frame, frame, orientation);
    ExpectFrameNear(frame, {0.2f, 0.1f}, 1, "orientation stage");

    MixDistance(frame, frame, 2.0f);
    ExpectFrameNear(frame, {1.0f / 6.0f, 1.0f / 30.0f}, 1, "distance stage");

    MixBearing(frame, frame, 45.0f);
    ExpectFrameNear(frame, {11.0f / 60.0f, 1.0f / 60.0f}, 1, "bearing stage");
}

// Input and output may also be separate frames: each stage reads its input, not its output.
TEST(SpatialDsp, StagesWriteOnlyTheirOutput)
{
    const StereoFrame in{1.0f, 0.0f};
    StereoFrame out{};
    MixOrientation(in, out, 90.0f);
    ExpectFrameNear(out, {0.25f, 0.25f}, 0, "orientation");
    MixDistance(in, out, 2.0f);
    ExpectFrameNear(out, {1.0f, -1.0f / 3.0f}, 0, "distance");
    MixBearing(in, out, 270.0f);
    ExpectFrameNear(out, {0.0f, 1.0f}, 0, "bearing");
}

constexpr SceneValues kBusyScene{30, 270, 2, 45}; // changes every frame it touches
constexpr unsigned char kCanary = 0xA5;

// One frame of (1, 0) followed by eight canary bytes.
std::array<unsigned char, 16> FrameAndCanary()
{
    std::array<unsigned char, 16> bytes;
    bytes.fill(kCanary);
    const StereoFrame frame{1.0f, 0.0f};
    std::memcpy(bytes.data(), &frame, sizeof frame);
    return bytes;
}

TEST(SpatialDsp, LengthBelowOneFrameChangesNoByte)
{
    for (std::uint32_t length = 0; length < 8; ++length) {
        Scene scene;
        Fill(scene, kBusyScene);
        auto bytes = FrameAndCanary();
        const auto before = bytes;
        SpatialDSP(0, 0, bytes.data(), length, &scene);
        EXPECT_EQ(bytes, before) << "length " << length;
    }
}

TEST(SpatialDsp, ProcessesWholeFramesAndLeavesTheTrailingBytes)
{
    const StereoFrame expected = MixOneFrame({1.0f, 0.0f}, kBusyScene);
    ASSERT_NE(Bits(expected), Bits({1.0f, 0.0f})) << "the scene must change the frame";

    for (std::uint32_t length = 8; length < 16; ++length) { // 12 among them
        Scene scene;
        Fill(scene, kBusyScene);
        auto bytes = FrameAndCanary();
        SpatialDSP(0, 0, bytes.data(), length, &scene);

        StereoFrame first;
        std::memcpy(&first, bytes.data(), sizeof first);
        ExpectFrameNear(first, expected, 0, "first frame, length " + std::to_string(length));
        for (std::size_t i = 8; i < bytes.size(); ++i)
            EXPECT_EQ(bytes[i], kCanary) << "byte " << i << ", length " << length;
    }
}

// Every frame of a block is mixed alike, with the same copies of the scene values; the floor of
// the distance, once reached, holds for the rest of the block.
TEST(SpatialDsp, MixesEveryFrameOfABlockAlike)
{
    const SceneValues values{200, 35.5f, 1.0f, 300};
    const std::vector<StereoFrame> frames{{1, 0}, {0, 1}, {0.3f, -0.7f}, {-1, 0.25f}, {0, 0}};

    std::vector<StereoFrame> block = frames;
    Scene scene;
    Fill(scene, values);
    SpatialDSP(0, 0, block.data(), static_cast<std::uint32_t>(block.size() * sizeof(StereoFrame)),
               &scene);

    for (std::size_t i = 0; i < frames.size(); ++i)
        ExpectFrameNear(block[i], MixOneFrame(frames[i], values), 0, "frame " + std::to_string(i));
}

// Coinciding sprites skip the distance stage and the level step; anything closer than 1.5 mixes
// as 1.5, while the scene keeps the true distance.
TEST(SpatialDsp, DistanceZeroSkipsAndShortDistancesMixAsTheFloor)
{
    for (const float distance : {0.0f, -0.0f}) {
        Scene scene;
        Fill(scene, {180, 0, distance, 0});
        StereoFrame frame{1.0f, 0.0f};
        SpatialDSP(0, 0, &frame, sizeof frame, &scene);
        ExpectFrameNear(frame, {0.5f, 0.0f}, 0, "distance " + ::testing::PrintToString(distance));
    }

    const StereoFrame atFloor{2.0f / 3.0f, -10.0f / 33.0f};
    for (const float distance : {1e-30f, 0.5f, 1.0f, 1.4999999f, 1.5f}) {
        Scene scene;
        Fill(scene, {180, 0, distance, 0});
        StereoFrame frame{1.0f, 0.0f};
        SpatialDSP(0, 0, &frame, sizeof frame, &scene);
        ExpectFrameNear(frame, atFloor, 0, "distance " + ::testing::PrintToString(distance));
        EXPECT_EQ(Load(scene.Distance), distance);
    }

    // Just beyond the floor the mix follows the distance again.
    const StereoFrame beyond = MixOneFrame({1.0f, 0.0f}, {180, 0, 1.5000001f, 0});
    EXPECT_NE(Bits(beyond), Bits(atFloor));
}

#ifdef VORTELLE_CAN_WATCH_SCENE

// Records, in order, every access that code makes to a Scene, by keeping the scene on a page with
// no access rights. Each fault is logged, the page is opened for exactly one instruction (the
// processor's single-step flag), and then closed again.
class SceneWatch {
public:
    SceneWatch()
    {
        pageSize_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        page_ = mmap(nullptr, pageSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                     -1, 0);
        if (page_ == MAP_FAILED)
            std::abort();
        scene_ = new (page_) Scene;
        struct sigaction action {};
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        action.sa_sigaction = OnFault;
        sigaction(SIGSEGV, &action, &oldFault_);
        action.sa_sigaction = OnStep;
        sigaction(SIGTRAP, &action, &oldStep_);
    }

    ~SceneWatch()
    {
        mprotect(page_, pageSize_, PROT_READ | PROT_WRITE);
        sigaction(SIGSEGV, &oldFault_, nullptr);
        sigaction(SIGTRAP, &oldStep_, nullptr);
        munmap(page_, pageSize_);
    }

    SceneWatch(const SceneWatch&) = delete;
    SceneWatch& operator=(const SceneWatch&) = delete;

    Scene& scene() { return *scene_; }

    // From here on every access is logged.
    void Start()
    {
        count_ = 0;
        mprotect(page_, pageSize_, PROT_NONE);
    }

    // The accesses since Start, as "read CamRot", "write Distance" and the like.
    std::vector<std::string> Stop()
    {
        mprotect(page_, pageSize_, PROT_READ | PROT_WRITE);
        std::vector<std::string> accesses;
        const int count = std::min<int>(count_, static_cast<int>(std::size(log_)));
        for (int i = 0; i < count; ++i) {
            const char* kind = log_[i].Write ? "write " : "read ";
            accesses.push_back(kind + Name(log_[i].Address));
        }
        return accesses;
    }

private:
    struct Access {
        const void* Address;
        bool Write;
    };

    std::string Name(const void* address) const
    {
        if (address == &scene_->CamRot) return "CamRot";
        if (address == &scene_->SrcRot) return "SrcRot";
        if (address == &scene_->Distance) return "Distance";
        if (address == &scene_->RelAngle) return "RelAngle";
        return "elsewhere";
    }

    static constexpr greg_t kTrapFlag = 0x100;
    static constexpr greg_t kWriteFault = 0x2; // page fault error code: the access was a write

    static void OnFault(int, siginfo_t* info, void* context)
    {
        auto* machine = &static_cast<ucontext_t*>(context)->uc_mcontext;
        const auto* at = static_cast<const unsigned char*>(info->si_addr);
        const auto* begin = static_cast<const unsigned char*>(page_);
        if (at < begin || at >= begin + pageSize_) {
            // Not ours: fault again with the previous handler in place.
            sigaction(SIGSEGV, &oldFault_, nullptr);
            return;
        }
        const int index = count_.load(std::memory_order_relaxed);
        if (index < static_cast<int>(std::size(log_)))
            log_[index] = {info->si_addr, (machine->gregs[REG_ERR] & kWriteFault) != 0};
        count_.store(index + 1, std::memory_order_relaxed);
        mprotect(page_, pageSize_, PROT_READ | PROT_WRITE);
        machine->gregs[REG_EFL] |= kTrapFlag;
    }

    static void OnStep(int, siginfo_t*, void* context)
    {
        mprotect(page_, pageSize_, PROT_NONE);
        static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_EFL] &= ~kTrapFlag;
    }

    // The handlers need them, so one watch at a time.
    static inline void* page_ = nullptr;
    static inline std::size_t pageSize_ = 0;
    static inline Scene* scene_ = nullptr;
    static inline Access log_[16]{};
    static inline std::atomic<int> count_{0};
    static inline struct sigaction oldFault_ {};
    static inline struct sigaction oldStep_ {};
};

// Each scene value is read once per block, in a fixed order, before any frame, also when there is
// no whole frame; nothing is written, not even the raised distance.
TEST(SpatialDsp, ReadsEachSceneValueOnceInOrderAndWritesNone)
{
    const std::vector<std::string> expected{"read CamRot", "read SrcRot", "read Distance",
                                            "read RelAngle"};
    SceneWatch watch;
    Fill(watch.scene(), {180, 0, 1.0f, 45});

    for (const std::uint32_t length : {0u, 4u, 8u, 24u}) {
        std::array<StereoFrame, 3> block{{{1, 0}, {0, 1}, {0.5f, 0.5f}}};
        watch.Start();
        SpatialDSP(0, 0, block.data(), length, &watch.scene());
        EXPECT_EQ(watch.Stop(), expected) << "length " << length;
    }
    EXPECT_EQ(Load(watch.scene().Distance), 1.0f);
}

// The watch itself must see what it claims to see.
TEST(SpatialDsp, SceneWatchSeesReadsAndWrites)
{
    SceneWatch watch;
    watch.Start();
    const float relAngle = Load(watch.scene().RelAngle);
    Store(watch.scene().SrcRot, relAngle + 1.0f);
    EXPECT_EQ(watch.Stop(), (std::vector<std::string>{"read RelAngle", "write SrcRot"}));
    EXPECT_EQ(Load(watch.scene().SrcRot), 1.0f);
}

#endif // VORTELLE_CAN_WATCH_SCENE

} // namespace
