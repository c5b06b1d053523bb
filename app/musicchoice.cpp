/*
 * Settles which music the next playback gets and the title that goes with it. Choose reads a file
 * at once and keeps the result in chosen_; Music hands that result over once, and after that gives
 * a function that reads file_ by its path when called.
 */
#include "app/musicchoice.h"

#include "audio/decode/musicfile.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <string>
#include <utility>

namespace {

// What the title calls a music file: the piece's own title, or the file's name when it has none.
QString PieceName(const QString& path, const MusicSource& music)
{
    const QString title = MusicTitle(music);
    return title.isEmpty() ? QFileInfo(path).fileName() : title;
}

} // namespace

MusicChoice::MusicChoice(const QString& file)
    : file_(file)
    , pieceTitle_(file.isEmpty() ? QString() : QFileInfo(file).fileName())
{
}

QString MusicChoice::Folder() const
{
    return file_.isEmpty() ? QString() : QFileInfo(file_).absolutePath();
}

void MusicChoice::Choose(const QString& path)
{
    // Reading comes before the first assignment, so a MusicFileError leaves all three members as
    // they were.
    MusicSource music = ReadPlayableMusicFile(path);
    QString title = PieceName(path, music);
    file_ = path;
    pieceTitle_ = title;
    chosen_ = {std::move(music), std::move(title)};
}

std::function<Playback::Music(const Playback::Tell&)> MusicChoice::Music()
{
    // The exchange empties chosen_, so the next call of Music takes the path below.
    if (!chosen_.source.IsEmpty())
        return [chosen = std::exchange(chosen_, Playback::Music{})](const Playback::Tell&) { return chosen; };
    // The path is captured by value, so the function can run on another thread without touching
    // this object.
    return [file = file_](const Playback::Tell& tell) -> Playback::Music {
        if (!file.isEmpty()) {
            try {
                MusicSource music = ReadPlayableMusicFile(file);
                QString title = PieceName(file, music);
                return {std::move(music), std::move(title)};
            } catch (const MusicFileError& error) {
                // The error is told, not thrown, so control goes on to the built-in music.
                tell(std::make_exception_ptr(
                    MusicFileError(std::string(error.what()) + ". The built-in music plays instead")));
            }
        }
        return {EmbeddedMusic(), QString()};
    };
}

QString MusicFileFilter(const QStringList& extensions)
{
    // Extensions wav and ogg give "Music (*.wav *.ogg);;All files (*)".
    QStringList patterns;
    for (const QString& extension : extensions)
        patterns << QStringLiteral("*.") + extension;
    return QCoreApplication::translate("MusicChoice", "Music (%1);;All files (*)")
        .arg(patterns.join(QLatin1Char(' ')));
}
