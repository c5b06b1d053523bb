#include "app/commandline.h"

#include "audio/render.h"

#include <cmath>

namespace {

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

// LEFT,TOP of a sprite of the given size, which must lie inside the window's client area.
QPoint ParsePosition(const QString& option, const QString& text, QSize sprite)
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
    return {left, top};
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
        "  --src-pos LEFT,TOP    the speakers' position in the window (default 183,125)\n"
        "  --cam-pos LEFT,TOP    the listener's position in the window (default 186,228)\n"
        "  --src-rot DEG         the speakers' orientation in degrees (default 0)\n"
        "  --cam-rot DEG         the listener's orientation in degrees (default 0)\n"
        "\n"
        "Diagnostics:\n"
        "  --audio-stats FILE    when the window closes, write how many blocks of sound were\n"
        "                        mixed and the longest time one took, against their period\n"
        "\n"
        "  --help                show this text\n"
        "  --version             show the version\n");
}

CommandLine ParseCommandLine(const QStringList& arguments)
{
    CommandLine line;
    bool renderOptionSeen = false;
    QStringList files;

    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString option = arguments[i];
        QString value;
        bool hasValue = false;
        if (option.startsWith(QLatin1String("--")) && option.contains(QLatin1Char('='))) {
            value = option.section(QLatin1Char('='), 1);
            option = option.section(QLatin1Char('='), 0, 0);
            hasValue = true;
        }
        const auto takeValue = [&]() -> QString {
            if (hasValue)
                return value;
            if (i + 1 >= arguments.size())
                Fail(QStringLiteral("%1 needs a value").arg(option));
            return arguments[++i];
        };

        if (option == QLatin1String("--help") || option == QLatin1String("-h")) {
            line.mode = CommandLine::Mode::Help;
            return line;
        }
        if (option == QLatin1String("--version")) {
            line.mode = CommandLine::Mode::Version;
            return line;
        }
        if (option == QLatin1String("--render")) {
            line.mode = CommandLine::Mode::Render;
            line.render.output = takeValue();
        } else if (option == QLatin1String("--seconds")) {
            line.render.seconds = ParseNumber(option, takeValue());
            if (!(line.render.seconds > 0.0 && line.render.seconds <= kMaxRenderSeconds))
                Fail(QStringLiteral("--seconds must be above 0 and at most %1").arg(kMaxRenderSeconds));
            renderOptionSeen = true;
        } else if (option == QLatin1String("--module")) {
            line.render.module = takeValue();
            renderOptionSeen = true;
        } else if (option == QLatin1String("--src-pos")) {
            line.render.srcPos = ParsePosition(option, takeValue(), kStoredSpeakers.size());
            renderOptionSeen = true;
        } else if (option == QLatin1String("--cam-pos")) {
            line.render.camPos = ParsePosition(option, takeValue(), kStoredListener.size());
            renderOptionSeen = true;
        } else if (option == QLatin1String("--src-rot")) {
            line.render.srcRot = ParseAngle(option, takeValue());
            renderOptionSeen = true;
        } else if (option == QLatin1String("--cam-rot")) {
            line.render.camRot = ParseAngle(option, takeValue());
            renderOptionSeen = true;
        } else if (option == QLatin1String("--audio-stats")) {
            line.audioStatsFile = takeValue();
        } else if (option.startsWith(QLatin1Char('-')) && option != QLatin1String("-")) {
            Fail(QStringLiteral("unknown option %1 (see --help)").arg(option));
        } else {
            files.append(arguments[i]);
        }
    }

    if (line.mode == CommandLine::Mode::Render) {
        if (line.render.output.isEmpty())
            Fail(QStringLiteral("--render needs the name of the WAV file to write"));
        if (!files.isEmpty())
            Fail(QStringLiteral("with --render, give the music with --module, not as \"%1\"").arg(files.first()));
        if (!line.audioStatsFile.isEmpty())
            Fail(QStringLiteral("--audio-stats is for the window, not for --render"));
        return line;
    }
    if (renderOptionSeen)
        Fail(QStringLiteral("the rendering options need --render OUT.wav (see --help)"));
    if (files.size() > 1)
        Fail(QStringLiteral("give at most one music file, not %1").arg(files.size()));
    if (!files.isEmpty())
        line.musicFile = files.first();
    return line;
}
