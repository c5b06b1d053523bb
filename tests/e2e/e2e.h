#pragma once

// What the end-to-end tests need to drive the real program on the X and sound servers that the
// test fixture started (tests/e2e/servers): its environment, the program itself, xdotool,
// screenshots, the cursor and recordings of the sound server's null sink.

#include "app/storedlayout.h"

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

namespace e2e {

// Where the window's client area shows on the servers' screen: at the window's stored place, as
// no window manager adds a frame there.
inline constexpr QPoint kClientOnScreen = kStoredWindowPosition;
// The listener's centre on the screen at start-up: Left + Width div 2, Top + Height div 2.
inline constexpr QPoint kListenerCentreOnScreen =
    kClientOnScreen + kStoredListener.topLeft()
    + QPoint(kStoredListener.width() / 2, kStoredListener.height() / 2);

// The servers' environment, on top of this process's own.
QProcessEnvironment Environment();

// Runs a program with the servers' environment, or the one given; returns its standard output.
// Fails the test (by throwing) when it does not end with exit code 0 within the time.
QString Run(const QString& program, const QStringList& arguments, int timeoutMs = 20000);
QString RunIn(const QProcessEnvironment& environment, const QString& program, const QStringList& arguments,
              int timeoutMs = 20000);
QString Xdotool(const QStringList& arguments);

// A press of a button ("1" left, "3" right) at a screen point, moves by each step in turn with a
// pause before each, and a release: one run of xdotool.
void Gesture(QPoint at, const QString& button, const std::vector<QPoint>& steps, double pauseSeconds);

// Drags with the left button from a screen point by an offset, in small steps, each of which
// reaches the program as a move of its own.
void Drag(QPoint from, QPoint by);

// The real program, started with the servers' environment.
class Vortelle {
public:
    explicit Vortelle(const QStringList& arguments = {});
    // With the variables named in `unset` taken out of the environment, and its standard error
    // kept for StandardError() rather than passed on. Either way PULSE_LATENCY_MSEC is 9 and
    // VORTELLE_DEVICE_PERIOD 128, as the program starts, unless the test's environment sets them or
    // `unset` names them: then the program chooses, and its latency grows where the sound runs dry.
    Vortelle(const QStringList& arguments, const QStringList& unset);
    ~Vortelle();

    // The window's X id once it is mapped, or 0 after the timeout.
    QString WaitForWindow(int timeoutMs = 60000);
    QRect WindowGeometry() const;
    // Closes the window as a close box does; returns the exit code, or -1 when it does not end.
    int Close(int timeoutMs = 20000);
    QProcess& Process() { return process_; }
    QString Window() const { return window_; }
    // What it has written on standard error so far, when kept.
    QString StandardError();

private:
    QProcess process_;
    QString window_;
};

// Stops the sound server, or starts it again on the same socket: with its null sink, or without
// any sink.
void StopSoundServer();
void StartSoundServer();
void StartSoundServerWithoutSink();

// Adds a null sink named vortelle_sink to a sound server that has none; it becomes the default.
// Returns its module for UnloadSink.
QString LoadSink();
void UnloadSink(const QString& module);

// The whole screen.
QImage Screenshot();

// Whether two pictures have the same size and the same colour at every pixel.
bool SamePixels(const QImage& a, const QImage& b);

// Saves both pictures beside the servers' files for a look after a failure; returns where.
QString SaveForInspection(const QString& name, const QImage& shown, const QImage& expected);

// Whether a rectangle of the screen shows `expected` to the pixel within the time; `shown` gets
// what it showed last.
bool ShowsWithin(QRect onScreen, const QImage& expected, int timeoutMs, QImage* shown = nullptr);

// Whether the pointer's current image is fully transparent.
bool CursorHidden();
QPoint PointerPosition();
QPoint PointerPosition(const QProcessEnvironment& environment); // on the display it names

// Interleaved stereo float samples recorded for the given time from a sink's monitor: the null
// sink that the servers start with, unless another is named.
std::vector<float> Record(double seconds, const QString& sink = QStringLiteral("vortelle_sink"));

// The figures that the program writes with --audio-stats FILE ("name value" lines), by name.
std::map<QString, double> ReadAudioStats(const QString& path);

// Runs pactl on the sound server; returns its output.
QString Pactl(const QStringList& arguments);

// Records half a second at a time until something is heard; false when nothing is within the time.
bool WaitForSound(double seconds = 10.0, const QString& sink = QStringLiteral("vortelle_sink"));

// Levels of the left and right channels, in dB relative to full scale.
struct Balance {
    double leftDb;
    double rightDb;
};
Balance Levels(const std::vector<float>& interleaved);

// A gap in what the sink heard: at least this many frames of exact zeros on both channels, sound
// that did not arrive (the built-in music and the tests' tones have no such rest).
constexpr long kGapFrames = 16;

// A stereo recording without its gaps: what arrived of the music, to measure its level and pitch
// by, which a busy machine's gaps would otherwise lower. The soak judges the gaps themselves.
std::vector<float> WithoutGaps(const std::vector<float>& interleaved);

} // namespace e2e
