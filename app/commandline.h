#pragma once

#include "export/wavexport.h"

#include <QRect>
#include <QString>
#include <QStringList>

#include <stdexcept>

// What the user asked for on the command line.
struct CommandLine {
    enum class Mode { Window, Render, Gains, Map, ListDevices, ListLaws, ListDistanceModels, Help, Version };

    Mode mode = Mode::Window;
    QString musicFile;          // Window: a music file to play instead of the embedded music
    QString audioStatsFile;     // Window: where to write how long the audio callback took
    bool platformGiven = false; // Window: whether Qt's -platform option names the window system
    int volumeDb = 0;           // Window: the master volume at the start
    QString device;             // Window: the output device's name; empty for the default one
    QString recordFile;         // Window: the lesson file to record into; empty for none
    bool recordReplace = false; // Window: whether an existing recordFile may be replaced
    QString abxLogFile;         // Window: the A/B/X test's log, appended to; empty for none
    QString replayFile;         // Window: the lesson file to play back; empty for none
    // Window, Render, Gains and Map: where the sprites start and how they are turned, the stored layout's
    // places and 0 degrees unless the options say otherwise.
    QRect speakers;
    QRect listener;
    float srcRot = 0.0f;
    float camRot = 0.0f;
    MixChoice mix;           // Window, Render and Gains: the mix or pan law heard (--law, --distance-model)
    WavExportJob render;     // Render: what to write, from the places and angles above and `mix`
    QString mapFile;         // Map: the PNG picture or the CSV table to write; "-": CSV on standard output
    bool mapReplace = false; // Map: whether an existing mapFile may be replaced
};

// A command line that does not parse; its message is one line for standard error, its file names
// as the bytes they came from.
class CommandLineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses the arguments after the program's name, decoded by FileNameFromBytes (files/filename.h)
// so that file names keep their bytes. Qt's own options for the window (-platform, -style,
// -display and the like) are accepted and left to the QApplication; `--` ends the options.
//
// An option's value follows it after `=` or as the next argument. The next argument is never an
// option: a value that starts with `-` is given after `=`, except `-` itself (standard output, for
// --render) and, for the options that take numbers, a negative number such as `-90`.
//
// What cannot be meant is refused: an option that takes a value given twice, an option that does
// nothing in the mode chosen (the window's options with --render, the rendering's without it,
// anything but the scene's options (and the law's, with --gains) beside --gains or --map, anything beside
// --version, --list-devices, --law list or --distance-model list, --binaural with --law, --force with
// standard output), and a rendering of less than one sample. --help is the help whatever else is given.
CommandLine ParseCommandLine(const QStringList& arguments);

// The text that --help prints.
QString UsageText();
