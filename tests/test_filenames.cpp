// File names as bytes: decoded for QString's use and encoded back to the same bytes, whether they
// are UTF-8 or not, and the files they name read under those bytes.

#include "audio/decode/musicfile.h"
#include "files/filename.h"
#include "support/qtprinters.h"
#include "support/rawfiles.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

TEST(FileNames, BytesComeBackAsTheyWere)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        bool utf8; // whether the bytes are UTF-8 text, which decodes as Qt decodes it
    };
    const Case cases[] = {
        {"empty", "", true},
        {"ASCII", "tune-01.s3m", true},
        {"two-byte characters", "m\xC3\xBAsica.it", true},
        {"three-byte characters", "\xE9\x9F\xB3\xE6\xA5\xBD.xm", true},
        {"four-byte characters", "\xF0\x9F\x8E\xB5.mod", true},
        {"the largest code point", "\xF4\x8F\xBF\xBF", true},
        {"Latin-1", "good-\xE9.it", false},
        {"a byte that is never UTF-8", "\xFF\xFE", false},
        {"a continuation byte alone", "a\x80z", false},
        {"a character cut short", "ab\xE9\x9F", false},
        {"a character cut short at the end", "\xF0\x9F\x8E", false},
        {"an overlong slash", "\xC0\xAF", false},
        {"an overlong three-byte form", "\xE0\x80\xAF", false},
        {"a surrogate in UTF-8's form", "\xED\xA0\x80\xED\xB0\x80", false},
        {"the escapes' own range in UTF-8's form", "\xED\xB3\xA9", false},
        {"above the largest code point", "\xF4\x90\x80\x80", false},
        {"text and bytes mixed", "\xC3\xA9\xE9\xC3\xA9\xFF\xF0\x9F\x8E\xB5\x80", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = FileNameFromBytes(c.bytes);
        EXPECT_EQ(FileNameToBytes(name), c.bytes);
        if (c.utf8)
            EXPECT_EQ(name, QString::fromUtf8(c.bytes));
        else
            EXPECT_NE(name, QString::fromUtf8(c.bytes)); // where Qt puts U+FFFD, a byte is kept
    }
    // Each byte that is not UTF-8 is one code unit of its own, between the characters around it.
    EXPECT_EQ(FileNameFromBytes("a\xE9z"), QStringView(u"a\xDCE9z").toString());
    EXPECT_EQ(FileNameFromBytes("\xC3\xA9\xE9"), QStringView(u"\u00E9\xDCE9").toString());
}

TEST(FileNames, RandomBytesComeBackAsTheyWere)
{
    // Bytes from the ranges that make and break UTF-8 characters, so that both are common.
    const char pool[] = "a/.\x80\x8F\x9F\xBF\xC0\xC3\xDF\xE0\xE9\xED\xEF\xF0\xF4\xF5\xFF";
    QRandomGenerator random(11);
    for (int i = 0; i < 20000; ++i) {
        QByteArray bytes;
        const int length = random.bounded(1, 12);
        for (int j = 0; j < length; ++j)
            bytes.append(pool[random.bounded(static_cast<int>(sizeof pool - 1))]);
        ASSERT_EQ(FileNameToBytes(FileNameFromBytes(bytes)), bytes) << bytes.toHex().constData();
    }
}

TEST(FileNames, TextThatCameFromNoBytesIsUtf8)
{
    EXPECT_EQ(FileNameToBytes(u"Mus\u00EFk \U0001F3B5.wav"),
              QStringView(u"Mus\u00EFk \U0001F3B5.wav").toString().toUtf8());
    // Half of a character (not an escaped byte) has no bytes: it becomes U+FFFD.
    EXPECT_EQ(FileNameToBytes(u"a\xD83Dz"), QByteArray("a\xEF\xBF\xBDz"));
    EXPECT_EQ(MessageBytes(QStringLiteral("Cannot write \"%1\"").arg(FileNameFromBytes("out-\xE9.wav"))),
              "Cannot write \"out-\xE9.wav\"");
}

// A long quoted value keeps its start, whole characters and its own bytes, and says how long it
// was; a short one, and the text around the quotes, stay as they are.
TEST(FileNames, LongQuotedValuesAreShortenedInMessages)
{
    const QString longName = QString(300, QLatin1Char('a'));
    struct Case {
        const char* what;
        QString message;
        QString expected;
    };
    const Case cases[] = {
        {"no quotes", QStringLiteral("Cannot write standard output: it is closed"),
         QStringLiteral("Cannot write standard output: it is closed")},
        {"a short value", QStringLiteral("Cannot write \"out.wav\": it exists already"),
         QStringLiteral("Cannot write \"out.wav\": it exists already")},
        {"the longest that stays",
         QStringLiteral("x \"%1\" y").arg(QString(kLongestQuotedBytes, QLatin1Char('b'))),
         QStringLiteral("x \"%1\" y").arg(QString(kLongestQuotedBytes, QLatin1Char('b')))},
        {"a long value, and a short one after it",
         QStringLiteral("There is no output device \"%1\"; \"x\" plays").arg(longName),
         QStringLiteral("There is no output device \"%1...\" (300 bytes); \"x\" plays")
             .arg(QString(kLongestQuotedBytes / 2, QLatin1Char('a')))},
        {"a quote that is not closed", QStringLiteral("a \"%1").arg(longName),
         QStringLiteral("a \"%1").arg(longName)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ShortenedMessage(c.message), c.expected);
    }

    // Four-byte characters (two code units each) and bytes that are not UTF-8: never cut in two.
    for (const QByteArray& unit :
         {QByteArray("\xF0\x9F\x8E\xB5"), QByteArray("\xE9"), QByteArray("\xE9\x9F\xB3")}) {
        SCOPED_TRACE(unit.toHex().constData());
        const QByteArray value = unit.repeated(1000);
        const QByteArray shortened =
            FileNameToBytes(ShortenedMessage(QStringLiteral("\"%1\"").arg(FileNameFromBytes(value))));
        const QByteArray tail = "...\" (" + QByteArray::number(value.size()) + " bytes)";
        ASSERT_TRUE(shortened.endsWith(tail)) << shortened.constData();
        const QByteArray kept = shortened.sliced(1, shortened.size() - 1 - tail.size());
        EXPECT_TRUE(value.startsWith(kept));
        EXPECT_EQ(kept.size() % unit.size(), 0);
        EXPECT_GT(kept.size(), kLongestQuotedBytes / 2 - unit.size());
        EXPECT_LE(kept.size(), kLongestQuotedBytes / 2);
    }
}

// The music file is the one the bytes name; its identity says which file it was.
TEST(FileNames, AMusicFileIsReadUnderItsBytes)
{
    const RawFolder folder;
    const QByteArray path = folder.Path("good-\xE9.s3m");
    const QByteArray music = EmbeddedMusic();
    ASSERT_TRUE(WriteRawFile(path, music));
    // The name that Qt's decoding would make (U+FFFD) is another file, which does not exist.
    ASSERT_NE(QFile::encodeName(QFile::decodeName(path)), path);

    FileIdentity identity;
    EXPECT_EQ(ReadPlayableMusicFile(FileNameFromBytes(path), &identity).bytes, music);
    struct stat status = {};
    ASSERT_EQ(::stat(path.constData(), &status), 0);
    EXPECT_EQ(identity, IdentityOf(status));
}

} // namespace
