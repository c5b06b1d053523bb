/*
 * Turns one scene's mix figures into JSON and a field map into CSV or a picture, all in memory,
 * and writes finished bytes to a target. JSON and CSV numbers both go through AppendNumber, so the
 * two formats spell a value alike. A picture is painted row by row, then gets its legend, then the
 * sprites if wanted, and PngBytes encodes it. Only WriteWholeFile touches the target, so a failure
 * while the bytes are made leaves it as it was.
 */
#include "app/gainsreport.h"

#include "app/fieldcolours.h"
#include "app/storedlayout.h"
#include "audio/mix/panlaws.h"
#include "files/filewriter.h"
#include "files/replacingfile.h"
#include "render/fieldpainter.h"
#include "render/spritepictures.h"
#include "resources/resourcelookup.h"
#include "scene/measure.h"
#include "scene/normalizeangle.h"

#include <QBuffer>
#include <QPainter>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <optional>
#include <stdexcept>

namespace {

// The shortest text that reads back as the same value; null for what JSON cannot hold.
template <class Number> void AppendNumber(QByteArray& out, Number value)
{
    // This catches NaN and both infinities. FieldMapCsv comes through here too, so its cells can
    // hold the word null.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // The shortest form of a double takes at most 24 characters, so the buffer cannot run out and
    // the error code is not looked at. to_chars writes no terminator, hence the length from the
    // pointers.
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, static_cast<qsizetype>(result.ptr - text));
}

class JsonObject {
public:
    // The value keeps its own type down to to_chars: the float 0.1f gives 0.1, but widened to
    // double first it would give 0.10000000149011612.
    template <class Number> void Add(const char* name, Number value)
    {
        Key(name);
        AppendNumber(out_, value);
    }
    void AddBool(const char* name, bool value)
    {
        Key(name);
        out_ += value ? "true" : "false";
    }
    void AddText(const char* name, const char* text)
    {
        Key(name);
        out_ += '"';
        out_ += text; // a name of ours: nothing in it needs escaping
        out_ += '"';
    }
    void AddNull(const char* name)
    {
        Key(name);
        out_ += "null";
    }
    // Needs at least one member added before it, since the opening brace comes from the first Key.
    QByteArray Finish() { return out_ + "\n}\n"; }

private:
    void Key(const char* name)
    {
        // An empty out_ marks the first member. Each later one writes the comma that ends the
        // member before it, so none trails after the last.
        out_ += out_.isEmpty() ? "{\n  \"" : ",\n  \"";
        out_ += name;
        out_ += "\": ";
    }
    QByteArray out_;
};

} // namespace

FieldScene CommandLineFieldScene(const QRect& speakers, float srcRot, float camRot)
{
    return FieldScene{SpriteCentre(speakers), NormalizeAngle(srcRot), NormalizeAngle(camRot)};
}

// Every key is written for every scene and law, with null where it does not apply. A key added to
// one branch below therefore needs its null in the other.
QByteArray GainsJson(const SceneMixFigures& figures, const MixChoice& heard)
{
    const SceneValues& scene = figures.scene;
    const MixStages& stages = figures.stages;
    JsonObject json;
    // The scene.
    json.Add("src_rot", scene.srcRot);
    json.Add("cam_rot", scene.camRot);
    json.Add("orientation_difference", stages.orientationDifference);
    json.Add("distance", scene.distance);
    json.Add("relative_angle", scene.relAngle);
    // The orientation stage: 1 passes the channels, 0 exchanges them.
    json.Add("orientation_pass", stages.pass);
    // The distance stage and the level step, skipped when the sprites stand on each other.
    json.AddBool("distance_stage", stages.useDistance);
    if (stages.useDistance) {
        json.Add("floored_distance", stages.flooredDistance);
        json.Add("width_factor", stages.width);
        json.Add("level_divisor", stages.levelDivisor);
    } else {
        json.AddNull("floored_distance");
        json.AddNull("width_factor");
        json.AddNull("level_divisor");
    }
    // The bearing stage: which side gets a share of the other, and how large a share.
    json.AddBool("pan_rightward", stages.rightward);
    json.Add("bearing_t", stages.bearingT);
    // The complement of bearing_t: 0.25 there gives 0.75 here.
    json.Add("pan_amount", 1.0 - static_cast<double>(stages.bearingT));
    // What one unit of each input channel gives each output.
    json.Add("left_from_left", figures.gains.leftFromLeft);
    json.Add("left_from_right", figures.gains.leftFromRight);
    json.Add("right_from_left", figures.gains.rightFromLeft);
    json.Add("right_from_right", figures.gains.rightFromRight);
    json.Add("balance_db", figures.balanceDb);
    json.Add("level_db", figures.levelDb);
    // The law heard, and its own figures.
    json.AddText("law", LawName(heard.law));
    // Any law but these two counts as a pan law, so a new one without a distance model has to be
    // excluded here.
    const bool panLaw = heard.law != Law::Exact && heard.law != Law::Binaural;
    if (panLaw)
        json.AddText("distance_model", DistanceModelName(heard.model));
    else
        json.AddNull("distance_model");
    const std::optional<MixGains> law = LawGains(heard.law, heard.model, scene);
    const char* const keys[] = {"law_left_from_left",   "law_left_from_right", "law_right_from_left",
                                "law_right_from_right", "law_balance_db",      "law_level_db"};
    if (law) {
        // Paired with keys by position: a new figure goes into both lists at the same place, as
        // the loop takes its count from keys.
        const double values[] = {law->leftFromLeft,   law->leftFromRight, law->rightFromLeft,
                                 law->rightFromRight, BalanceDb(*law),    LevelDb(*law)};
        for (std::size_t i = 0; i < std::size(keys); ++i)
            json.Add(keys[i], values[i]);
    } else {
        for (const char* key : keys)
            json.AddNull(key);
    }
    return json.Finish();
}

QByteArray FieldMapCsv(const FieldMap& map)
{
    QByteArray csv("x,y,balance_db,level_db\n");
    // Only a starting capacity, 44 bytes for each point: longer rows still fit, at the cost of a
    // reallocation.
    csv.reserve(static_cast<qsizetype>(map.gains.size()) * 44 + csv.size());
    for (int y = 0; y < map.size.height(); ++y) {
        for (int x = 0; x < map.size.width(); ++x) {
            const FieldPoint point = map.At(x, y);
            AppendNumber(csv, x);
            csv += ',';
            AppendNumber(csv, y);
            csv += ',';
            AppendNumber(csv, point.balanceDb);
            csv += ',';
            AppendNumber(csv, point.levelDb);
            csv += '\n';
        }
    }
    return csv;
}

void PaintFieldRow(const FieldMap& map, int row, QRgb* line)
{
    // A chunk at a time, so that the colours' loop runs without calls between the points.
    constexpr int kChunk = 128;
    // On the stack, so that rows painted by several threads at once, as FieldMapWorker does, share
    // no buffer.
    std::array<MixGains, kChunk> gains;
    for (int from = 0; from < map.size.width(); from += kChunk) {
        // The last chunk may be short: a width of 300 is painted as 128, 128 and 44 points, and
        // only that many entries of gains are filled and read.
        const int count = std::min(kChunk, map.size.width() - from);
        for (int i = 0; i < count; ++i)
            gains[static_cast<std::size_t>(i)] = map.GainsAt(from + i, row).Gains();
        FieldColours(gains.data(), static_cast<std::size_t>(count), line + from);
    }
}

void PaintFieldMapLegend(QImage& picture)
{
    QPainter painter(&picture);
    PaintFieldLegend(painter, FieldLegendPlace(picture.size()).topLeft());
}

QImage FieldMapPicture(const FieldMap& map)
{
    QImage picture(map.size, QImage::Format_RGB32);
    for (int y = 0; y < map.size.height(); ++y)
        PaintFieldRow(map, y, reinterpret_cast<QRgb*>(picture.scanLine(y)));
    // After the rows, which write every pixel and would paint over it.
    PaintFieldMapLegend(picture);
    return picture;
}

QImage FieldMapPictureWithSprites(const FieldMap& map, const QRect& speakers, float srcRot,
                                  const QRect& listener, float camRot)
{
    QImage picture = FieldMapPicture(map);
    QPainter painter(&picture);
    const auto paint = [&](const char* name, const QRect& place, float angle) {
        QImage bitmap;
        if (!bitmap.loadFromData(LoadResource(QString::fromLatin1(name), QStringLiteral("Bitmap")), "BMP"))
            throw std::runtime_error("Bitmap image is not valid");
        SpritePictures pictures(kBackgroundGrey);
        pictures.SetBitmap(bitmap);
        painter.drawImage(place.topLeft(), pictures.Turned(angle, place.size()));
    };
    paint("Speakers", speakers, srcRot);
    // Drawn second, so the listener lies on top where the sprites overlap.
    paint("Listener", listener, camRot);
    return picture;
}

QByteArray PngBytes(const QImage& picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // save reports a failure only by its result; throwing keeps an incomplete PNG from reaching
    // the caller.
    if (!picture.save(&buffer, "PNG"))
        throw std::runtime_error("The map could not be made into a PNG picture");
    return bytes;
}

void WriteWholeFile(const QString& target, bool replace, const QByteArray& bytes)
{
    const auto size = static_cast<std::size_t>(bytes.size());
    // Tested before any file is opened, so a file really named "-" has to be given as "./-". The
    // replace flag plays no part here or for a pipe or device.
    if (target == QLatin1String("-")) {
        FileWriter out(STDOUT_FILENO, QStringLiteral("standard output"));
        out.Write(bytes.constData(), size);
        out.Flush();
        return;
    }
    if (const std::optional<int> stream = OpenPipeOrDevice(target)) {
        const QString name = QLatin1Char('"') + target + QLatin1Char('"');
        // The descriptor is this function's to close, also when writing throws.
        try {
            FileWriter out(*stream, name);
            out.Write(bytes.constData(), size);
            out.Flush();
        } catch (...) {
            ::close(*stream);
            throw;
        }
        // close can be the first to report a failed write, so its result counts. It stands outside
        // the try block, as throwing from inside would close the descriptor a second time.
        if (::close(*stream) != 0)
            ThrowSystemWriteError(name, errno);
        return;
    }
    ReplacingFile file(target, replace);
    FileWriter out(file.Descriptor(), file.Name());
    out.Write(bytes.constData(), size);
    out.Flush();
    // Last, once all bytes are flushed: an exception from Write or Flush skips it.
    file.Commit();
}
