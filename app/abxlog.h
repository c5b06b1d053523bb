#pragma once

// The log of an A/B/X test: one line of comma-separated values per answered trial, appended to a
// file that is never truncated. docs/abx.md describes the columns.

#include "app/abxtest.h"
#include "files/filewriter.h"

#include <QString>

#include <string>

// The first line of a log, which names the columns.
inline constexpr char kAbxLogHeader[] =
    "time,trial,law_a,law_b,x,answer,correct,listened_a,listened_b,listened_x\n";

// A trial's line, ending in a newline: the time of the answer in UTC (ISO 8601, to the second),
// the trial's number, the two laws' names, X and the answer ("A" or "B"), 1 or 0 for right or
// wrong, and how often A, B and X were listened to.
std::string AbxLogRow(Law a, Law b, const AbxTrial& trial);

// A log opened for appending.
//
// A regular file is created (0644, less the umask) when there is none, and otherwise appended to;
// it gets the header when it is empty. A file that holds something else than a log (its first line
// is not the header) is refused rather than appended to. A pipe or a character device (a terminal,
// /dev/null) is written into as a stream, which has no beginning to look at: the header comes
// first, before the first row. A folder, a socket or a block device is refused.
//
// Each row goes to the system in one write(), so that the rows of two programs logging into one
// file do not mix; two programs that start the same new log at the same moment may both write the
// header.
class AbxLog {
public:
    // Throws FileWriteError naming the file and why, when it cannot be opened or is refused; a pipe
    // that no program reads is refused too, rather than waited for.
    explicit AbxLog(const QString& path);
    ~AbxLog();

    AbxLog(const AbxLog&) = delete;
    AbxLog& operator=(const AbxLog&) = delete;

    // Writes the trial's row. Throws FileWriteError when the system refuses it (a full disk, a
    // pipe whose reader has gone: that error does not end the program).
    void Append(Law a, Law b, const AbxTrial& trial);

    // The file as messages call it: its name in quotes.
    const QString& Name() const { return name_; }

private:
    QString name_;
    int descriptor_ = -1;
    bool stream_ = false;     // a pipe or a device
    bool headerDue_ = false;  // a stream's header, not yet written
    bool newlineDue_ = false; // the file ends in the middle of a line
};
