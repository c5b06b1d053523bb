#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <string>

// File names as the system holds them: bytes, which need not be UTF-8 text.
//
// A name decoded from bytes keeps each byte that is not part of a UTF-8 character as one code unit
// of its own, U+DC80 to U+DCFF (low surrogates, which no decoded UTF-8 text contains), so that
// encoding it gives the same bytes back. Qt's own decoding (QFile::decodeName) turns such a byte
// into U+FFFD and loses it: names from the command line go through these functions, and the files
// are opened with the bytes these functions give.

// The name that `bytes` spell, for QString's use.
QString FileNameFromBytes(QByteArrayView bytes);

// The bytes of a name made by FileNameFromBytes, or of any other text as UTF-8.
QByteArray FileNameToBytes(QStringView name);

// A message for standard error or an exception's what(): the file names in it as the bytes they
// came from.
std::string MessageBytes(QStringView message);

// Values quoted in messages (file names, device names, whatever the user gave) are cut short when
// longer than this many bytes: a message stays a line that can be read.
inline constexpr qsizetype kLongestQuotedBytes = 200;

// `message` with each quoted value ("...") of more than kLongestQuotedBytes bytes shortened to its
// start, "..." and, after the closing quote, how long it was in bytes:
//     Cannot write "/tmp/aaaaaaaa...aaa..." (10000 bytes): File name too long
// A character is never cut in two, and the bytes kept are the value's own. Quotes pair in order:
// a value that holds a quote itself may be left whole, but nothing of the message is lost.
QString ShortenedMessage(QStringView message);
