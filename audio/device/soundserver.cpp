/*
 * Holds a PulseAudio client connection of its own, with which it asks the server whether there is
 * an output to play to, and has it drop clients or playback streams of this process. No thread
 * runs the loop: the calling thread turns it, and only while a call waits, so callbacks write
 * straight into that caller's locals. The constructor and each later query or kill set one
 * deadline, which all the requests made within that call share. Built without the check, the same
 * functions do nothing and report nothing.
 */
#include "audio/device/soundserver.h"

#if defined(VORTELLE_SOUND_SERVER_CHECK)

#include <unistd.h>

#include <alsa/asoundlib.h>
#include <cstdint>
#include <cstring>
#include <pulse/pulseaudio.h>
#include <string>
#include <vector>

namespace {

// Calls done() after every round of the main loop until it says yes; false when the deadline
// passes first or the loop fails.
template <typename Done>
bool RunUntil(pa_mainloop* loop, std::chrono::steady_clock::time_point deadline, Done done)
{
    // The condition is tested before the clock, so one that is already met counts even after the
    // deadline.
    while (!done()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        // The loop takes its timeout in microseconds and blocks without limit on a negative one,
        // so time that has run out must be caught first.
        if (left <= 0 || pa_mainloop_prepare(loop, static_cast<int>(left)) < 0 || pa_mainloop_poll(loop) < 0
            || pa_mainloop_dispatch(loop) < 0)
            return false;
    }
    return true;
}

void CountSuccess(pa_context*, int success, void* user)
{
    *static_cast<int*>(user) += success ? 1 : 0;
}

} // namespace

struct SoundServerConnection::Impl {
    std::chrono::milliseconds timeout{};
    std::chrono::steady_clock::time_point deadline; // of the call under way
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    bool ready = false;

    // Waits for the operation to end; false when it did not within the deadline.
    bool Wait(pa_operation* operation)
    {
        // libpulse gives no operation when the request could not be made, for example on a
        // connection that has failed.
        if (!operation)
            return false;
        const bool done = RunUntil(loop, deadline, [operation] {
            return pa_operation_get_state(operation) != PA_OPERATION_RUNNING;
        });
        // After a timeout the callback must not run any more: its user pointer leads to a local of
        // a caller that is about to return.
        if (!done)
            pa_operation_cancel(operation);
        pa_operation_unref(operation);
        return done;
    }

    // The indices of the clients of this process, this connection aside; only those of the
    // application `appName` unless it is null.
    std::vector<std::uint32_t> OwnClients(const char* appName)
    {
        struct Find {
            std::uint32_t own;
            std::string pid;
            const char* appName;
            std::vector<std::uint32_t> found;
        } find{pa_context_get_index(context), std::to_string(getpid()), appName, {}};
        // The result is not looked at: on a timeout the list holds the clients reported so far,
        // perhaps none.
        Wait(pa_context_get_client_info_list(
            context,
            [](pa_context*, const pa_client_info* info, int eol, void* user) {
                auto& find = *static_cast<Find*>(user);
                // The callback runs once per client, then once more with eol set and no client.
                // Our own index is left out, since killing it would cut the connection the
                // requests go through.
                if (eol != 0 || !info || info->index == find.own)
                    return;
                const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
                const char* name = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_NAME);
                // The process id is a text property, hence the comparison of strings; a client
                // that does not give one is never matched.
                if (pid && find.pid == pid
                    && (!find.appName || (name && std::strcmp(name, find.appName) == 0)))
                    find.found.push_back(info->index);
            },
            &find));
        return find.found;
    }
};

// Blocks until the server accepts or refuses, or the timeout passes. A failure is not thrown:
// `ready` stays false and the other methods then return early.
SoundServerConnection::SoundServerConnection(std::chrono::milliseconds timeout)
    : impl_(std::make_unique<Impl>())
{
    Impl& s = *impl_;
    s.timeout = timeout;
    s.deadline = std::chrono::steady_clock::now() + timeout;
    s.loop = pa_mainloop_new();
    if (!s.loop)
        return;
    s.context = pa_context_new(pa_mainloop_get_api(s.loop), "Vortelle sound server check");
    // Never starts a server: this runs every half second while there is none.
    if (!s.context || pa_context_connect(s.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return;
    RunUntil(s.loop, s.deadline, [&s] {
        const pa_context_state_t state = pa_context_get_state(s.context);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    s.ready = pa_context_get_state(s.context) == PA_CONTEXT_READY;
}

SoundServerConnection::SoundServerConnection(SoundServerConnection&&) noexcept = default;

SoundServerConnection::~SoundServerConnection()
{
    // A moved-from object has no Impl. It may only be destroyed, as the other methods use the
    // pointer unchecked.
    if (!impl_)
        return;
    // The context works through the loop's API, so it has to go before the loop is freed.
    if (impl_->context) {
        pa_context_disconnect(impl_->context);
        pa_context_unref(impl_->context);
    }
    if (impl_->loop)
        pa_mainloop_free(impl_->loop);
}

SoundServerState SoundServerConnection::State()
{
    Impl& s = *impl_;
    SoundServerState state;
    s.deadline = std::chrono::steady_clock::now() + s.timeout;
    // Once false this stays false: a lost connection is not made again, and a new object is
    // needed.
    s.ready = s.ready && pa_context_get_state(s.context) == PA_CONTEXT_READY;
    if (!s.ready)
        return state;
    state.reachable = true;

    struct Info {
        bool answered = false;
        bool sourceNamed = false;
        bool sinkExists = false;
        std::string serverName;
        std::string sink; // empty: none named
    } info;
    s.Wait(pa_context_get_server_info(
        s.context,
        [](pa_context*, const pa_server_info* server, void* user) {
            auto& info = *static_cast<Info*>(user);
            // The server's information is null when the request failed; `answered` then stays
            // false.
            if (!server)
                return;
            info.answered = true;
            info.serverName = server->server_name ? server->server_name : "";
            info.sourceNamed = server->default_source_name != nullptr;
            info.sink = server->default_sink_name ? server->default_sink_name : "";
        },
        &info));
    // PipeWire names "@DEFAULT_SINK@" while it has no sink: the name must be a sink's.
    if (!info.sink.empty()) {
        // Runs on what is left of the same deadline. A name that belongs to no sink brings only
        // the closing call, so `sinkExists` stays false.
        s.Wait(pa_context_get_sink_info_by_name(
            s.context, info.sink.c_str(),
            [](pa_context*, const pa_sink_info* sink, int eol, void* user) {
                if (eol == 0 && sink)
                    static_cast<Info*>(user)->sinkExists = true;
            },
            &info));
    }
    // Replaces the value set above: a server that accepted the connection but did not answer in
    // time counts as unreachable.
    state.reachable = info.answered;
    // A search within the name, because PipeWire's PulseAudio server puts its own name inside a
    // longer one.
    state.pipewire = info.serverName.find("PipeWire") != std::string::npos;
    state.hasOutput = info.answered && info.sourceNamed && info.sinkExists;
    return state;
}

// Collects the indices first, then kills the clients one after another. The count holds only the
// kills the server confirmed in time; a null `appName` takes in every other client of this
// process.
int SoundServerConnection::EndOwnConnections(const char* appName)
{
    Impl& s = *impl_;
    s.deadline = std::chrono::steady_clock::now() + s.timeout;
    if (!s.ready)
        return 0;
    int ended = 0;
    for (const std::uint32_t client : s.OwnClients(appName))
        s.Wait(pa_context_kill_client(s.context, client, CountSuccess, &ended));
    return ended;
}

// Ends playback streams but leaves their clients connected. Streams carry no process id that is
// read here, so they are matched by owner: with clients 41 and 57, a stream of client 57 is taken
// and one of client 12 is not.
int SoundServerConnection::EndOwnStreams()
{
    Impl& s = *impl_;
    s.deadline = std::chrono::steady_clock::now() + s.timeout;
    if (!s.ready)
        return 0;
    struct Find {
        std::vector<std::uint32_t> clients;
        std::vector<std::uint32_t> streams;
    } find{s.OwnClients(nullptr), {}};
    if (find.clients.empty())
        return 0;
    s.Wait(pa_context_get_sink_input_info_list(
        s.context,
        [](pa_context*, const pa_sink_input_info* input, int eol, void* user) {
            auto& find = *static_cast<Find*>(user);
            if (eol != 0 || !input)
                return;
            for (const std::uint32_t client : find.clients) {
                if (input->client == client)
                    find.streams.push_back(input->index);
            }
        },
        &find));
    int ended = 0;
    // The kills wait until the listing has ended, as each one turns the loop again through Wait().
    for (const std::uint32_t stream : find.streams)
        s.Wait(pa_context_kill_sink_input(s.context, stream, CountSuccess, &ended));
    return ended;
}

namespace {

void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...)
{
}

} // namespace

// The handler is one for the whole process, so messages of ALSA calls made elsewhere in it are
// dropped too.
void SilenceAlsaErrors()
{
    snd_lib_error_set_handler(IgnoreAlsaError);
}

#else // no sound server of PulseAudio's protocol here

// Empty, but defined, since the destructor below needs a complete type to delete.
struct SoundServerConnection::Impl { };

SoundServerConnection::SoundServerConnection(std::chrono::milliseconds)
{
}
SoundServerConnection::~SoundServerConnection() = default;
SoundServerState SoundServerConnection::State()
{
    return {};
}
int SoundServerConnection::EndOwnConnections(const char*)
{
    return 0;
}
int SoundServerConnection::EndOwnStreams()
{
    return 0;
}
void SilenceAlsaErrors()
{
}

#endif
