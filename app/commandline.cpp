/*
 * Turns the program's arguments into one CommandLine, a mode with its values, or throws a
 * CommandLineError that says what is wrong. CheckArguments first walks the raw arguments against
 * kOptions and refuses what QCommandLineParser would let pass; ReadArguments then lets the parser
 * collect the values and the files. ParseCommandLine settles the mode in a fixed order: help, the
 * stand-alone modes, the lists, the reports, then the window or a rendering. The For column of
 * kOptions, with a few exceptions by name, decides which options a mode refuses because they would
 * do nothing there.
 */
#include "app/commandline.h"

#include "app/keys.h"
#include "app/storedlayout.h"
#include "audio/common/audiosettings.h"
#include "audio/mix/outputstage.h"
#include "audio/mix/panlaws.h"
#include "files/filename.h"

#include <QCommandLineParser>

#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

namespace {

// Callers rely on this not returning: ParseMix, for one, dereferences its optional right after the
// check that calls it.
[[noreturn]] void Fail(const QString& message)
{
    throw CommandLineError(MessageBytes(message));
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
    // Both limits are allowed. The bound also keeps the conversion to float meaningful: near
    // 1000000 neighbouring floats are 0.0625 degrees apart, and the gap grows beyond that.
    if (std::fabs(degrees) > 1.0e6)
        Fail(QStringLiteral("%1 takes an angle in degrees between -1000000 and 1000000").arg(option));
    return static_cast<float>(degrees);
}

// LEFT,TOP of a sprite, which must stay inside the window's client area: the sprite's place.
QRect ParsePlace(const QString& option, const QString& text, QSize sprite)
{
    // Anything but two parts, such as "10" or "1,2,3", leaves both flags false and so ends in the
    // same message as a part that is no whole number. Each part is trimmed, so "10, 20" in one
    // argument is accepted.
    const QStringList parts = text.split(QLatin1Char(','));
    bool leftOk = false;
    bool topOk = false;
    const int left = parts.size() == 2 ? parts[0].trimmed().toInt(&leftOk) : 0;
    const int top = parts.size() == 2 ? parts[1].trimmed().toInt(&topOk) : 0;
    if (!leftOk || !topOk)
        Fail(QStringLiteral("%1 needs LEFT,TOP in whole pixels, not \"%2\"").arg(option, text));
    // What is left of the client area beside the sprite is the largest LEFT and TOP, both
    // included. In an area 600 wide a sprite of 100 may stand at 500, touching the right edge, but
    // not at 501.
    const QSize area = kClientArea - sprite;
    if (left < 0 || top < 0 || left > area.width() || top > area.height())
        Fail(QStringLiteral("%1 must keep the sprite inside the window: LEFT 0 to %2, TOP 0 to %3")
                 .arg(option)
                 .arg(area.width())
                 .arg(area.height()));
    return {QPoint(left, top), sprite};
}

// What an option takes after it.
enum class Takes {
    Nothing,
    Text,    // a name or a word: never a word that starts with -, except - itself
    Numbers, // one number or LEFT,TOP: also a word that starts with - and then a digit
};

// Where an option does something.
enum class For {
    Both,   // the window and a rendering, and the gains and the map of their scene
    Window, // the window only, as Qt's own options
    Render,
    Alone,  // a mode of its own, with no other option: --version, --list-devices
    Help,   // shows the help, whatever else is given
    Report, // --gains and --map: figures of the scene, without a window or sound
    Lesson, // --replay: the window, or a rendering
    Mix,    // the window, a rendering and --gains: what is heard; `list` alone, a mode of its own
};

// A row of kOptions. Code below keeps pointers to rows and compares them, so an equal pointer
// means the same option however the user spelled it.
struct Option {
    const char* name; // without its dashes
    Takes takes;
    For usedFor;
};

// Ours, and Qt's own for the window, which QApplication takes out of the arguments; -h is --help.
const Option kOptions[] = {
    {"help", Takes::Nothing, For::Help},
    {"h", Takes::Nothing, For::Help},
    {"version", Takes::Nothing, For::Alone},
    {"render", Takes::Text, For::Render},
    {"force", Takes::Nothing, For::Render},
    {"seconds", Takes::Numbers, For::Render},
    {"module", Takes::Text, For::Render},
    {"src-pos", Takes::Numbers, For::Both},
    {"cam-pos", Takes::Numbers, For::Both},
    {"src-rot", Takes::Numbers, For::Both},
    {"cam-rot", Takes::Numbers, For::Both},
    {"volume", Takes::Numbers, For::Window},
    {"device", Takes::Text, For::Window},
    {"list-devices", Takes::Nothing, For::Alone},
    {"binaural", Takes::Nothing, For::Render},
    {"gains-csv", Takes::Text, For::Render},
    {"record", Takes::Text, For::Window},
    {"abx-log", Takes::Text, For::Window},
    {"replay", Takes::Text, For::Lesson},
    {"law", Takes::Text, For::Mix},
    {"distance-model", Takes::Text, For::Mix},
    {"no-loudness-match", Takes::Nothing, For::Mix},
    {"gains", Takes::Nothing, For::Report},
    {"map", Takes::Text, For::Report},
    {"audio-stats", Takes::Text, For::Window},
    {"platform", Takes::Text, For::Window},
    {"platformpluginpath", Takes::Text, For::Window},
    {"platformtheme", Takes::Text, For::Window},
    {"plugin", Takes::Text, For::Window},
    {"qwindowgeometry", Takes::Text, For::Window},
    {"qwindowicon", Takes::Text, For::Window},
    {"qwindowtitle", Takes::Text, For::Window},
    {"session", Takes::Text, For::Window},
    {"display", Takes::Text, For::Window},
    {"geometry", Takes::Text, For::Window},
    {"style", Takes::Text, For::Window},
    {"stylesheet", Takes::Text, For::Window},
    {"name", Takes::Text, For::Window},
    {"title", Takes::Text, For::Window},
    {"qmljsdebugger", Takes::Text, For::Window},
    {"reverse", Takes::Nothing, For::Window},
    {"widgetcount", Takes::Nothing, For::Window},
    {"sync", Takes::Nothing, For::Window},
    {"nograb", Takes::Nothing, For::Window},
    {"dograb", Takes::Nothing, For::Window},
};

// --music is a plainer name of --module, which takes audio files as well as modules.
constexpr const char* kMusicAlias = "music";

// Looks for the exact name, without abbreviations and minding case, and gives null for an unknown
// one. The alias is turned into "module" first, so that --music and --module lead to one row and
// count as the same option when CheckArguments looks for repeats.
const Option* FindOption(QStringView name)
{
    if (name == QLatin1String(kMusicAlias))
        name = u"module";
    for (const Option& option : kOptions) {
        if (name == QLatin1String(option.name))
            return &option;
    }
    return nullptr;
}

// Whether `word`, the argument after an option, is that option's value.
bool IsValue(const QString& word, Takes takes)
{
    // An empty word is a value here as well; the options that need a name refuse it later with a
    // message of their own.
    if (!word.startsWith(QLatin1Char('-')) || word == QLatin1String("-"))
        return true;
    // A negative number: no option's name starts with a digit.
    const QStringView rest = QStringView(word).mid(word.startsWith(QLatin1String("-.")) ? 2 : 1);
    // "-90" leaves "90" and "-.5" leaves "5", both starting with a digit, so they are values of a
    // numeric option. "-x" is not, and an option that takes text refuses "-90" too unless it is
    // joined with "=".
    return takes == Takes::Numbers && !rest.isEmpty() && rest.front().isDigit();
}

// The option as the user wrote it, without a value joined with "=".
QString Spelling(const QString& argument)
{
    // Without "=" indexOf gives -1, and left(-1) is the whole string. "--src-rot=-90" is cut at
    // the first "=", leaving "--src-rot".
    return argument.left(argument.indexOf(QLatin1Char('=')));
}

// One dash or two are the same, so -render is --render; ReadArguments sets the parser to read them
// alike. The view points into `spelling`, which must outlive it.
QStringView NameOf(const QString& spelling)
{
    return QStringView(spelling).mid(spelling.startsWith(QLatin1String("--")) ? 2 : 1);
}

// An option as the command line gives it.
struct GivenOption {
    QString spelling; // as the user wrote it, without a value joined with "="
    // A row of kOptions, which lasts as long as the program; never null, since CheckArguments
    // stops at an unknown option.
    const Option* option;
};

// What QCommandLineParser does not check, in the order the arguments come: unknown options, a
// value where none is taken, a value missing, the next argument taken for a value although it is
// an option, and an option with a value given twice (which value was meant?). The options given,
// in their order.
std::vector<GivenOption> CheckArguments(const QStringList& arguments)
{
    std::vector<GivenOption> given;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Everything after a bare -- is a file name, even when it starts with a dash; the parser
        // reads it the same way.
        if (argument == QLatin1String("--"))
            break;
        // A file name, for the parser to collect. A lone - counts as one too.
        if (!argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-"))
            continue;
        const QString spelling = Spelling(argument);
        const Option* option = FindOption(NameOf(spelling));
        if (!option)
            Fail(QStringLiteral("unknown option \"%1\" (see --help)").arg(spelling));
        // The argument is longer than its spelling only when "=" follows: "--seconds=5" has 11
        // characters against 9. "--render=" is joined as well, with an empty value.
        const bool joined = argument.size() > spelling.size();
        if (option->takes == Takes::Nothing) {
            if (joined)
                Fail(QStringLiteral("%1 takes no value").arg(spelling));
        } else if (!joined) {
            if (i + 1 == arguments.size())
                Fail(QStringLiteral("%1 needs a value").arg(spelling));
            // In "--render --force" the parser would take --force for the output's name; here it
            // is refused before that can happen.
            if (!IsValue(arguments[i + 1], option->takes))
                Fail(QStringLiteral(
                         "%1 needs a value, and \"%2\" is taken for an option (write \"%1=%2\" for a "
                         "value that starts with -)")
                         .arg(spelling, arguments[i + 1]));
            // Steps over the value, so that the -90 in "--src-rot -90" is not looked up as an
            // option on the next turn.
            ++i;
        }
        // A repeated option without a value, such as --force twice, leaves no doubt about what is
        // meant and passes.
        if (option->takes != Takes::Nothing) {
            for (const GivenOption& earlier : given) {
                if (earlier.option == option)
                    Fail(QStringLiteral("%1 is given twice; give it once").arg(spelling));
            }
        }
        given.push_back({spelling, option});
    }
    return given;
}

// The options given, each with its last value, and the rest, read by QCommandLineParser.
struct Arguments {
    QCommandLineParser parser;
    QStringList files;
    std::vector<GivenOption> options;

    bool Has(const char* name) const { return parser.isSet(QLatin1String(name)); }
    // How the user wrote an option given (--music for --module); its name with dashes otherwise.
    QString Spelling(const char* name) const
    {
        // Options are found by their name in the table, so Spelling("module") gives "--music" when
        // that was written.
        for (const GivenOption& option : options) {
            if (std::string_view(option.option->name) == name)
                return option.spelling;
        }
        return QStringLiteral("--") + QLatin1String(name);
    }
    // Call it only after Has: for an option not given the list is empty and has no last element.
    // CheckArguments refuses a second value, so the last is the only one.
    QString Value(const char* name) const { return parser.values(QLatin1String(name)).constLast(); }
};

// Fills a struct the caller owns, because QCommandLineParser cannot be copied out of a function.
void ReadArguments(const QStringList& arguments, Arguments& read)
{
    // Must come before the parser, which would accept some of these mistakes without a word, such
    // as an option swallowed as another's value.
    read.options = CheckArguments(arguments);
    QCommandLineParser& parser = read.parser;
    // By default the parser reads -render as the six short options r, e, n and so on. This mode
    // makes it one long option, in step with NameOf.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const Option& option : kOptions) {
        // The table has a row of its own for h so that CheckArguments knows it; the parser gets it
        // as a second name of help, and would refuse the same name added twice.
        if (std::string_view(option.name) == "h")
            continue; // an alias of help, below
        QStringList names{QString::fromLatin1(option.name)};
        if (std::string_view(option.name) == "help")
            names.prepend(QStringLiteral("h"));
        // As a second name of the same option, so that Has("module") and Value("module") also find
        // what was given with --music.
        if (std::string_view(option.name) == "module")
            names.append(QString::fromLatin1(kMusicAlias));
        // A non-empty value name is what tells QCommandLineOption that a value follows. The word
        // itself does not matter here, as the help text is UsageText's own.
        parser.addOption(QCommandLineOption(
            names, QString(), option.takes == Takes::Nothing ? QString() : QStringLiteral("value")));
    }
    // The parser's first argument is the program's name. What it would refuse was refused above.
    if (!parser.parse(QStringList(QStringLiteral("vortelle")) + arguments))
        Fail(parser.errorText());
    read.files = parser.positionalArguments();
}

// --law, --distance-model and --no-loudness-match. The window may start with any of them: its keys
// change the law later.
MixChoice ParseMix(const Arguments& given)
{
    // What is not given keeps the defaults of MixChoice.
    MixChoice mix;
    if (given.Has("law")) {
        const QString name = given.Value("law");
        const std::optional<Law> law = ParseLaw(name.toStdString());
        // LawList has one name a line; trimming drops the last line break, and the others become
        // commas for the message.
        if (!law)
            Fail(QStringLiteral("--law takes one of %1, not \"%2\" (--law list lists them)")
                     .arg(QString::fromLatin1(LawList()).trimmed().replace(QLatin1Char('\n'),
                                                                           QStringLiteral(", ")),
                          name));
        mix.law = *law;
    }
    if (given.Has("distance-model")) {
        const QString name = given.Value("distance-model");
        const std::optional<DistanceModel> model = ParseDistanceModel(name.toStdString());
        if (!model)
            Fail(QStringLiteral(
                     "--distance-model takes one of %1, not \"%2\" (--distance-model list lists them)")
                     .arg(QString::fromLatin1(DistanceModelList())
                              .trimmed()
                              .replace(QLatin1Char('\n'), QStringLiteral(", ")),
                          name));
        mix.model = *model;
    }
    // Matching is on unless it is switched off; the option carries no value of its own.
    mix.matchLoudness = !given.Has("no-loudness-match");
    return mix;
}

// For a rendering and --gains, which hear one law: what does nothing with it.
void CheckMixUsed(const Arguments& given, const MixChoice& mix, const QString& mode)
{
    // Only a pan law uses a distance model, so with the exact or the binaural mix the option is an
    // error rather than being ignored.
    const bool panLaw = mix.law != Law::Exact && mix.law != Law::Binaural;
    if (given.Has("distance-model") && !panLaw)
        Fail(QStringLiteral("--distance-model does nothing with %1 but for a pan law (--law constant-power, "
                            "compromise-4.5db or linear-6db)")
                 .arg(mode));
    // --gains refuses the option whatever the law, a rendering only with the exact mix, which is
    // itself what the loudness is matched to. The message names the exact mix only in that case.
    if (given.Has("no-loudness-match") && (mix.law == Law::Exact || mode == QLatin1String("--gains")))
        Fail(QStringLiteral("--no-loudness-match does nothing with %1%2")
                 .arg(mode, mix.law == Law::Exact ? QStringLiteral(" and the exact mix") : QString()));
}

// --law list or --distance-model list, alone: the names, one a line.
std::optional<CommandLine::Mode> ListMode(const Arguments& given)
{
    // Stays empty when neither option has the value "list", and ParseCommandLine then goes on.
    std::optional<CommandLine::Mode> mode;
    for (const GivenOption& option : given.options) {
        const std::string_view name(option.option->name);
        if ((name == "law" || name == "distance-model")
            && given.Value(option.option->name) == QLatin1String("list")) {
            mode = name == "law" ? CommandLine::Mode::ListLaws : CommandLine::Mode::ListDistanceModels;
            for (const GivenOption& other : given.options) {
                // Compares rows of the table, so the option does not clash with itself. "--law
                // list --distance-model list" fails here, since each is another option to the
                // other.
                if (other.option != option.option)
                    Fail(QStringLiteral("%1 list takes no other option, not %2")
                             .arg(option.spelling, other.spelling));
            }
            if (!given.files.isEmpty())
                Fail(QStringLiteral("%1 list takes no file, not \"%2\"")
                         .arg(option.spelling, given.files.constFirst()));
        }
    }
    return mode;
}

// --gains or --map, with the scene's options; --force with a map file.
CommandLine ParseReport(const Arguments& given, CommandLine line)
{
    // With both --gains and --map given, --gains decides the mode, and the loop below then refuses
    // --map as an option that does not fit.
    const bool gains = given.Has("gains");
    const QString mode = gains ? QStringLiteral("--gains") : QStringLiteral("--map");
    for (const GivenOption& option : given.options) {
        const std::string_view name(option.option->name);
        // The scene's options fit both reports. The law and its companions fit only --gains, so
        // --law with --map is refused; --force fits only --map, which may write a file.
        const bool fits = option.option->usedFor == For::Both || name == (gains ? "gains" : "map")
                          || (name == "force" && !gains) || (option.option->usedFor == For::Mix && gains);
        if (!fits)
            Fail(QStringLiteral("%1 does nothing with %2; give the scene with --src-pos, --cam-pos, "
                                "--src-rot and --cam-rot%3")
                     .arg(option.spelling, mode,
                          gains ? QStringLiteral(", and the law with --law") : QString()));
    }
    if (!given.files.isEmpty())
        Fail(QStringLiteral("%1 takes no music file, not \"%2\"").arg(mode, given.files.constFirst()));
    if (gains) {
        // line.mix was read by ParseCommandLine before this call, and so were the places and
        // angles in `line`.
        CheckMixUsed(given, line.mix, mode);
        line.mode = CommandLine::Mode::Gains;
        return line;
    }
    line.mode = CommandLine::Mode::Map;
    line.mapFile = given.Value("map");
    line.mapReplace = given.Has("force");
    // Only the comparison ignores case: OUT.PNG is accepted and keeps its name as written. An
    // empty name has neither ending and is refused by the same check.
    const QString lower = line.mapFile.toLower();
    if (line.mapFile != QLatin1String("-") && !lower.endsWith(QLatin1String(".png"))
        && !lower.endsWith(QLatin1String(".csv")))
        Fail(QStringLiteral("--map writes a picture (a name ending in .png) or a table (.csv, or - for "
                            "standard output), not \"%1\"")
                 .arg(line.mapFile));
    // Standard output has no file to replace, so --force would do nothing.
    if (line.mapReplace && line.mapFile == QLatin1String("-"))
        Fail(QStringLiteral("--force replaces a file, and --map - writes to standard output"));
    return line;
}

} // namespace

// Each arg() fills the lowest-numbered marker left, so the calls below follow the numbers and not
// the text, where %6 and %7 stand before %5. A new value needs the next free number and its call
// in that place. KeysText is added after the last arg(), so a percent sign in it cannot be taken
// for a marker. Qt's own window options are accepted by kOptions but not listed here.
QString UsageText()
{
    return QStringLiteral(
               "Usage: vortelle [options] [FILE]\n"
               "       vortelle --render OUT.wav [options]\n"
               "       vortelle --record LESSON.json | --replay LESSON.json\n"
               "       vortelle --render OUT.wav --replay LESSON.json [--gains-csv FILE]\n"
               "       vortelle --gains [scene options]\n"
               "       vortelle --map OUT.png|OUT.csv [scene options]\n"
               "       vortelle --list-devices\n"
               "\n"
               "Moves and turns a speaker pair and a listener with the mouse while looped music is\n"
               "re-mixed from where they stand. FILE is music of your own to play instead of the\n"
               "built-in music: a tracker module (S3M, MOD, XM, IT, ...) or an audio file (WAV,\n"
               "FLAC, Ogg Vorbis, Opus, MP3).\n"
               "\n"
               "The window, a rendering, --gains and --map:\n"
               "  --src-pos LEFT,TOP    the speakers' position in the window (default %1,%2)\n"
               "  --cam-pos LEFT,TOP    the listener's position in the window (default %3,%4)\n"
               "  --src-rot DEG         the speakers' orientation in degrees (default 0)\n"
               "  --cam-rot DEG         the listener's orientation in degrees (default 0)\n"
               "\n"
               "The window's sound:\n"
               "  --volume DB           the master volume at the start, %6 to %7 dB (default 0)\n"
               "  --device NAME         play on the output device NAME (default: the system's)\n"
               "  --list-devices        list the output devices by name, one per line\n"
               "  --abx-log LOG.csv     append each answer of the blind A/B/X test (X) to LOG.csv\n"
               "\n"
               "Lessons, what you do to the scene while the music plays:\n"
               "  --record LESSON.json  record every move, turn, mix, volume, mute and pause with\n"
               "                        its frame of the music; the file is written when the window\n"
               "                        closes, however it closes (--force replaces it)\n"
               "  --replay LESSON.json  play a lesson back in the window, its music with it; a move\n"
               "                        or key of yours takes over. With --render, render it:\n"
               "                        each change at its frame, the same bytes every time\n"
               "\n"
               "Rendering to a file, without a window or a sound device:\n"
               "  --render OUT.wav      write 32-bit float stereo WAV at 44100 Hz; - writes it to\n"
               "                        standard output, and so is a pipe or a device written\n"
               "                        into. OUT.wav appears when it is complete\n"
               "  --force               replace OUT.wav if it exists (for a symbolic link, the file\n"
               "                        it leads to; the link stays)\n"
               "  --seconds S           render S seconds, the music looping (at most %5); by default\n"
               "                        the music once through, as far as its end\n"
               "  --music FILE          render FILE instead of the built-in music (a module or an\n"
               "                        audio file; --module is the same)\n"
               "  --gains-csv FILE      write a table of each block mixed: its first frame, the law\n"
               "                        heard, its four gains, balance and level in dB\n"
               "                        (--force replaces it)\n"
               "  --binaural            through the binaural mix, for headphones: --law binaural\n"
               "\n"
               "What is heard, in the window, a rendering and --gains:\n"
               "  --law NAME            exact (the default), binaural, or a pan law: constant-power,\n"
               "                        compromise-4.5db, linear-6db; --law list lists them\n"
               "  --distance-model NAME a pan law's fall with distance: inverse (the default),\n"
               "                        linear, exponential; --distance-model list lists them\n"
               "  --no-loudness-match   hear the law raw: by default its loudness is matched to the\n"
               "                        exact mix's (EBU R128)\n"
               "\n"
               "The scene's figures, without a window or a sound device (scene options as above):\n"
               "  --gains               print the scene's measured values, each stage's values, the\n"
               "                        four gains from each input channel to each output, and the\n"
               "                        balance and level in dB, as one JSON object; with --law,\n"
               "                        the law's own four gains, balance and level too\n"
               "  --map OUT.png         paint the field map: for every pixel, the balance (hue) and\n"
               "                        level (brightness) heard with the listener's centre there\n"
               "  --map OUT.csv         the same as a table: x,y,balance_db,level_db; - writes it to\n"
               "                        standard output. --force replaces an existing OUT\n"
               "A value is the next argument or is joined to its option with =, as in --src-rot=-90;\n"
               "a value that starts with - must be joined, except - itself and negative numbers.\n"
               "An option is given at most once, and only where it does something.\n"
               "\n"
               "Diagnostics:\n"
               "  --audio-stats FILE    when the window closes, write how many blocks of sound were\n"
               "                        mixed and the longest time one took, against their period,\n"
               "                        and the latency asked of the sound server\n"
               "\n"
               "  --help                show this text\n"
               "  --version             show the version\n"
               "\n"
               "In the window:\n")
               .arg(kStoredSpeakers.left())
               .arg(kStoredSpeakers.top())
               .arg(kStoredListener.left())
               .arg(kStoredListener.top())
               .arg(kMaxExportSeconds)
               .arg(OutputStage::kMinVolumeDb)
               .arg(OutputStage::kMaxVolumeDb)
           + KeysText();
}

// Each mode returns as soon as it is settled, so the order of the steps is part of the rules: a
// check further down may count on the modes above it being ruled out.
CommandLine ParseCommandLine(const QStringList& arguments)
{
    Arguments given;
    ReadArguments(arguments, given);

    CommandLine line;
    // Comes before any value is looked at, so "--help --seconds x" still shows the help. An
    // unknown option or a missing value has already been refused by ReadArguments, even beside
    // --help.
    if (given.Has("help")) {
        line.mode = CommandLine::Mode::Help;
        return line;
    }
    const QStringList& files = given.files;
    // --version and --list-devices are modes of their own: anything beside them would do nothing.
    for (const GivenOption& alone : given.options) {
        if (alone.option->usedFor != For::Alone)
            continue;
        for (const GivenOption& other : given.options) {
            // The same option twice is the same row, so "--version --version" passes while
            // "--version --list-devices" does not.
            if (other.option != alone.option)
                Fail(QStringLiteral("%1 takes no other option, not %2").arg(alone.spelling, other.spelling));
        }
        if (!files.isEmpty())
            Fail(QStringLiteral("%1 takes no file, not \"%2\"").arg(alone.spelling, files.constFirst()));
        line.mode = std::string_view(alone.option->name) == "version" ? CommandLine::Mode::Version
                                                                      : CommandLine::Mode::ListDevices;
        return line;
    }

    // Must run before ParseMix, which looks the value up as a law or a distance model and would
    // refuse the word "list".
    if (const std::optional<CommandLine::Mode> list = ListMode(given)) {
        line.mode = *list;
        return line;
    }
    // Read for the window too, so a misspelled law is refused there as it is for a rendering.
    line.mix = ParseMix(given);

    // The stored places are the defaults. The options below move a sprite but keep its stored
    // size, which ParsePlace also needs for its limits.
    line.speakers = kStoredSpeakers;
    line.listener = kStoredListener;
    if (given.Has("src-pos"))
        line.speakers =
            ParsePlace(QStringLiteral("--src-pos"), given.Value("src-pos"), kStoredSpeakers.size());
    if (given.Has("cam-pos"))
        line.listener =
            ParsePlace(QStringLiteral("--cam-pos"), given.Value("cam-pos"), kStoredListener.size());
    if (given.Has("src-rot"))
        line.srcRot = ParseAngle(QStringLiteral("--src-rot"), given.Value("src-rot"));
    if (given.Has("cam-rot"))
        line.camRot = ParseAngle(QStringLiteral("--cam-rot"), given.Value("cam-rot"));

    // Stands after the scene and the mix have been read, since the reports work from both, and
    // before the checks of lessons and renderings, which do not concern them.
    if (given.Has("gains") || given.Has("map"))
        return ParseReport(given, line);

    // A lesson played back gives the scene, the sound and the music it was recorded with.
    const bool replay = given.Has("replay");
    if (replay) {
        // Reached by "--replay=" or an empty argument, both of which CheckArguments lets through
        // as values.
        if (given.Value("replay").isEmpty())
            Fail(QStringLiteral("--replay needs the name of the lesson file"));
        for (const GivenOption& option : given.options) {
            // The scene's options are caught by their kind, the others by name.
            // --no-loudness-match is missing from the names on purpose of the rule: it may be
            // given with a lesson.
            const std::string_view name(option.option->name);
            if (option.option->usedFor == For::Both || name == "volume" || name == "module"
                || name == "binaural" || name == "law" || name == "distance-model")
                Fail(
                    QStringLiteral("%1 does nothing with --replay: the lesson gives the scene, the sound and "
                                   "the music")
                        .arg(option.spelling));
        }
        if (!files.isEmpty())
            Fail(QStringLiteral("--replay plays the lesson's music, not \"%1\"").arg(files.constFirst()));
    }

    // Without --render this is the window, and line.mode keeps its initial value. The branch
    // returns at its end, so what follows it is for a rendering only.
    if (!given.Has("render")) {
        for (const GivenOption& option : given.options) {
            // --force is listed as an option of a rendering, but with --record it means replacing
            // the lesson file, so it is let through in that one case.
            const bool recordForce = std::string_view(option.option->name) == "force" && given.Has("record");
            if (option.option->usedFor == For::Render && !recordForce)
                Fail(QStringLiteral("%1 needs --render OUT.wav (see --help)").arg(option.spelling));
        }
        if (given.Has("record")) {
            line.recordFile = given.Value("record");
            if (line.recordFile.isEmpty() || line.recordFile == QLatin1String("-"))
                Fail(QStringLiteral("--record needs the name of the lesson file to write"));
            // Without --record a --force has already been refused by the loop above, so it is not
            // lost silently here.
            line.recordReplace = given.Has("force");
        }
        if (given.Has("abx-log")) {
            line.abxLogFile = given.Value("abx-log");
            if (line.abxLogFile.isEmpty() || line.abxLogFile == QLatin1String("-"))
                Fail(QStringLiteral("--abx-log needs the name of the log file to append to"));
        }
        // The window may record and replay at once; nothing here sets the two against each other.
        if (replay)
            line.replayFile = given.Value("replay");
        if (files.size() > 1)
            Fail(QStringLiteral("give at most one music file, not %1").arg(files.size()));
        if (!files.isEmpty())
            line.musicFile = files.constFirst();
        // Only the fact is kept; the value is for QApplication, which reads the option from the
        // arguments itself.
        line.platformGiven = given.Has("platform");
        if (given.Has("audio-stats")) {
            line.audioStatsFile = given.Value("audio-stats");
            if (line.audioStatsFile.isEmpty())
                Fail(QStringLiteral("--audio-stats needs the name of the file to write"));
        }
        if (given.Has("volume")) {
            bool ok = false;
            // toInt accepts whole numbers only: "-6" is read, while "-6.5" leaves ok false and is
            // refused. Both ends of the range checked next are allowed.
            line.volumeDb = given.Value("volume").trimmed().toInt(&ok);
            if (!ok || line.volumeDb < OutputStage::kMinVolumeDb || line.volumeDb > OutputStage::kMaxVolumeDb)
                Fail(QStringLiteral("--volume needs whole decibels from %1 to %2, not \"%3\"")
                         .arg(OutputStage::kMinVolumeDb)
                         .arg(OutputStage::kMaxVolumeDb)
                         .arg(given.Value("volume")));
        }
        if (given.Has("device")) {
            line.device = given.Value("device");
            // Only an empty name is refused here; whether such a device exists is not looked at.
            if (line.device.isEmpty())
                Fail(QStringLiteral("--device needs the name of an output device (see --list-devices)"));
        }
        return line;
    }

    line.mode = CommandLine::Mode::Render;
    // Options that belong to the window, Qt's own among them, are refused. The stand-alone modes
    // and the reports have returned by now, so what remains fits a rendering.
    for (const GivenOption& option : given.options) {
        if (option.option->usedFor == For::Window)
            Fail(QStringLiteral("%1 is for the window, not for --render").arg(option.spelling));
    }
    // The window takes its music as a plain file name, but a rendering takes it through --music,
    // so a stray word is an error and not a second way to say the same.
    if (!files.isEmpty())
        Fail(QStringLiteral("with --render, give the music with --music, not as \"%1\"")
                 .arg(files.constFirst()));
    // A reference into `line`, so what is set here goes back to the caller with it.
    WavExportJob& job = line.render;
    job.output = given.Value("render");
    if (job.output.isEmpty())
        Fail(QStringLiteral("--render needs the name of the WAV file to write"));
    job.replace = given.Has("force");
    if (job.replace && job.output == kStandardOutputName)
        Fail(QStringLiteral("--force replaces a file, and --render - writes to standard output"));
    // With --replay these are the stored places and the initial angles, as the options that change
    // them were refused above.
    job.speakers = line.speakers;
    job.listener = line.listener;
    job.srcRot = line.srcRot;
    job.camRot = line.camRot;
    if (given.Has("seconds")) {
        const double seconds = ParseNumber(QStringLiteral("--seconds"), given.Value("seconds"));
        // The lower bound alone would let through a length that rounds to nothing, so the next
        // check counts frames: at 44100 Hz 0.00001 s is 0.441 frames, rounded to 0 and refused,
        // while 0.00002 s is 0.882, rounded to 1.
        if (!(seconds > 0.0 && seconds <= kMaxExportSeconds))
            Fail(QStringLiteral("--seconds must be above 0 and at most %1").arg(kMaxExportSeconds));
        // Frames counted as the rendering counts them: none would be an empty WAV file.
        if (std::llround(seconds * kMusicSampleRate) < 1)
            Fail(QStringLiteral("--seconds must be at least one sample, 1/%1 of a second")
                     .arg(kMusicSampleRate));
        job.seconds = seconds;
    }
    if (given.Has("module")) {
        job.module = given.Value("module");
        // The messages below use the name the user typed, --music or --module.
        const QString spelling = given.Spelling("module");
        if (job.module == QLatin1String("-"))
            Fail(
                QStringLiteral("%1 cannot read standard input; for a file named -, write ./-").arg(spelling));
        if (job.module.isEmpty())
            Fail(QStringLiteral("%1 needs the name of the music file").arg(spelling));
    }
    job.binaural = given.Has("binaural");
    // The lesson also brings the music, so --module has been refused beside it and job.module is
    // not set above.
    if (replay)
        job.lesson = given.Value("replay");
    if (given.Has("gains-csv")) {
        job.gainsCsv = given.Value("gains-csv");
        // The table goes to a named file, not to standard output; "-" is refused as an empty name
        // is.
        if (job.gainsCsv.isEmpty() || job.gainsCsv == QLatin1String("-"))
            Fail(QStringLiteral("--gains-csv needs the name of the table to write"));
    }
    // Refused even when both say binaural, since the rule is one option for one choice.
    if (job.binaural && given.Has("law"))
        Fail(QStringLiteral("--binaural is --law binaural; give one of the two"));
    job.mix = line.mix;
    // Changes the job's copy only; line.mix still holds what ParseMix read.
    if (job.binaural)
        job.mix.law = Law::Binaural;
    // Checks the job's mix and not line.mix, so that --binaural counts as the law: "--binaural
    // --no-loudness-match" passes, and "--binaural --distance-model linear" is refused.
    if (!replay) // a lesson may change the law as it goes
        CheckMixUsed(given, job.mix, QStringLiteral("--render"));
    return line;
}
