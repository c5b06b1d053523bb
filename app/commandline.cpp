#include "app/commandline.h"

#include "app/storedlayout.h"

#include <QCommandLineParser>

#include <cmath>

namespace {

constexpr double kDefaultSeconds = 10.0;

[[noreturn]] void Fail(const QString& message)
{
    throw CommandLineError(message.toStdString());
}

double ParseNumber(const QString& option, const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        Fail(QStringLiteral("%1 needs a number, not \"%2\"").arg(option, text));
    return value;
}

float ParseAngle(const QString& option, const QString& text)
{
    const double degrees = ParseNumber(option, text);
    if (std::fabs(degrees) > 1.0e6)
        Fail(QStringLiteral("%1 takes an angle in degrees between -1000000 and 1000000").arg(option));
    return static_cast<float>(degrees);
}

// LEFT,TOP of a sprite, which must stay inside the window's client area: the sprite's place.
QRect ParsePlace(const QString& option, const QString& text, QSize sprite)
{
    const QStringList parts = text.split(QLatin1Char(','));
    bool leftOk = false;
    bool topOk = false;
    const int left = parts.size() == 2 ? parts[0].trimmed().toInt(&leftOk) : 0;
    const int top = parts.size() == 2 ? parts[1].trimmed().toInt(&topOk) : 0;
    if (!leftOk || !topOk)
        Fail(QStringLiteral("%1 needs LEFT,TOP in whole pixels, not \"%2\"").arg(option, text));
    const QSize area = kClientArea - sprite;
    if (left < 0 || top < 0 || left > area.width() || top > area.height())
        Fail(QStringLiteral("%1 must keep the sprite inside the window: LEFT 0 to %2, TOP 0 to %3")
                 .arg(option)
                 .arg(area.width())
                 .arg(area.height()));
    return {QPoint(left, top), sprite};
}

// Qt's own options, which QApplication takes out of the arguments for the window; those that take
// a value take the next argument, as Qt does.
const char* const kQtOptionsWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
    "qwindowtitle", "session", "display", "geometry", "style", "stylesheet", "name", "title",
    "qmljsdebugger",
};
const char* const kQtFlags[] = {"reverse", "widgetcount", "sync", "nograb", "dograb"};

// The options as they are written: the names the user may give, with the dashes.
struct Options {
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}};
    QCommandLineOption version{QStringLiteral("version")};
    QCommandLineOption render{QStringLiteral("render"), {}, QStringLiteral("OUT.wav")};
    QCommandLineOption seconds{QStringLiteral("seconds"), {}, QStringLiteral("S")};
    QCommandLineOption module{QStringLiteral("module"), {}, QStringLiteral("FILE")};
    QCommandLineOption srcPos{QStringLiteral("src-pos"), {}, QStringLiteral("LEFT,TOP")};
    QCommandLineOption camPos{QStringLiteral("cam-pos"), {}, QStringLiteral("LEFT,TOP")};
    QCommandLineOption srcRot{QStringLiteral("src-rot"), {}, QStringLiteral("DEG")};
    QCommandLineOption camRot{QStringLiteral("cam-rot"), {}, QStringLiteral("DEG")};
    QCommandLineOption audioStats{QStringLiteral("audio-stats"), {}, QStringLiteral("FILE")};

    // The options that only go with --render.
    std::vector<const QCommandLineOption*> RenderOnly() const
    {
        return {&seconds, &module, &srcPos, &camPos, &srcRot, &camRot};
    }
};

// The argument as the user wrote it that gave the unknown option `name`.
QString Spelling(const QStringList& arguments, const QString& name)
{
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--"))
            break;
        const QString bare = argument.section(QLatin1Char('='), 0, 0);
        if (bare.startsWith(QLatin1Char('-')) && QStringView(bare).mid(bare.startsWith(QLatin1String("--")) ? 2 : 1) == name)
            return bare;
    }
    return QStringLiteral("--") + name;
}

// The value of an option given once or more: the last one counts.
QString Value(const QCommandLineParser& parser, const QCommandLineOption& option)
{
    return parser.values(option).constLast();
}

} // namespace

QString UsageText()
{
    return QStringLiteral(
        "Usage: vortelle [FILE]\n"
        "       vortelle --render OUT.wav [options]\n"
        "\n"
        "Moves and turns a speaker pair and a listener with the mouse while looped music is\n"
        "re-mixed from where they stand. FILE is a tracker module to play instead of the\n"
        "built-in music.\n"
        "\n"
        "Rendering to a file, without a window or a sound device:\n"
        "  --render OUT.wav      write 32-bit float stereo WAV at 44100 Hz\n"
        "  --seconds S           how many seconds to render (default 10, at most 3600)\n"
        "  --module FILE         render FILE instead of the built-in music\n"
        "  --src-pos LEFT,TOP    the speakers' position in the window (default %1,%2)\n"
        "  --cam-pos LEFT,TOP    the listener's position in the window (default %3,%4)\n"
        "  --src-rot DEG         the speakers' orientation in degrees (default 0)\n"
        "  --cam-rot DEG         the listener's orientation in degrees (default 0)\n"
        "\n"
        "Diagnostics:\n"
        "  --audio-stats FILE    when the window closes, write how many blocks of sound were\n"
        "                        mixed and the longest time one took, against their period\n"
        "\n"
        "  --help                show this text\n"
        "  --version             show the version\n")
        .arg(kStoredSpeakers.left())
        .arg(kStoredSpeakers.top())
        .arg(kStoredListener.left())
        .arg(kStoredListener.top());
}

CommandLine ParseCommandLine(const QStringList& arguments)
{
    const Options options;
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions({options.help, options.version, options.render, options.seconds, options.module,
                       options.srcPos, options.camPos, options.srcRot, options.camRot, options.audioStats});
    for (const char* name : kQtOptionsWithValue) {
        QCommandLineOption option(QString::fromLatin1(name), {}, QStringLiteral("VALUE"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : kQtFlags) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }

    // The parser's first argument is the program's name.
    const bool parsed = parser.parse(QStringList(QStringLiteral("vortelle")) + arguments);
    if (!parser.unknownOptionNames().isEmpty())
        Fail(QStringLiteral("unknown option %1 (see --help)")
                 .arg(Spelling(arguments, parser.unknownOptionNames().constFirst())));
    if (!parsed) // an option that takes a value came last, without one
        Fail(QStringLiteral("%1 needs a value").arg(arguments.constLast().section(QLatin1Char('='), 0, 0)));

    CommandLine line;
    if (parser.isSet(options.help)) {
        line.mode = CommandLine::Mode::Help;
        return line;
    }
    if (parser.isSet(options.version)) {
        line.mode = CommandLine::Mode::Version;
        return line;
    }
    if (parser.isSet(options.audioStats))
        line.audioStatsFile = Value(parser, options.audioStats);
    line.platformGiven = parser.isSet(QStringLiteral("platform"));
    const QStringList files = parser.positionalArguments();

    if (!parser.isSet(options.render)) {
        for (const QCommandLineOption* option : options.RenderOnly()) {
            if (parser.isSet(*option))
                Fail(QStringLiteral("the rendering options need --render OUT.wav (see --help)"));
        }
        if (files.size() > 1)
            Fail(QStringLiteral("give at most one music file, not %1").arg(files.size()));
        if (!files.isEmpty())
            line.musicFile = files.constFirst();
        return line;
    }

    line.mode = CommandLine::Mode::Render;
    WavExportJob& job = line.render;
    job.output = Value(parser, options.render);
    job.seconds = kDefaultSeconds;
    job.speakers = kStoredSpeakers;
    job.listener = kStoredListener;
    if (parser.isSet(options.seconds)) {
        job.seconds = ParseNumber(QStringLiteral("--seconds"), Value(parser, options.seconds));
        if (!(job.seconds > 0.0 && job.seconds <= kMaxExportSeconds))
            Fail(QStringLiteral("--seconds must be above 0 and at most %1").arg(kMaxExportSeconds));
    }
    if (parser.isSet(options.module))
        job.module = Value(parser, options.module);
    if (parser.isSet(options.srcPos))
        job.speakers = ParsePlace(QStringLiteral("--src-pos"), Value(parser, options.srcPos), kStoredSpeakers.size());
    if (parser.isSet(options.camPos))
        job.listener = ParsePlace(QStringLiteral("--cam-pos"), Value(parser, options.camPos), kStoredListener.size());
    if (parser.isSet(options.srcRot))
        job.srcRot = ParseAngle(QStringLiteral("--src-rot"), Value(parser, options.srcRot));
    if (parser.isSet(options.camRot))
        job.camRot = ParseAngle(QStringLiteral("--cam-rot"), Value(parser, options.camRot));

    if (job.output.isEmpty())
        Fail(QStringLiteral("--render needs the name of the WAV file to write"));
    if (!files.isEmpty())
        Fail(QStringLiteral("with --render, give the music with --module, not as \"%1\"").arg(files.constFirst()));
    if (!line.audioStatsFile.isEmpty())
        Fail(QStringLiteral("--audio-stats is for the window, not for --render"));
    return line;
}
