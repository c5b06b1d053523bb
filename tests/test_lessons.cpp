// Lessons: their file read back bit for bit, the files refused, the whole-or-nothing save, the
// recorder and the cursor that plays them back.

#include "files/filename.h"
#include "files/filewriter.h"
#include "lessons/lessoncursor.h"
#include "lessons/lessonfile.h"
#include "lessons/lessonrecorder.h"
#include "support/allocationcount.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <bit>
#include <cmath>
#include <csignal>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

// Comparing bit patterns is stricter than comparing values: -0.0f and 0.0f are equal under == but
// differ here, and a NaN would match a NaN with the same bits.
std::uint32_t Bits(float value)
{
    return std::bit_cast<std::uint32_t>(value);
}

void ExpectSameScene(const SceneValues& a, const SceneValues& b)
{
    EXPECT_EQ(Bits(a.camRot), Bits(b.camRot));
    EXPECT_EQ(Bits(a.srcRot), Bits(b.srcRot));
    EXPECT_EQ(Bits(a.distance), Bits(b.distance));
    EXPECT_EQ(Bits(a.relAngle), Bits(b.relAngle));
}

// The same change, floats compared by their bits.
void ExpectSameChange(const LessonChange& a, const LessonChange& b)
{
    // Stops this helper when the two hold different kinds of change. The std::get calls on `b`
    // below rely on it: they throw std::bad_variant_access when the variant holds another kind.
    ASSERT_EQ(a.index(), b.index());
    // The last branch takes whatever is left as a PauseChange, so a new kind of change needs a
    // branch of its own before it, or std::get throws there.
    if (const auto* scene = std::get_if<SceneChange>(&a))
        ExpectSameScene(scene->values, std::get<SceneChange>(b).values);
    else if (const auto* law = std::get_if<LawChange>(&a))
        EXPECT_EQ(law->law, std::get<LawChange>(b).law);
    else if (const auto* model = std::get_if<DistanceModelChange>(&a))
        EXPECT_EQ(model->model, std::get<DistanceModelChange>(b).model);
    else if (const auto* binaural = std::get_if<BinauralChange>(&a))
        EXPECT_EQ(binaural->on, std::get<BinauralChange>(b).on);
    else if (const auto* volume = std::get_if<VolumeChange>(&a))
        EXPECT_EQ(Bits(volume->db), Bits(std::get<VolumeChange>(b).db));
    else if (const auto* mute = std::get_if<MuteChange>(&a))
        EXPECT_EQ(mute->on, std::get<MuteChange>(b).on);
    else
        EXPECT_EQ(std::get<PauseChange>(a).on, std::get<PauseChange>(b).on);
}

void ExpectSameLesson(const Lesson& a, const Lesson& b)
{
    EXPECT_EQ(a.version, b.version);
    EXPECT_EQ(a.sampleRate, b.sampleRate);
    EXPECT_EQ(a.musicFile, b.musicFile);
    ExpectSameScene(a.start.scene, b.start.scene);
    EXPECT_EQ(a.start.law, b.start.law);
    EXPECT_EQ(a.start.distanceModel, b.start.distanceModel);
    EXPECT_EQ(a.start.binaural, b.start.binaural);
    EXPECT_EQ(Bits(a.start.volumeDb), Bits(b.start.volumeDb));
    EXPECT_EQ(a.start.mute, b.start.mute);
    EXPECT_EQ(a.start.pause, b.start.pause);
    // With unequal counts the loop would index past the end of `b`. The assertion returns from
    // this helper only, and the test that called it goes on.
    ASSERT_EQ(a.events.size(), b.events.size());
    for (std::size_t i = 0; i < a.events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.events[i].frame, b.events[i].frame);
        ExpectSameChange(a.events[i].change, b.events[i].change);
    }
}

// Floats whose decimals are awkward: not exact in decimal, next to 360, the smallest denormal,
// the largest denormal, the sign of zero, the last float before a power of two.
constexpr float kDenormal = std::numeric_limits<float>::denorm_min();
// The nearest float below the smallest normal one, hence the largest denormal. It is const and not
// constexpr because std::nextafter can be used in constant expressions only from C++23.
const float kLargestDenormal = std::nextafter(std::numeric_limits<float>::min(), 0.0f);

// Every kind of change, every law and distance model, awkward floats throughout.
Lesson AwkwardLesson()
{
    Lesson lesson;
    lesson.sampleRate = 44100;
    // 359.99997f is the last float before 360, 2^-15 below it. Digits lost in writing could round
    // it up to 360, which the reader refuses as an angle.
    lesson.start.scene = {0.1f, 359.99997f, 12.345678f, kDenormal};
    lesson.start.law = Law::Compromise;
    lesson.start.distanceModel = DistanceModel::Exponential;
    lesson.start.binaural = true;
    // Equal to 0 dB as a value, so only the comparison by bits notices if the sign is lost.
    lesson.start.volumeDb = -0.0f;
    lesson.start.mute = true;
    lesson.start.pause = false;
    std::uint64_t frame = 0;
    // Events are spaced 1000 frames apart: the post-increment gives the first one frame 0, the
    // second 1000, the third 2000. The frames must not go down, since a file with events out of
    // order is refused.
    auto add = [&](LessonChange change) { lesson.events.push_back({frame++ * 1000, change}); };
    add(SceneChange{{kLargestDenormal, 1.0f / 3.0f, std::nextafter(2.0f, 0.0f), 359.99997f}});
    // -0.0f still passes as an angle in [0, 360), since it compares equal to 0, while the smallest
    // negative number is refused. Its sign must survive the file too.
    add(SceneChange{{-0.0f, 0.0f, 25.560566f, 180.00002f}});
    for (Law law : kLaws)
        add(LawChange{law});
    for (DistanceModel model : kDistanceModels)
        add(DistanceModelChange{model});
    add(BinauralChange{false});
    // -40 and 12 dB are the two ends of the allowed volume, and both belong to it.
    add(VolumeChange{-40.0f});
    add(VolumeChange{12.0f});
    add(VolumeChange{-3.1415927f});
    add(MuteChange{false});
    add(PauseChange{true});
    add(PauseChange{true}); // the same twice, kept twice
    // Two changes at one frame, and the last frame a lesson may have.
    lesson.events.push_back({frame * 1000, MuteChange{true}});
    // The limit is in seconds, so it is multiplied by the lesson's own sampleRate set above, and
    // the two must change together. The product no longer fits in 32 bits, which also tests that
    // frames keep their full width.
    lesson.events.push_back({kMostLessonSeconds * 44100, SceneChange{{90.0f, 270.0f, 0.0f, 0.0f}}});
    return lesson;
}

// GoogleTest builds a new fixture for each test, so each starts with an empty folder of its own,
// which QTemporaryDir removes when the fixture is destroyed.
class LessonFiles : public testing::Test {
protected:
    QString Path(const QString& name) const { return dir_.filePath(name); }

    // The names in the folder: the save leaves no temporary file behind.
    QStringList Entries() const
    {
        // Hidden files are asked for because a temporary file may have a name that starts with a
        // dot, and entryList leaves those out by default.
        return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    // EXPECT is used since ASSERT needs a function returning void. If the file does not open, the
    // test is marked failed and the result is empty.
    QByteArray Contents(const QString& name) const
    {
        QFile file(Path(name));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    void Put(const QString& name, const QByteArray& bytes) const
    {
        // The file is closed when this goes out of scope, so the bytes are flushed before the
        // caller reads them back by name.
        QFile file(Path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    QTemporaryDir dir_;
};

TEST_F(LessonFiles, ReadBackBitForBit)
{
    // The music: built in, a UTF-8 name, and a name whose bytes are not UTF-8.
    const QString names[] = {QString(), QStringLiteral("/music/Café – loop.s3m"),
                             FileNameFromBytes(QByteArray("/music/caf\xe9\xff.xm"))};
    // Each pass saves over the same file, so after the loop it holds the last name, the one that
    // is not UTF-8. The check below the loop depends on that order.
    for (const QString& music : names) {
        SCOPED_TRACE(FileNameToBytes(music).toStdString());
        Lesson lesson = AwkwardLesson();
        lesson.musicFile = music;
        SaveLesson(lesson, Path(QStringLiteral("lesson.json")));
        const Lesson read = ReadLesson(Path(QStringLiteral("lesson.json")));
        ExpectSameLesson(lesson, read);
        // And the same bytes when it is written again.
        EXPECT_EQ(LessonToJson(read), Contents(QStringLiteral("lesson.json")));
    }
    // The loop compared QStrings. This compares the bytes of the name, which are what opens the
    // file: 0xe9 0xff is no valid UTF-8, so a plain conversion to text would have replaced them.
    EXPECT_EQ(FileNameToBytes(ReadLesson(Path(QStringLiteral("lesson.json"))).musicFile),
              QByteArray("/music/caf\xe9\xff.xm"));
}

TEST_F(LessonFiles, PersonWrittenNumbersAreRead)
{
    // A JSON number where the writer puts a string: rounded to the nearest float.
    QJsonObject root = QJsonDocument::fromJson(LessonToJson(Lesson{})).object();
    // toObject() returns a copy, so a change to it does not reach `root`. Each nested object is
    // put back into its parent, the innermost first.
    QJsonObject start = root[QStringLiteral("start")].toObject();
    start[QStringLiteral("volumeDb")] = -6;
    QJsonObject scene = start[QStringLiteral("scene")].toObject();
    scene[QStringLiteral("camRot")] = 0.1;
    start[QStringLiteral("scene")] = scene;
    root[QStringLiteral("start")] = start;
    const Lesson lesson = LessonFromJson(QJsonDocument(root).toJson(), QStringLiteral("hand.json"));
    EXPECT_EQ(Bits(lesson.start.volumeDb), Bits(-6.0f));
    // The JSON number is a double, so this checks that narrowing it gives the same float as the
    // literal 0.1f.
    EXPECT_EQ(Bits(lesson.start.scene.camRot), Bits(0.1f));
}

// A valid lesson's JSON, changed by `edit`.
QByteArray Edited(const std::function<void(QJsonObject&)>& edit)
{
    Lesson lesson;
    // Three events at rising frames, each of another kind. The paths in the cases below count them
    // from 0 and the messages from 1, so {"events", "2", "frame"} is what "event 3" speaks of.
    lesson.events = {{0, MuteChange{true}}, {100, LawChange{Law::Linear}}, {200, VolumeChange{-6.0f}}};
    QJsonObject root = QJsonDocument::fromJson(LessonToJson(lesson)).object();
    edit(root);
    return QJsonDocument(root).toJson();
}

// Sets root[first][second]… = value through nested objects and arrays (an array's index as a number).
void Set(QJsonObject& root, const QStringList& path, const QJsonValue& value)
{
    // Returns `at` with the value placed at the rest of the path. Qt's JSON values are copies, so
    // each level changes its own copy and hands it back to be stored by the level above. For
    // {"events", "2", "frame"} depth 0 opens the root, depth 1 the array, depth 2 the event, and
    // depth 3 is the end of the path and returns the value.
    std::function<QJsonValue(QJsonValue, int)> setIn = [&](QJsonValue at, int depth) -> QJsonValue {
        if (depth == path.size())
            return value;
        // A part that reads as an integer is taken for an array index, so an object's key made of
        // digits cannot be reached this way.
        bool isIndex = false;
        const int index = path[depth].toInt(&isIndex);
        if (isIndex) {
            QJsonArray array = at.toArray();
            // The index must already exist, since QJsonArray's operator[] does not grow the array.
            array[index] = setIn(array[index], depth + 1);
            return array;
        }
        QJsonObject object = at.toObject();
        // A key that is not there is added, which is how the "unknown field" case gets its
        // "tempo".
        object[path[depth]] = setIn(object[path[depth]], depth + 1);
        return object;
    };
    root = setIn(root, 0).toObject();
}

std::function<void(QJsonObject&)> Setting(const QStringList& path, const QJsonValue& value)
{
    // Captures copies, because the function returned is called after the arguments, often
    // temporaries, are gone.
    return [=](QJsonObject& root) { Set(root, path, value); };
}

std::function<void(QJsonObject&)> Removing(const QString& key)
{
    return [=](QJsonObject& root) { root.remove(key); };
}

TEST_F(LessonFiles, DamagedFilesAreRefusedInOneLine)
{
    // An unedited lesson, used to make the file that is cut short and to prove below that the
    // starting point itself is accepted.
    const QByteArray valid = Edited([](QJsonObject&) {});
    // Several rows go just past a limit. 12.000001 is still above 12 once rounded to a float, and
    // -1e-45 rounds to the smallest negative denormal, not to zero. The frame beyond a week starts
    // from 7.0 so that the product is a double: an int would overflow before reaching 26671680001.
    const struct {
        const char* row;
        QByteArray bytes;
        // A piece of the expected message, looked for anywhere in it, so a row may give just the
        // part that matters.
        const char* says;
    } kCases[] = {
        {"empty", "", "not JSON, or it is cut short"},
        {"not JSON", "RIFF....WAVEfmt ", "not JSON, or it is cut short"},
        {"cut short", valid.left(valid.size() / 2), "not JSON, or it is cut short"},
        {"an array", "[1, 2]", "not a lesson"},
        {"no format", Edited(Removing(QStringLiteral("format"))), "not a lesson"},
        {"another format", Edited(Setting({"format"}, QStringLiteral("vortelle-gains"))), "not a lesson"},
        {"newer version", Edited(Setting({"version"}, 2)), "made by a newer Vortelle (lesson version 2"},
        {"newer, and other fields", Edited([](QJsonObject& root) {
             // Two things are wrong at once, and the version must be the one reported. It has to
             // be checked before the other fields, as a newer format may have changed them.
             root[QStringLiteral("version")] = 7;
             root[QStringLiteral("events")] = QStringLiteral("elsewhere");
         }),
         "made by a newer Vortelle"},
        {"version 0", Edited(Setting({"version"}, 0)), "the version is 0, not from 1 to 1"},
        {"version as text", Edited(Setting({"version"}, QStringLiteral("1"))), "the version is not a number"},
        {"no version", Edited(Removing(QStringLiteral("version"))), "no field \"version\""},
        {"no start", Edited(Removing(QStringLiteral("start"))), "the lesson has no field \"start\""},
        {"unknown field", Edited(Setting({"tempo"}, 120)), "the lesson has an unknown field \"tempo\""},
        {"sample rate 0", Edited(Setting({"sampleRate"}, 0)), "the sampleRate is 0"},
        {"sample rate fraction", Edited(Setting({"sampleRate"}, 44100.5)),
         "the sampleRate is not a whole number"},
        {"music neither", Edited(Setting({"music"}, QJsonObject{})), "the music has not one of"},
        {"music empty name", Edited(Setting({"music"}, QJsonObject{{"file", ""}})), "file name is empty"},
        {"music bad hex", Edited(Setting({"music"}, QJsonObject{{"fileBytes", "2f7g"}})), "not hexadecimal"},
        {"angle a bool", Edited(Setting({"start", "scene", "camRot"}, true)),
         "the start's scene's camRot is not a number"},
        {"angle NaN", Edited(Setting({"start", "scene", "srcRot"}, QStringLiteral("nan"))),
         "srcRot is not a finite number"},
        {"angle infinite", Edited(Setting({"start", "scene", "srcRot"}, QStringLiteral("-inf"))),
         "not a finite number"},
        {"angle 360", Edited(Setting({"start", "scene", "relAngle"}, QStringLiteral("360"))),
         "not in [0, 360)"},
        {"angle negative", Edited(Setting({"start", "scene", "camRot"}, QStringLiteral("-1e-45"))),
         "not in [0, 360)"},
        {"angle with text after", Edited(Setting({"start", "scene", "camRot"}, QStringLiteral("90deg"))),
         "camRot is not a number: \"90deg\""},
        {"beyond a float", Edited(Setting({"start", "scene", "distance"}, QStringLiteral("1e39"))),
         "beyond the range of a float"},
        {"distance negative", Edited(Setting({"start", "scene", "distance"}, QStringLiteral("-0.5"))),
         "distance is -0.5, not from 0"},
        {"scene field missing", Edited([](QJsonObject& root) {
             QJsonObject start = root[QStringLiteral("start")].toObject();
             QJsonObject scene = start[QStringLiteral("scene")].toObject();
             scene.remove(QStringLiteral("relAngle"));
             start[QStringLiteral("scene")] = scene;
             root[QStringLiteral("start")] = start;
         }),
         "the start's scene has no field \"relAngle\""},
        {"unknown law", Edited(Setting({"start", "law"}, QStringLiteral("surround"))),
         "the start's law \"surround\" is no law this program knows"},
        {"unknown law in an event", Edited(Setting({"events", "1", "law"}, QStringLiteral("Linear-6dB"))),
         "event 2's law \"Linear-6dB\" is no law"},
        {"unknown distance model",
         Edited(Setting({"start", "distanceModel"}, QStringLiteral("inverse-square"))),
         "no distance model this program knows"},
        {"volume too loud", Edited(Setting({"events", "2", "volumeDb"}, QStringLiteral("12.000001"))),
         "event 3's volumeDb is 12.000001 dB, not from -40 to 12 dB"},
        {"volume too quiet", Edited(Setting({"start", "volumeDb"}, QStringLiteral("-40.5"))),
         "not from -40 to 12 dB"},
        {"mute as a number", Edited(Setting({"start", "mute"}, 1)), "the start's mute is not true or false"},
        {"events out of order", Edited(Setting({"events", "2", "frame"}, 50)),
         "event 3 comes at frame 50, before event 2 at frame 100"},
        {"frame beyond a week", Edited(Setting({"events", "2", "frame"}, 7.0 * 24 * 3600 * 44100 + 1)),
         "event 3's frame is 26671680001, not from 0 to 26671680000"},
        {"frame negative", Edited(Setting({"events", "0", "frame"}, -1)), "event 1's frame is -1"},
        {"frame a fraction", Edited(Setting({"events", "0", "frame"}, 0.5)),
         "event 1's frame is not a whole number"},
        {"event without frame", Edited(Setting({"events", "0"}, QJsonObject{{"mute", true}})),
         "event 1 has no field \"frame\""},
        {"event with two changes", Edited(Setting({"events", "0", "pause"}, true)),
         "event 1 holds 2 changes, not one"},
        {"event with no change", Edited(Setting({"events", "0"}, QJsonObject{{"frame", 0}})),
         "event 1 holds 0 changes, not one"},
        {"unknown change", Edited(Setting({"events", "0"}, QJsonObject{{"frame", 0}, {"zoom", 2}})),
         "event 1 has an unknown field \"zoom\""},
        {"events not an array", Edited(Setting({"events"}, QJsonObject{})), "its events are not an array"},
        {"event not an object", Edited(Setting({"events", "1"}, 5)), "event 2 is not an object"},
    };
    // If the unedited lesson were refused, the rows would not show that their own edit is the
    // cause.
    ASSERT_NO_THROW(LessonFromJson(valid, QStringLiteral("valid.json")));
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.row);
        Put(QStringLiteral("bad lesson.json"), row.bytes);
        try {
            ReadLesson(Path(QStringLiteral("bad lesson.json")));
            ADD_FAILURE() << "read";
        } catch (const LessonError& error) {
            const std::string message = error.what();
            // rfind with position 0 looks for the prefix at the very start only, so a result of 0
            // means the message begins with it.
            EXPECT_EQ(message.rfind("Cannot read the lesson \""
                                        + Path(QStringLiteral("bad lesson.json")).toStdString() + "\": ",
                                    0),
                      0u)
                << message;
            EXPECT_NE(message.find(row.says), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        }
    }
}

TEST_F(LessonFiles, FilesThatCannotBeReadAreRefused)
{
    ASSERT_TRUE(QDir(dir_.path()).mkdir(QStringLiteral("folder.json")));
    // The reason must be the system's own text for the error, and it has to differ between a
    // missing file and a folder.
    const struct {
        const char* name;
        const char* says;
    } kCases[] = {
        {"missing.json", "No such file or directory"},
        {"folder.json", "Is a directory"},
    };
    for (const auto& row : kCases) {
        SCOPED_TRACE(row.name);
        try {
            ReadLesson(Path(QString::fromLatin1(row.name)));
            ADD_FAILURE() << "read";
        } catch (const LessonError& error) {
            EXPECT_NE(std::string(error.what()).find(row.name), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find(row.says), std::string::npos) << error.what();
        }
    }
}

// A lesson that would be refused when read is not saved, and what was there stays.
TEST_F(LessonFiles, UnreadableLessonIsNotSaved)
{
    const QString name = QStringLiteral("lesson.json");
    Put(name, "before");
    Lesson lesson;
    // Nothing in the type stops a NaN from getting into a lesson, so the save has to look at the
    // values itself.
    lesson.events = {{10, VolumeChange{std::numeric_limits<float>::quiet_NaN()}}};
    try {
        SaveLesson(lesson, Path(name));
        ADD_FAILURE() << "saved";
    } catch (const LessonError& error) {
        EXPECT_NE(std::string(error.what()).find("Cannot save the lesson"), std::string::npos)
            << error.what();
        // The save gives the same kind of reason as reading does, naming the event and the field.
        EXPECT_NE(std::string(error.what()).find("event 1's volumeDb is not a finite number"),
                  std::string::npos)
            << error.what();
    }
    EXPECT_EQ(Contents(name), QByteArray("before"));
}

TEST_F(LessonFiles, SaveReplacesTheFileWhole)
{
    const QString name = QStringLiteral("lesson.json");
    // The longer lesson goes first, so that a save which wrote over the old bytes without cutting
    // the file would leave a tail behind the shorter one.
    Lesson longer = AwkwardLesson();
    SaveLesson(longer, Path(name));
    Lesson shorter;
    shorter.events = {{5, PauseChange{true}}};
    SaveLesson(shorter, Path(name));
    EXPECT_EQ(Contents(name), LessonToJson(shorter));
    EXPECT_EQ(Entries(), QStringList{name});
}

// A save that fails while it writes (here: the file may grow no larger than a few bytes) leaves the
// old lesson as it was, and no temporary file.
TEST_F(LessonFiles, FailedSaveLeavesTheOldFile)
{
    const QString name = QStringLiteral("lesson.json");
    Lesson old;
    old.events = {{5, PauseChange{true}}};
    SaveLesson(old, Path(name));
    const QByteArray before = Contents(name);

    struct rlimit limit = {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    // Kept to be put back below, since the limit holds for the whole process and would hit later
    // tests.
    const struct rlimit previousLimit = limit;
    // Writing past the limit raises SIGXFSZ, which ends the process by default. When it is
    // ignored, the write fails with an error the save can report.
    const auto previousSignal = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. It can be raised again up to the hard limit without
    // privileges, whereas a lowered hard limit could not.
    limit.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    // EXPECT and not ASSERT, so that the limit and the signal are restored below even if this
    // fails. The type matters too: the lesson is valid, so the error is one of writing and not a
    // LessonError.
    EXPECT_THROW(SaveLesson(AwkwardLesson(), Path(name)), FileWriteError);
    ::setrlimit(RLIMIT_FSIZE, &previousLimit);
    std::signal(SIGXFSZ, previousSignal);

    EXPECT_EQ(Contents(name), before);
    EXPECT_EQ(Entries(), QStringList{name});
}

TEST_F(LessonFiles, RecorderKeepsEveryChangeAndSavesAtAnyMoment)
{
    LessonState start;
    // Not the default and not a value recorded later, so the check at the end shows that the start
    // is saved apart from the changes.
    start.volumeDb = -6.0f;
    LessonRecorder recorder(48000, QStringLiteral("tune.it"), start);
    const QString name = QStringLiteral("recording.json");

    recorder.Save(Path(name)); // before any change
    EXPECT_TRUE(ReadLesson(Path(name)).events.empty());

    recorder.Record(100, VolumeChange{-5.0f});
    recorder.Record(100, VolumeChange{-5.0f}); // the same again: kept
    recorder.Record(200, SceneChange{{10.0f, 20.0f, 3.0f, 40.0f}});
    recorder.Save(Path(name));
    // Frames in a lesson must not go down, or it would be refused when read. The change is
    // therefore kept at 200, the last frame recorded, rather than dropped or stored at 150.
    recorder.Record(150, MuteChange{true}); // a clock that stepped back: at the last frame
    recorder.Record(300, PauseChange{true});

    // Read before the next save: the file still holds the three changes of the last one, although
    // the recorder has five by now.
    const Lesson halfway = ReadLesson(Path(name));
    EXPECT_EQ(halfway.events.size(), 3u);
    recorder.Save(Path(name));
    const Lesson read = ReadLesson(Path(name));
    ExpectSameLesson(recorder.Recorded(), read);
    EXPECT_EQ(read.sampleRate, 48000u);
    EXPECT_EQ(read.musicFile, QStringLiteral("tune.it"));
    EXPECT_EQ(read.start.volumeDb, -6.0f);
    std::vector<std::uint64_t> frames;
    for (const LessonEvent& event : read.events)
        frames.push_back(event.frame);
    EXPECT_EQ(frames, (std::vector<std::uint64_t>{100, 100, 200, 200, 300}));
    // Both the scene change and this one are at frame 200, and they stay in the order they were
    // recorded.
    EXPECT_TRUE(std::holds_alternative<MuteChange>(read.events[3].change));
}

TEST(LessonCursor, GivesEachEventOnceWhenItFallsDue)
{
    // The cursor hands out spans that point into this vector, so it must outlive the cursor and
    // must not be resized meanwhile.
    const std::vector<LessonEvent> events = {
        {0, MuteChange{true}},    {0, PauseChange{true}},   {10, MuteChange{false}},
        {10, PauseChange{false}}, {25, VolumeChange{1.0f}},
    };
    LessonCursor cursor(events);
    // The steps run in order on one cursor, each going on from the last. Asking for frame 0 twice
    // gives its two events once, 9 gives nothing, 10 gives both events at 10 because the frame
    // asked for is included, and 1000 still gives the one at 25 that was jumped over.
    const struct {
        std::uint64_t frame;
        std::size_t first; // index of the first event given
        std::size_t count;
        std::uint64_t next; // NextFrame() after
    } kSteps[] = {
        {0, 0, 2, 10},
        {0, 2, 0, 10},
        {9, 2, 0, 10},
        {10, 2, 2, 25},
        {24, 4, 0, 25},
        {1000, 4, 1, LessonCursor::kNoMoreEvents},
        {2000, 5, 0, LessonCursor::kNoMoreEvents},
    };
    for (const auto& step : kSteps) {
        SCOPED_TRACE(step.frame);
        const std::span<const LessonEvent> due = cursor.Advance(step.frame);
        // Holds for empty spans as well: they point to where the cursor stands. At the end that is
        // events.data() + 5, one past the last event, which may be formed but not read.
        EXPECT_EQ(due.data(), events.data() + step.first);
        EXPECT_EQ(due.size(), step.count);
        EXPECT_EQ(cursor.NextFrame(), step.next);
    }
    EXPECT_TRUE(cursor.Done());
    cursor.Rewind();
    EXPECT_FALSE(cursor.Done());
    // After the rewind the two events at frame 0 are given again, and those at 10 are not yet due.
    EXPECT_EQ(cursor.Advance(9).size(), 2u);
}

// On the audio thread: moving through a long lesson block by block allocates nothing.
TEST(LessonCursor, AdvancesWithoutAllocating)
{
    if (!kAllocationsCounted)
        GTEST_SKIP() << "the sanitizer's allocator is not counted";
    std::vector<LessonEvent> events;
    // An event every 7 frames puts 18 or 19 of them in each block of 128, so most blocks need many
    // steps.
    for (std::uint64_t i = 0; i < 100'000; ++i)
        events.push_back({i * 7, SceneChange{{1.0f, 2.0f, 3.0f, 4.0f}}});
    LessonCursor cursor(events);
    std::size_t given = 0;
    long calls = 0;
    {
        // Opened after the events and the cursor are built, so their allocations do not count.
        const CountingOnThisThread counting;
        // Bounded, so that a cursor that gives nothing at NextFrame() fails rather than hangs.
        for (std::uint64_t start = 0; !cursor.Done() && start <= events.back().frame; start += 128) {
            given += cursor.Advance(start).size();
            // Takes the rest of the block's events one frame at a time. In the first block the
            // call above gives the event at 0, and this loop those at 7 to 126; the next, at 133,
            // is beyond 128 and waits. `due` starts at 1 only to enter the loop, which ends if a
            // call gives nothing.
            for (std::size_t due = 1; due > 0 && cursor.NextFrame() < start + 128; given += due)
                due = cursor.Advance(cursor.NextFrame()).size();
        }
        // Read while the counter still exists. The checks come after its scope, so what they
        // allocate cannot be counted.
        calls = counting.Calls();
    }
    EXPECT_EQ(calls, 0);
    // Without this, a cursor that gave nothing would pass by having done no work.
    EXPECT_EQ(given, events.size());
}

} // namespace
