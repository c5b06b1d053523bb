// Reading an open file to its end: whatever its size was when it was measured, up to a limit, and
// the reason when a read fails.

#include "files/filereader.h"

#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <unistd.h>

#include <fcntl.h>

namespace {

TEST(FileReader, ReadsToTheEndWhateverTheSizeMeasured)
{
    struct Case {
        const char* what;
        qint64 length;   // what the file holds
        qint64 measured; // the size it was measured at
        qint64 limit;
        bool tooLarge;
    };
    const Case cases[] = {
        {"as measured", 1000, 1000, 4096, false},
        {"empty", 0, 0, 4096, false},
        {"grown since", 3000, 10, 4096, false},
        {"shrunk since", 10, 3000, 4096, false},
        {"exactly the limit", 4096, 4096, 4096, false},
        {"one byte over the limit", 4097, 4097, 4096, true},
        {"grown over the limit", 9000, 100, 4096, true},
        {"measured beyond the limit", 100, 1 << 30, 4096, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryFile file;
        ASSERT_TRUE(file.open());
        QByteArray content(static_cast<qsizetype>(c.length), Qt::Uninitialized);
        for (qsizetype i = 0; i < content.size(); ++i)
            content[i] = static_cast<char>(i * 7 + 3);
        ASSERT_EQ(file.write(content), c.length);
        ASSERT_TRUE(file.flush());
        const int descriptor = ::open(QFile::encodeName(file.fileName()).constData(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        const ReadToEndResult read = ReadToEnd(descriptor, c.measured, c.limit);
        ::close(descriptor);
        EXPECT_EQ(read.error, 0);
        EXPECT_EQ(read.tooLarge, c.tooLarge);
        if (!c.tooLarge) {
            EXPECT_EQ(read.bytes, content);
        }
    }
}

TEST(FileReader, SaysWhyAReadFailed)
{
    // A descriptor open for writing only cannot be read.
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    const int descriptor = ::open(QFile::encodeName(file.fileName()).constData(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    const ReadToEndResult read = ReadToEnd(descriptor, 0, 4096);
    ::close(descriptor);
    EXPECT_EQ(read.error, EBADF);
    EXPECT_FALSE(read.tooLarge);
}

} // namespace
