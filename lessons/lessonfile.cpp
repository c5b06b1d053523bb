/*
 * Turns a Lesson into JSON and back, and moves that JSON to and from disk. Writing goes through
 * small functions that build one JSON object each; reading goes through Reader, whose methods
 * mirror them field by field and throw a LessonError at the first thing that does not fit.
 * FromJson drives Reader from the outermost object down to the events, and serves both directions:
 * ReadLesson reaches it with the bytes of a file, and SaveLesson runs it over its own output
 * before a file is touched. A field added or renamed on the writing side therefore has to change
 * in Reader too, or saving fails.
 */
#include "lessons/lessonfile.h"

#include "audio/mix/outputstage.h"
#include "files/filename.h"
#include "files/filewriter.h"
#include "files/replacingfile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QStringDecoder>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <limits>
#include <type_traits>

namespace {

// Written as the root's "format" and compared exactly by FromJson, so changing it makes every
// lesson saved before unreadable.
constexpr char kFormatTag[] = "vortelle-lesson";

// Larger than any lesson a person records (a busy hour is some 20 MB), small enough to read whole.
constexpr qint64 kMostLessonBytes = 256 * 1024 * 1024;

// ---- Writing

// The shortest decimal that reads back as `value`: for the file, and for the messages.
QString FloatText(float value)
{
    char text[32];
    // Called without a format or precision, to_chars picks the shortest text that round-trips. It
    // writes no terminating zero, so the length comes from the returned pointer. The longest
    // floats, such as -1.17549435e-38, take about half of the 32 bytes.
    const std::to_chars_result result = std::to_chars(text, text + sizeof text, value);
    return QString::fromLatin1(text, result.ptr - text);
}

// 0.1f goes into the file as the string "0.1"; as a JSON number it would first widen to the double
// 0.10000000149011612. Reader::Float parses the string straight into a float, so the same bits
// come back.
QJsonValue FloatValue(float value)
{
    return QJsonValue(FloatText(value));
}

// Reader::Scene demands exactly these four keys, for the start's scene and for a scene event
// alike.
QJsonObject SceneObject(const SceneValues& scene)
{
    return QJsonObject{{QStringLiteral("camRot"), FloatValue(scene.camRot)},
                       {QStringLiteral("srcRot"), FloatValue(scene.srcRot)},
                       {QStringLiteral("distance"), FloatValue(scene.distance)},
                       {QStringLiteral("relAngle"), FloatValue(scene.relAngle)}};
}

// Gives an object with exactly one key, which is what Reader::Music insists on. An empty name
// stands for the built-in music and is not written as a file.
QJsonObject MusicObject(const QString& musicFile)
{
    if (musicFile.isEmpty())
        return QJsonObject{{QStringLiteral("builtIn"), true}};
    // A name whose bytes are not UTF-8 cannot be JSON text: its bytes are written in hex instead.
    const QByteArray bytes = FileNameToBytes(musicFile);
    // Stateless makes a sequence that is cut off at the end count as an error. Otherwise a name
    // ending in a lone byte C3 would leave the decoder waiting for more input, with no error to
    // send it to the hex form.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return QJsonObject{{QStringLiteral("fileBytes"), QString::fromLatin1(bytes.toHex())}};
    return QJsonObject{{QStringLiteral("file"), text}};
}

// Builds an object of two keys, "frame" and the name of the one change, such as {"frame": 48000,
// "mute": true}. Reader::Event refuses any other number of keys.
QJsonObject EventObject(const LessonEvent& event)
{
    // QJsonValue has no constructor for an unsigned 64-bit number, hence the cast. Frames that the
    // reader accepts are far below the point where it would turn negative.
    QJsonObject object{{QStringLiteral("frame"), static_cast<qint64>(event.frame)}};
    std::visit(
        [&object](const auto& change) {
            using T = std::decay_t<decltype(change)>;
            // The branches are chosen at compile time by the type the variant holds. The last one
            // takes whatever the tests before it leave, so a new kind of change needs a branch of
            // its own above it, and its key in Reader::Event.
            if constexpr (std::is_same_v<T, SceneChange>)
                object.insert(QStringLiteral("scene"), SceneObject(change.values));
            else if constexpr (std::is_same_v<T, LawChange>)
                object.insert(QStringLiteral("law"), QString::fromLatin1(LawName(change.law)));
            else if constexpr (std::is_same_v<T, DistanceModelChange>)
                object.insert(QStringLiteral("distanceModel"),
                              QString::fromLatin1(DistanceModelName(change.model)));
            else if constexpr (std::is_same_v<T, BinauralChange>)
                object.insert(QStringLiteral("binaural"), change.on);
            else if constexpr (std::is_same_v<T, VolumeChange>)
                object.insert(QStringLiteral("volumeDb"), FloatValue(change.db));
            else if constexpr (std::is_same_v<T, MuteChange>)
                object.insert(QStringLiteral("mute"), change.on);
            else
                object.insert(QStringLiteral("pause"), change.on);
        },
        event.change);
    return object;
}

// ---- Reading

class Reader {
public:
    // `action`: what could not be done, "read" or "save".
    Reader(const QString& name, const char* action)
        : name_(name)
        , action_(action)
    {
    }

    // All failed checks of this class end here. As it never returns, the code after a check may
    // rely on what was checked: LawOf, for one, dereferences its optional without a second test.
    [[noreturn]] void Refuse(const QString& why) const
    {
        // The three texts go in with a single arg call, which replaces the markers in one pass.
        // With chained calls, a file name that contains "%3" would itself be taken for a marker.
        throw LessonError(MessageBytes(ShortenedMessage(
            QStringLiteral("Cannot %1 the lesson %2: %3").arg(QLatin1String(action_), name_, why))));
    }

    // Refuses an object with a key that is not among `known`, or without one of `required`.
    void Keys(const QJsonObject& object, std::initializer_list<const char*> known,
              std::initializer_list<const char*> required, const QString& where) const
    {
        // Unknown fields are looked for before missing ones, so a misspelt key is reported by the
        // name it has in the file rather than as the absence of the right one.
        for (const QString& key : object.keys()) {
            bool listed = false;
            for (const char* name : known)
                listed = listed || key == QLatin1String(name);
            if (!listed)
                Refuse(QStringLiteral("%1 has an unknown field \"%2\"").arg(where, key));
        }
        // When a caller passes the same list twice, the two loops together demand exactly that set
        // of keys.
        for (const char* name : required) {
            if (!object.contains(QLatin1String(name)))
                Refuse(QStringLiteral("%1 has no field \"%2\"").arg(where, QLatin1String(name)));
        }
    }

    QJsonObject Object(const QJsonValue& value, const QString& what) const
    {
        // The type is tested first because toObject would quietly give an empty object for a value
        // of another type, and a value that is absent altogether is undefined, which fails here
        // too.
        if (!value.isObject())
            Refuse(QStringLiteral("%1 is not an object").arg(what));
        return value.toObject();
    }

    bool Bool(const QJsonValue& value, const QString& what) const
    {
        // toBool gives false for anything that is not a boolean, so without this test a "mute" of
        // 1 would be read as off.
        if (!value.isBool())
            Refuse(QStringLiteral("%1 is not true or false").arg(what));
        return value.toBool();
    }

    QString String(const QJsonValue& value, const QString& what) const
    {
        // toString gives an empty string for other types, which would hide the real mistake behind
        // a later message.
        if (!value.isString())
            Refuse(QStringLiteral("%1 is not a string").arg(what));
        return value.toString();
    }

    // A whole number from `least` to `most`.
    std::uint64_t Whole(const QJsonValue& value, std::uint64_t least, std::uint64_t most,
                        const QString& what) const
    {
        if (!value.isDouble())
            Refuse(QStringLiteral("%1 is not a number").arg(what));
        // Every whole number up to `most` (at most 2^53 here) is exact as a double.
        const double number = value.toDouble();
        // 3.0 passes and 2.5 does not: JSON has one kind of number, so wholeness is a matter of
        // value and not of how it is written.
        if (!std::isfinite(number) || number != std::floor(number))
            Refuse(QStringLiteral("%1 is not a whole number").arg(what));
        // Compared as doubles, before the conversion below: turning a negative or too large double
        // into an unsigned integer is undefined in C++. Both ends are allowed.
        if (number < static_cast<double>(least) || number > static_cast<double>(most))
            Refuse(QStringLiteral("%1 is %2, not from %3 to %4")
                       .arg(what, QString::number(number, 'f', 0), QString::number(least),
                            QString::number(most)));
        return static_cast<std::uint64_t>(number);
    }

    // A float: the decimal that the writer gives, in a string, read exactly; or, as a person may
    // write it, a JSON number, rounded to the nearest float.
    float Float(const QJsonValue& value, const QString& what) const
    {
        float result = 0.0f;
        if (value.isString()) {
            // A character outside Latin-1 does not survive this, but what replaces it is no part
            // of a number, so the parse below stops at it and the text is refused.
            const QByteArray text = value.toString().toLatin1();
            const char* end = text.constData() + text.size();
            const std::from_chars_result read = std::from_chars(text.constData(), end, result);
            // Text that is no number at all, or has something after the number, such as "1.5x", is
            // refused here. from_chars takes neither leading spaces nor a plus sign. A well-formed
            // number that is too large, such as "1e99", is read to its end and goes on to the
            // range test.
            if (text.isEmpty() || read.ec == std::errc::invalid_argument || read.ptr != end)
                Refuse(QStringLiteral("%1 is not a number: \"%2\"").arg(what, value.toString()));
            if (read.ec == std::errc::result_out_of_range)
                Refuse(QStringLiteral("%1 is beyond the range of a float: %2").arg(what, value.toString()));
        } else if (value.isDouble()) {
            result = static_cast<float>(value.toDouble());
        } else {
            Refuse(QStringLiteral("%1 is not a number").arg(what));
        }
        // Needed for strings as well: from_chars accepts "inf" and "nan" as valid floats.
        if (!std::isfinite(result))
            Refuse(QStringLiteral("%1 is not a finite number").arg(what));
        return result;
    }

    float Angle(const QJsonValue& value, const QString& what) const
    {
        const float angle = Float(value, what);
        // 360 itself is refused, since 0 already stands for that direction. -0 compares equal to 0
        // and passes with its sign kept.
        if (!(angle >= 0.0f && angle < 360.0f))
            Refuse(QStringLiteral("%1 is %2 degrees, not in [0, 360)").arg(what, FloatText(angle)));
        return angle;
    }

    // `where` grows on the way down, so a bad angle in the third event is reported as "event 3's
    // scene's camRot".
    SceneValues Scene(const QJsonValue& value, const QString& where) const
    {
        const QJsonObject object = Object(value, where);
        Keys(object, {"camRot", "srcRot", "distance", "relAngle"},
             {"camRot", "srcRot", "distance", "relAngle"}, where);
        SceneValues scene;
        scene.camRot = Angle(object.value(QLatin1String("camRot")), where + QStringLiteral("'s camRot"));
        scene.srcRot = Angle(object.value(QLatin1String("srcRot")), where + QStringLiteral("'s srcRot"));
        scene.relAngle =
            Angle(object.value(QLatin1String("relAngle")), where + QStringLiteral("'s relAngle"));
        scene.distance =
            Float(object.value(QLatin1String("distance")), where + QStringLiteral("'s distance"));
        // 0 and kMostDistance are both allowed. The test is phrased as the negation of the good
        // range, so that a value which compares false with everything would be refused as well.
        if (!(scene.distance >= 0.0f && scene.distance <= kMostDistance))
            Refuse(QStringLiteral("%1's distance is %2, not from 0 to %3")
                       .arg(where, FloatText(scene.distance), FloatText(kMostDistance)));
        return scene;
    }

    // Takes the names that LawName gives when writing. A name that ParseLaw does not know yields
    // an empty optional and is refused, with no fallback to a default law.
    Law LawOf(const QJsonValue& value, const QString& what) const
    {
        const QString name = String(value, what);
        const std::optional<Law> law = ParseLaw(name.toStdString());
        if (!law)
            Refuse(QStringLiteral("%1 \"%2\" is no law this program knows").arg(what, name));
        return *law;
    }

    DistanceModel ModelOf(const QJsonValue& value, const QString& what) const
    {
        const QString name = String(value, what);
        const std::optional<DistanceModel> model = ParseDistanceModel(name.toStdString());
        if (!model)
            Refuse(QStringLiteral("%1 \"%2\" is no distance model this program knows").arg(what, name));
        return *model;
    }

    float Volume(const QJsonValue& value, const QString& what) const
    {
        const float db = Float(value, what);
        // The limits are the output stage's own, both included, so narrowing them there makes
        // lessons with volumes outside the new range unreadable.
        if (!(db >= OutputStage::kMinVolumeDb && db <= OutputStage::kMaxVolumeDb))
            Refuse(QStringLiteral("%1 is %2 dB, not from %3 to %4 dB")
                       .arg(what, FloatText(db))
                       .arg(OutputStage::kMinVolumeDb)
                       .arg(OutputStage::kMaxVolumeDb));
        return db;
    }

    // The inverse of MusicObject: an empty result means the built-in music, any other is a file
    // name made from the bytes that were stored.
    QString Music(const QJsonValue& value) const
    {
        const QString where = QStringLiteral("the music");
        const QJsonObject object = Object(value, where);
        Keys(object, {"builtIn", "file", "fileBytes"}, {}, where);
        // Keys was given nothing as required, because any of the three will do. With unknown keys
        // already refused, a size of one means exactly one of them is there.
        if (object.size() != 1)
            Refuse(QStringLiteral("the music has not one of \"builtIn\", \"file\" and \"fileBytes\""));
        if (object.contains(QLatin1String("builtIn"))) {
            if (!Bool(object.value(QLatin1String("builtIn")), QStringLiteral("the music's builtIn")))
                Refuse(QStringLiteral("the music's builtIn is false, and no file is named"));
            return {};
        }
        QByteArray bytes;
        if (object.contains(QLatin1String("file"))) {
            bytes = String(object.value(QLatin1String("file")), QStringLiteral("the music's file")).toUtf8();
        } else {
            const QString hex =
                String(object.value(QLatin1String("fileBytes")), QStringLiteral("the music's fileBytes"));
            // fromHex skips characters that are not hex digits instead of failing, so the bytes
            // are turned back into hex and compared. "zz41" decodes to the one byte 41, whose hex
            // differs from the input, and is refused. Capital digits are accepted, as the
            // comparison is made in lower case.
            bytes = QByteArray::fromHex(hex.toLatin1());
            if (hex.size() % 2 != 0 || bytes.toHex() != hex.toLatin1().toLower())
                Refuse(QStringLiteral("the music's fileBytes are not hexadecimal digits"));
        }
        // An empty name would be mistaken for the built-in music, and a zero byte would end the
        // name early once it is handed to the system as a C string.
        if (bytes.isEmpty() || bytes.contains('\0'))
            Refuse(QStringLiteral("the music's file name is empty or holds a zero byte"));
        return FileNameFromBytes(bytes);
    }

    LessonState Start(const QJsonValue& value) const
    {
        const QString where = QStringLiteral("the start");
        const QJsonObject object = Object(value, where);
        // One list serves as both known and required: a recording's start has to give every
        // setting, since there is no earlier value to fall back on. A setting added to the list
        // must also be read below and written by LessonToJson.
        const auto keys = {"scene", "law", "distanceModel", "binaural", "volumeDb", "mute", "pause"};
        Keys(object, keys, keys, where);
        LessonState start;
        start.scene = Scene(object.value(QLatin1String("scene")), QStringLiteral("the start's scene"));
        start.law = LawOf(object.value(QLatin1String("law")), QStringLiteral("the start's law"));
        start.distanceModel = ModelOf(object.value(QLatin1String("distanceModel")),
                                      QStringLiteral("the start's distanceModel"));
        start.binaural =
            Bool(object.value(QLatin1String("binaural")), QStringLiteral("the start's binaural"));
        start.volumeDb =
            Volume(object.value(QLatin1String("volumeDb")), QStringLiteral("the start's volumeDb"));
        start.mute = Bool(object.value(QLatin1String("mute")), QStringLiteral("the start's mute"));
        start.pause = Bool(object.value(QLatin1String("pause")), QStringLiteral("the start's pause"));
        return start;
    }

    // Reads one event and checks it by itself; that the frames of successive events do not fall is
    // checked by FromJson. `index` counts from 0, the messages from 1.
    LessonEvent Event(const QJsonValue& value, qsizetype index, std::uint64_t mostFrame) const
    {
        const QString where = QStringLiteral("event %1").arg(index + 1);
        const QJsonObject object = Object(value, where);
        Keys(object, {"frame", "scene", "law", "distanceModel", "binaural", "volumeDb", "mute", "pause"},
             {"frame"}, where);
        // "frame" is known to be there, so two keys mean exactly one change. {"frame": 5} is
        // reported as 0 changes, and one with both "mute" and "pause" as 2.
        if (object.size() != 2)
            Refuse(QStringLiteral("%1 holds %2 changes, not one").arg(where).arg(object.size() - 1));
        LessonEvent event;
        event.frame =
            Whole(object.value(QLatin1String("frame")), 0, mostFrame, where + QStringLiteral("'s frame"));
        // keys() comes sorted, so "frame" may stand on either side of the change: "binaural" sorts
        // before it, "law" after it. Whichever of the two keys is not "frame" names the change.
        const QString key =
            object.keys().first() == QLatin1String("frame") ? object.keys().last() : object.keys().first();
        const QJsonValue change = object.value(key);
        const QString what = where + QStringLiteral("'s ") + key;
        // Keys has refused any name outside its list, so the final branch can only be "pause". A
        // new kind of change added to that list without a test here would be read as a pause.
        if (key == QLatin1String("scene"))
            event.change = SceneChange{Scene(change, what)};
        else if (key == QLatin1String("law"))
            event.change = LawChange{LawOf(change, what)};
        else if (key == QLatin1String("distanceModel"))
            event.change = DistanceModelChange{ModelOf(change, what)};
        else if (key == QLatin1String("binaural"))
            event.change = BinauralChange{Bool(change, what)};
        else if (key == QLatin1String("volumeDb"))
            event.change = VolumeChange{Volume(change, what)};
        else if (key == QLatin1String("mute"))
            event.change = MuteChange{Bool(change, what)};
        else
            event.change = PauseChange{Bool(change, what)};
        return event;
    }

    // The scene's distance in metres; the field's diagonal is some 26, and a scene set from the
    // command line stays on the field.
    static constexpr float kMostDistance = 1000.0f;

private:
    // A reference, not a copy: the string must outlive the Reader. That is why the callers keep
    // the quoted name in a local variable instead of passing the result of Quoted directly.
    const QString& name_;
    const char* action_;
};

// The lesson in `json`, or a LessonError "Cannot ACTION the lesson NAME: WHY".
Lesson FromJson(const QByteArray& json, const QString& name, const char* action);

QString Quoted(const QString& name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

} // namespace

// Checks nothing itself: a lesson with values out of range is turned into JSON all the same, and
// it is SaveLesson that catches it by reading the result back.
QByteArray LessonToJson(const Lesson& lesson)
{
    QJsonArray events;
    for (const LessonEvent& event : lesson.events)
        events.append(EventObject(event));
    const QJsonObject start{
        {QStringLiteral("scene"), SceneObject(lesson.start.scene)},
        {QStringLiteral("law"), QString::fromLatin1(LawName(lesson.start.law))},
        {QStringLiteral("distanceModel"), QString::fromLatin1(DistanceModelName(lesson.start.distanceModel))},
        {QStringLiteral("binaural"), lesson.start.binaural},
        {QStringLiteral("volumeDb"), FloatValue(lesson.start.volumeDb)},
        {QStringLiteral("mute"), lesson.start.mute},
        {QStringLiteral("pause"), lesson.start.pause},
    };
    const QJsonObject root{
        {QStringLiteral("format"), QLatin1String(kFormatTag)},
        {QStringLiteral("version"), lesson.version},
        {QStringLiteral("sampleRate"), static_cast<qint64>(lesson.sampleRate)},
        {QStringLiteral("music"), MusicObject(lesson.musicFile)},
        {QStringLiteral("start"), start},
        {QStringLiteral("events"), events},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

void SaveLesson(const Lesson& lesson, const QString& path)
{
    // The bytes that are checked are the very bytes that are written, not a second conversion of
    // the lesson.
    const QByteArray json = LessonToJson(lesson);
    // What cannot be read back is not written.
    FromJson(json, path, "save");
    ReplacingFile file(path, true);
    FileWriter writer(file.Descriptor(), file.Name());
    writer.Write(json.constData(), static_cast<std::size_t>(json.size()));
    // Everything must have left the writer before Commit puts the new file in place. An exception
    // from Write or Flush skips Commit.
    writer.Flush();
    file.Commit();
}

namespace {

// The checks run from the outside in: JSON at all, an object, the format tag, the version, the set
// of fields, then each field. The first failure decides the message, so a file of another kind is
// called that and not a lesson with missing fields.
Lesson FromJson(const QByteArray& json, const QString& name, const char* action)
{
    const QString quoted = Quoted(name);
    const Reader reader(quoted, action);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        reader.Refuse(QStringLiteral("it is not JSON, or it is cut short (%1 at byte %2)")
                          .arg(error.errorString())
                          .arg(error.offset));
    if (!document.isObject())
        reader.Refuse(QStringLiteral("it is JSON, but not a lesson"));
    const QJsonObject root = document.object();
    // A root without "format" gives an undefined value here, which is unequal to the tag and gets
    // the same refusal.
    if (root.value(QLatin1String("format")) != QJsonValue(QLatin1String(kFormatTag)))
        reader.Refuse(QStringLiteral("it is JSON, but not a lesson (its \"format\" is not \"%1\")")
                          .arg(QLatin1String(kFormatTag)));
    // The version first: a newer file may hold anything else.
    if (!root.contains(QLatin1String("version")))
        reader.Refuse(QStringLiteral("it has no field \"version\""));
    const QJsonValue version = root.value(QLatin1String("version"));
    // Only a number above the known version is settled here. A version that is a string, 0 or 0.5
    // passes on and is refused by Whole below.
    if (version.isDouble() && version.toDouble() > kLessonVersion)
        reader.Refuse(
            QStringLiteral("it was made by a newer Vortelle (lesson version %1; this one reads up to %2)")
                .arg(QString::number(version.toDouble(), 'g', 17))
                .arg(kLessonVersion));

    const auto keys = {"format", "version", "sampleRate", "music", "start", "events"};
    reader.Keys(root, keys, keys, QStringLiteral("the lesson"));
    Lesson lesson;
    lesson.version =
        static_cast<int>(reader.Whole(version, 1, kLessonVersion, QStringLiteral("the version")));
    // Read before the events, because the highest frame they may have is worked out from it.
    lesson.sampleRate = static_cast<std::uint32_t>(reader.Whole(root.value(QLatin1String("sampleRate")),
                                                                kLeastLessonSampleRate, kMostLessonSampleRate,
                                                                QStringLiteral("the sampleRate")));
    lesson.musicFile = reader.Music(root.value(QLatin1String("music")));
    lesson.start = reader.Start(root.value(QLatin1String("start")));

    const QJsonValue eventsValue = root.value(QLatin1String("events"));
    if (!eventsValue.isArray())
        reader.Refuse(QStringLiteral("its events are not an array"));
    const QJsonArray events = eventsValue.toArray();
    // The limit is a length of time, so it scales with the rate: at 48000 Hz each second allowed
    // adds 48000 frames.
    const std::uint64_t mostFrame = kMostLessonSeconds * lesson.sampleRate;
    lesson.events.reserve(static_cast<std::size_t>(events.size()));
    for (qsizetype i = 0; i < events.size(); ++i) {
        LessonEvent event = reader.Event(events.at(i), i, mostFrame);
        // Equal frames are fine and keep their order in the file, as when two settings change at
        // the same moment. Only a fall is refused: frame 90 after frame 100.
        if (!lesson.events.empty() && event.frame < lesson.events.back().frame)
            reader.Refuse(QStringLiteral("event %1 comes at frame %2, before event %3 at frame %4")
                              .arg(i + 1)
                              .arg(event.frame)
                              .arg(i)
                              .arg(lesson.events.back().frame));
        lesson.events.push_back(event);
    }
    return lesson;
}

} // namespace

Lesson LessonFromJson(const QByteArray& json, const QString& name)
{
    return FromJson(json, name, "read");
}

Lesson ReadLesson(const QString& path)
{
    const QString quoted = Quoted(path);
    const Reader reader(quoted, "read");
    const QByteArray bytes = FileNameToBytes(path);
    // Without waiting for a writer, should it be a pipe: that is refused below.
    const int descriptor = ::open(bytes.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (descriptor < 0)
        reader.Refuse(QString::fromLocal8Bit(std::strerror(errno)));
    QByteArray json;
    struct stat status = {};
    // Failures from here on are gathered in this variable instead of thrown at once, so that the
    // descriptor is closed in one place before any Refuse. EINVAL and EFBIG also serve as marks
    // for the two refusals that have their own wording.
    int error = 0;
    // Asks about the open descriptor and not the path, so the file examined is the one that is
    // read, even if the name is given to another file meanwhile.
    if (::fstat(descriptor, &status) != 0)
        error = errno;
    else if (!S_ISREG(status.st_mode))
        error = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    else if (status.st_size > kMostLessonBytes)
        error = EFBIG;
    // Entered only if the checks above found nothing. The size is tested again with each piece,
    // because the file may grow after fstat; exactly kMostLessonBytes is still accepted.
    for (char buffer[65536]; error == 0;) {
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        // A signal may interrupt the read before any byte arrives; that is no failure, and the
        // read is simply tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            error = errno;
        else if (got == 0)
            break;
        else if (json.size() + got > kMostLessonBytes)
            error = EFBIG;
        else
            json.append(buffer, got);
    }
    ::close(descriptor);
    if (error == EINVAL)
        reader.Refuse(QStringLiteral("it is not a regular file"));
    // The shift by 20 turns bytes into MiB: 268435456 becomes 256.
    if (error == EFBIG)
        reader.Refuse(
            QStringLiteral("it is larger than %1 MiB, more than any lesson").arg(kMostLessonBytes >> 20));
    // What remains is told in the system's own words, a directory (EISDIR) among them.
    if (error != 0)
        reader.Refuse(QString::fromLocal8Bit(std::strerror(error)));
    return LessonFromJson(json, path);
}
