#include "PulseLoopbackClient.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstring>

std::unique_ptr<AudioLoopbackClient> AudioLoopbackClient::create()
{
    return std::make_unique<PulseLoopbackClient>();
}

namespace {
constexpr int kFrameBytes = PulseLoopbackClient::kChannels * 2;
constexpr int kWaitMs = 5000;

void contextStateCb(pa_context*, void* userdata)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

void streamStateCb(pa_stream*, void* userdata)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

void successCb(pa_stream*, int, void* userdata)
{
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}
} // namespace

struct PulseLoopbackClient::State {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    bool started = false;
    std::vector<uint8_t> carry;  // recorded bytes not yet handed out
    std::vector<uint8_t> packet; // the packet being read
    uint32_t packetFrames = 0;
    bool packetSilent = false;

    // Waits on the loop (lock held) until ready() or failed(); true when ready.
    template <class Ready, class Failed>
    bool waitFor(Ready ready, Failed failed)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (!ready()) {
            if (failed() || std::chrono::steady_clock::now() >= end)
                return false;
            pa_threaded_mainloop_wait(loop);
        }
        return true;
    }

    // Runs op (lock held) and waits for its completion.
    bool runOperation(pa_operation* op)
    {
        if (!op)
            return false;
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(loop);
        pa_operation_unref(op);
        return true;
    }
};

PulseLoopbackClient::PulseLoopbackClient()
    : d(std::make_unique<State>())
{
}

PulseLoopbackClient::~PulseLoopbackClient()
{
    release();
}

int PulseLoopbackClient::activate(AudioMixFormat* mixFormat, int64_t* devicePeriod100ns)
{
    release();
    d->loop = pa_threaded_mainloop_new();
    if (!d->loop)
        return -1;
    d->context = pa_context_new(pa_threaded_mainloop_get_api(d->loop), "loopback capture");
    if (!d->context) {
        release();
        return -1;
    }
    pa_context_set_state_callback(d->context, contextStateCb, d->loop);
    if (pa_context_connect(d->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0
        || pa_threaded_mainloop_start(d->loop) < 0) {
        release();
        return -1;
    }
    pa_threaded_mainloop_lock(d->loop);
    const bool ready = d->waitFor([this] { return pa_context_get_state(d->context) == PA_CONTEXT_READY; },
                                  [this] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(d->context)); });
    pa_threaded_mainloop_unlock(d->loop);
    if (!ready) {
        release();
        return -1;
    }
    if (mixFormat)
        *mixFormat = AudioMixFormat{kRate, kChannels, 16};
    if (devicePeriod100ns)
        *devicePeriod100ns = 100000; // 10 ms
    return 0;
}

int PulseLoopbackClient::initialize(const AudioMixFormat& format)
{
    if (!d->context || d->stream)
        return -1;
    if (format.sampleRate != kRate || format.channels != kChannels || format.bitsPerSample != 16)
        return -1;
    pa_sample_spec spec{PA_SAMPLE_S16LE, uint32_t(kRate), uint8_t(kChannels)};
    pa_buffer_attr attr;
    attr.maxlength = uint32_t(-1);
    attr.tlength = uint32_t(-1);
    attr.prebuf = uint32_t(-1);
    attr.minreq = uint32_t(-1);
    attr.fragsize = uint32_t(kRate / 100 * kFrameBytes);
    pa_threaded_mainloop_lock(d->loop);
    d->stream = pa_stream_new(d->context, "loopback", &spec, nullptr);
    bool ok = d->stream != nullptr;
    if (ok) {
        pa_stream_set_state_callback(d->stream, streamStateCb, d->loop);
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
        ok = pa_stream_connect_record(d->stream, "@DEFAULT_MONITOR@", &attr, flags) == 0
             && d->waitFor([this] { return pa_stream_get_state(d->stream) == PA_STREAM_READY; },
                           [this] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(d->stream)); });
    }
    pa_threaded_mainloop_unlock(d->loop);
    if (!ok) {
        if (d->stream) {
            pa_threaded_mainloop_lock(d->loop);
            pa_stream_disconnect(d->stream);
            pa_stream_unref(d->stream);
            d->stream = nullptr;
            pa_threaded_mainloop_unlock(d->loop);
        }
        return -1;
    }
    return 0;
}

int PulseLoopbackClient::start()
{
    if (!d->stream)
        return -1;
    pa_threaded_mainloop_lock(d->loop);
    const bool ok = d->runOperation(pa_stream_cork(d->stream, 0, successCb, d->loop));
    pa_threaded_mainloop_unlock(d->loop);
    d->started = ok;
    return ok ? 0 : -1;
}

void PulseLoopbackClient::takeAvailable()
{
    pa_threaded_mainloop_lock(d->loop);
    for (;;) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(d->stream, &data, &bytes) < 0 || bytes == 0)
            break;
        if (data) {
            const auto* p = static_cast<const uint8_t*>(data);
            d->carry.insert(d->carry.end(), p, p + bytes);
        } else {
            d->carry.insert(d->carry.end(), bytes, 0); // a hole: silence
        }
        pa_stream_drop(d->stream);
    }
    pa_threaded_mainloop_unlock(d->loop);
}

int PulseLoopbackClient::nextPacketSize(uint32_t* frames)
{
    if (!frames)
        return -1;
    *frames = 0;
    if (!d->stream || !d->started)
        return -1;
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(d->stream)))
        return -1;
    if (d->packetFrames == 0) {
        takeAvailable();
        const size_t whole = d->carry.size() / kFrameBytes * kFrameBytes;
        if (whole > 0) {
            d->packet.assign(d->carry.begin(), d->carry.begin() + long(whole));
            d->carry.erase(d->carry.begin(), d->carry.begin() + long(whole));
            d->packetFrames = uint32_t(whole / kFrameBytes);
            d->packetSilent = true;
            for (uint8_t b : d->packet)
                if (b != 0) {
                    d->packetSilent = false;
                    break;
                }
        }
    }
    *frames = d->packetFrames;
    return 0;
}

int PulseLoopbackClient::getBuffer(const uint8_t** data, uint32_t* frames, uint32_t* flags)
{
    if (!data || !frames || d->packetFrames == 0)
        return -1;
    *data = d->packet.data();
    *frames = d->packetFrames;
    if (flags)
        *flags = d->packetSilent ? kFlagSilent : 0;
    return 0;
}

int PulseLoopbackClient::releaseBuffer(uint32_t frames)
{
    if (frames != d->packetFrames)
        return -1;
    d->packetFrames = 0;
    d->packet.clear();
    return 0;
}

int PulseLoopbackClient::stop()
{
    if (!d->stream || !d->started)
        return -1;
    pa_threaded_mainloop_lock(d->loop);
    d->runOperation(pa_stream_cork(d->stream, 1, successCb, d->loop));
    pa_threaded_mainloop_unlock(d->loop);
    d->started = false;
    return 0;
}

void PulseLoopbackClient::release()
{
    if (d->loop) {
        pa_threaded_mainloop_lock(d->loop);
        if (d->stream) {
            pa_stream_disconnect(d->stream);
            pa_stream_unref(d->stream);
            d->stream = nullptr;
        }
        if (d->context) {
            pa_context_disconnect(d->context);
            pa_context_unref(d->context);
            d->context = nullptr;
        }
        pa_threaded_mainloop_unlock(d->loop);
        pa_threaded_mainloop_stop(d->loop);
        pa_threaded_mainloop_free(d->loop);
        d->loop = nullptr;
    }
    d->started = false;
    d->carry.clear();
    d->packet.clear();
    d->packetFrames = 0;
}
