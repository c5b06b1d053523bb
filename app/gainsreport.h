#pragma once

// What --gains and --map write: one scene's figures as JSON, and the field map as CSV or as a
// picture, written whole through the files room.

#include "audio/mix/fieldmap.h"
#include "audio/mix/mixgains.h"
#include "audio/mix/mixswitch.h"

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QString>

// Where the command line puts the sprites and how it turns them, as the field map takes it: the
// speakers' centre and both angles folded into [0, 360), as a rendering sets its scene.
FieldScene CommandLineFieldScene(const QRect& speakers, float srcRot, float camRot);

// One JSON object: the scene's measured values, each stage's own values, the four gains and the
// balance and level. Every number round-trips: the shortest text that reads back as the same
// float or double, whatever the locale. Then the law `heard` ("law", and "distance_model" for a pan
// law, else null) with its own four gains, balance and level ("law_left_from_left" and so on, from
// LawGains; the exact mix's own for the exact mix, null for the binaural one, which no four gains
// describe). The law's figures are before the matching of its loudness, which depends on the music.
QByteArray GainsJson(const SceneMixFigures& figures, const MixChoice& heard = {});

// The header x,y,balance_db,level_db, then a row for each pixel, row by row, the numbers as in
// GainsJson.
QByteArray FieldMapCsv(const FieldMap& map);

// The map painted (render/fieldpainter.h), with its legend.
QImage FieldMapPicture(const FieldMap& map);

// The same in steps: one row of the map into `line`, the picture's row (QImage::Format_RGB32, as
// wide as the map), and then the legend over the whole picture.
void PaintFieldRow(const FieldMap& map, int row, QRgb* line);
void PaintFieldMapLegend(QImage& picture);

// The map's picture with both sprites on it, turned, as the window shows them with the map laid
// over the field (--map OUT.png).
QImage FieldMapPictureWithSprites(const FieldMap& map, const QRect& speakers, float srcRot,
                                  const QRect& listener, float camRot);

// The picture as PNG.
QByteArray PngBytes(const QImage& picture);

// Writes `bytes` to `target` whole: a new file appears only complete, an existing one is replaced
// only when `replace` allows (files/replacingfile.h); "-" is standard output, and a pipe or a
// device named is written into. Throws FileWriteError or FileExistsError.
void WriteWholeFile(const QString& target, bool replace, const QByteArray& bytes);
