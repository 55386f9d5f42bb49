#pragma once
#include <atomic>
#include <string>
#include <sys/types.h>
#include <thread>

// A PulseAudio server of the test's own: a null sink "recsink" at 48000 Hz,
// the native protocol on a socket in a temporary runtime folder. start()
// points this process's PulseAudio clients at it.
//
// The server is run by a keeper process, which stops it by its pid and
// removes the folder once this process closes its end of a pipe: on stop(),
// or when this process ends, however it ends. A process whose Qt audio still
// holds a connection at exit leaves the server to the keeper, since stopping
// the server under Qt's own sound thread while the process winds down can
// abort it in PulseAudio's client library.
class PulseTestServer {
public:
    PulseTestServer() = default;
    ~PulseTestServer();
    PulseTestServer(const PulseTestServer&) = delete;
    PulseTestServer& operator=(const PulseTestServer&) = delete;

    static bool available();
    // False when the server did not answer within 10 s. A second null sink
    // of the given name is loaded too when extraSink is not empty.
    bool start(const std::string& extraSink = std::string());
    // Runs "pactl <arguments>" against this server; true when it succeeded.
    bool pactl(const std::string& arguments) const;
    void stop();
    // Leaves the server running until this process has ended; the keeper
    // stops it then. The object forgets the server.
    void stopAfterThisProcess();
    const std::string& dir() const { return m_dir; }

private:
    pid_t m_keeper = -1;
    int m_keeperPipe = -1;
    std::string m_dir;
};

// Plays a sine tone into the test server's sink on a thread of its own, in
// 10 ms writes, for a given time (or until stop).
class TonePlayer {
public:
    TonePlayer() = default;
    ~TonePlayer();
    TonePlayer(const TonePlayer&) = delete;
    TonePlayer& operator=(const TonePlayer&) = delete;

    // Starts playing frequency Hz at amplitude (0..1) for durationMs; false
    // when the playback stream could not be opened.
    bool start(double frequency, double amplitude, int durationMs, const char* sink = "recsink");
    // Waits until the tone has been written (and drained) or stops it.
    void wait();
    void stop();
    bool playing() const { return m_playing.load(); }

private:
    std::thread m_thread;
    std::atomic<bool> m_playing{false};
    std::atomic<bool> m_quit{false};
};
