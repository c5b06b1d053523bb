#pragma once

#include "audio/decode/musicdecoder.h"
#include "audio/playback/playback.h"

#include <QString>
#include <QStringList>

#include <functional>

// What the window plays: the built-in music, or a music file that the user chose (on the command
// line, by dropping it on the window, or in the open dialog); and the title the window gives it.
//
// The window thread's: the function that Music gives the playback holds no reference to it.
class MusicChoice {
public:
    // `file`: the command line's music file, read when the playback asks for it; empty for the
    // built-in music. Until then, the title is the file's name.
    explicit MusicChoice(const QString& file = {});

    // The file chosen last, even one that could not serve; empty while none was.
    const QString& File() const { return file_; }
    // The folder that the open dialog starts in: the last file's; empty while none was chosen.
    QString Folder() const;

    // What plays: the piece's own title, or its file's name when it has none; empty for the
    // built-in music.
    const QString& PieceTitle() const { return pieceTitle_; }
    // The title that the playback tells (Playback's `titled`), once it has read the music.
    void SetPieceTitle(const QString& title) { pieceTitle_ = title; }

    // Reads and checks the music file at `path`, on this thread: it is what plays from the next
    // playback on, and the title is its own. Throws MusicFileError when it cannot serve, and the
    // choice stays as it was.
    void Choose(const QString& path);

    // The music for the next playback (Playback's `music`), called on its thread: the music that
    // Choose read; else the file, read then, or, when there is none or it cannot serve, after
    // telling why, the built-in music.
    std::function<Playback::Music(const Playback::Tell&)> Music();

private:
    QString file_;
    QString pieceTitle_;
    Playback::Music chosen_; // read by Choose, for the next playback
};

// The open dialog's filter: music of the given extensions (PlayableExtensions(), audio/musicfile.h),
// or any file.
QString MusicFileFilter(const QStringList& extensions);
