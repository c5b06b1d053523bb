// What `vortelle --render` does to the files around it, run as the real program: the refusals and
// failures that leave the previous file as it was, the interrupted rendering, replacing a name
// and not the file behind it, standard output, names that are not UTF-8, an audio file rendered as
// its own samples, and what the binaural mix renders.

#include "audio/decode/musicfile.h"
#include "audio/mix/spatialdsp.h"
#include "scene/scene.h"
#include "support/audiofiles.h"
#include "support/audiotesting.h"
#include "support/childprocess.h"
#include "support/earsignals.h"
#include "support/rawfiles.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <poll.h>
#include <set>
#include <string>

namespace {

const QByteArray kVortelle = VORTELLE_EXECUTABLE;
constexpr qsizetype kWavHeaderBytes = 58; // RIFF, fmt with its extension size, fact, data

// A WAV file from an earlier rendering, as far as the tests care: bytes that must stay.
const QByteArray kPreviousBytes = QByteArray("RIFF, an earlier rendering ").repeated(200);

using Arguments = std::vector<QByteArray>;

// A folder with the built-in music as music.s3m and an earlier rendering as out.wav.
class RenderFolder : public RawFolder {
public:
    RenderFolder()
    {
        WriteRawFile(Path("music.s3m"), EmbeddedMusic());
        WriteRawFile(Path("out.wav"), kPreviousBytes);
    }
};

// Runs vortelle in `folder`.
ChildOutcome RunIn(const RenderFolder& folder, const Arguments& arguments, ChildOptions options = {},
                   std::chrono::milliseconds timeout = std::chrono::seconds(60))
{
    options.workingFolder = folder.Path();
    return RunChild(kVortelle, arguments, options, timeout);
}

ChildOptions Unprivileged()
{
    ChildOptions options;
    options.unprivileged = true;
    return options;
}

ChildOptions FileSizeLimit(rlim_t bytes)
{
    ChildOptions options;
    options.fileSizeLimit = bytes;
    return options;
}

void ExpectOneErrorLine(const ChildOutcome& outcome, const std::vector<QByteArray>& parts)
{
    EXPECT_TRUE(outcome.err.startsWith("vortelle: ")) << outcome.err.constData();
    EXPECT_EQ(outcome.err.count('\n'), 1) << outcome.err.constData();
    for (const QByteArray& part : parts)
        EXPECT_TRUE(outcome.err.contains(part))
            << "no \"" << part.constData() << "\" in " << outcome.err.constData();
}

// A small file system mounted on a folder for its life; only root may mount one.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const QByteArray& path)
        : path_(path)
    {
        mounted_ =
            ::geteuid() == 0
            && ::mount("tmpfs", path.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=200k,mode=0755") == 0;
    }
    ~SmallFileSystem()
    {
        if (mounted_)
            ::umount2(path_.constData(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool Mounted() const { return mounted_; }

private:
    QByteArray path_;
    bool mounted_ = false;
};

// Each case refuses or fails, and leaves the folder as it was: the watched file keeps its bytes,
// and no temporary file or other new entry remains.
TEST(RenderFiles, RefusalsAndFailuresLeaveThePreviousFileAsItWas)
{
    struct Case {
        const char* what;
        std::function<void(const RenderFolder&)> setUp;
        Arguments arguments;
        QByteArray watched;              // the file that must keep its bytes
        QByteArray subfolder;            // where a temporary file would appear, when not in the folder itself
        std::vector<QByteArray> message; // parts of the one line on standard error
        ChildOptions options = {};
    };
    const auto hardLink = [](const char* from, const char* to) {
        return [=](const RenderFolder& f) { ASSERT_EQ(::link(f.Path(from), f.Path(to)), 0); };
    };
    const auto symbolicLink = [](const char* leadsTo, const char* name) {
        return [=](const RenderFolder& f) { ASSERT_EQ(::symlink(leadsTo, f.Path(name)), 0); };
    };
    const auto nothing = [](const RenderFolder&) {};
    const RawFolder elsewhere;
    ASSERT_TRUE(WriteRawFile(elsewhere.Path("stdout.txt"), "earlier output\n"));
    ChildOptions outputOnFile;
    outputOnFile.standardOutput = ::open(elsewhere.Path("stdout.txt"), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(outputOnFile.standardOutput, 0);
    std::vector<Case> cases = {
        {"an existing file, without --force",
         nothing,
         {"--render", "out.wav", "--seconds", "0.1"},
         "out.wav",
         {},
         {"\"out.wav\"", "exists already", "--force"}},
        {"the module by a hard link, with --force",
         hardLink("music.s3m", "link.wav"),
         {"--render", "link.wav", "--force", "--module", "music.s3m"},
         "music.s3m",
         {},
         {"\"link.wav\"", "music file being rendered"}},
        {"the module by a relative path, with --force",
         [](const RenderFolder& f) { ASSERT_EQ(::mkdir(f.Path("sub"), 0755), 0); },
         {"--render", "music.s3m", "--force", "--module", "sub/../music.s3m"},
         "music.s3m",
         {},
         {"\"music.s3m\"", "music file being rendered"}},
        {"the module by a symbolic link, with --force",
         symbolicLink("music.s3m", "link.wav"),
         {"--render", "link.wav", "--force", "--module", "music.s3m"},
         "music.s3m",
         {},
         {"\"link.wav\"", "music file being rendered"}},
        {"the module by its own name, --module after the output",
         nothing,
         {"--render", "music.s3m", "--seconds", "5", "--module", "music.s3m"},
         "music.s3m",
         {},
         {"\"music.s3m\"", "music file being rendered"}},
        {"a module named where --module was meant",
         nothing,
         {"--render", "music.s3m"},
         "music.s3m",
         {},
         {"\"music.s3m\"", "exists already", "--force"}},
        {"a symbolic link, without --force",
         symbolicLink("out.wav", "link.wav"),
         {"--render", "link.wav", "--seconds", "0.1"},
         "out.wav",
         {},
         {"\"link.wav\"", "exists already"}},
        {"a pipe that no program reads, with --force",
         [](const RenderFolder& f) { ASSERT_EQ(::mkfifo(f.Path("pipe.wav"), 0644), 0); },
         {"--render", "pipe.wav", "--force", "--seconds", "0.1"},
         "out.wav",
         {},
         {"\"pipe.wav\"", "it is a pipe that no program reads"}},
        {"a folder, with --force",
         [](const RenderFolder& f) { ASSERT_EQ(::mkdir(f.Path("folder.wav"), 0755), 0); },
         {"--render", "folder.wav", "--force"},
         "out.wav",
         {},
         {"\"folder.wav\"", "it is a folder"}},
        {"a symbolic link to a folder, with --force",
         [](const RenderFolder& f) {
             ASSERT_EQ(::mkdir(f.Path("folder"), 0755), 0);
             ASSERT_EQ(::symlink("folder", f.Path("link.wav")), 0);
         },
         {"--render", "link.wav", "--force"},
         "out.wav",
         {},
         {"\"link.wav\"", "it is a folder"}},
        {"a symbolic link that leads to itself, with --force",
         symbolicLink("loop.wav", "loop.wav"),
         {"--render", "loop.wav", "--force", "--seconds", "0.1"},
         "out.wav",
         {},
         {"\"loop.wav\"", "Too many levels of symbolic links"}},
        // As /dev/stdout leads, when standard output is a file: that file is not replaced.
        {"a symbolic link through /proc to standard output on a file, with --force",
         symbolicLink("/proc/self/fd/1", "stdout.wav"),
         {"--render", "stdout.wav", "--force", "--seconds", "0.1"},
         "out.wav",
         {},
         {"\"stdout.wav\"", "through /proc", "give -"},
         outputOnFile},
        // A file of the system's that exists: the reason is the folder, not a missing file.
        {"a file in /proc, with --force",
         nothing,
         {"--render", "/proc/version", "--force", "--seconds", "0.1"},
         "out.wav",
         {},
         {"\"/proc/version\"", "its folder \"/proc\" takes no new files"}},
        {"a folder that does not exist",
         nothing,
         {"--render", "no/such/out.wav"},
         "out.wav",
         {},
         {"\"no/such/out.wav\"", "No such file or directory"}},
        {"a folder the user may not write to, with --force",
         [](const RenderFolder& f) {
             ASSERT_EQ(::mkdir(f.Path("locked"), 0755), 0);
             WriteRawFile(f.Path("locked/out.wav"), kPreviousBytes);
             ASSERT_EQ(::chmod(f.Path("locked"), 0555), 0);
         },
         {"--render", "locked/out.wav", "--force", "--seconds", "0.1"},
         "locked/out.wav",
         "locked",
         {"\"locked/out.wav\"", "Permission denied"},
         Unprivileged()},
        // The file size limit: the program itself makes SIGXFSZ an error rather than its end.
        {"the file size limit reached, with --force",
         nothing,
         {"--render", "out.wav", "--force", "--seconds", "2"},
         "out.wav",
         {},
         {"\"out.wav\"", "File too large"},
         FileSizeLimit(100000)},
    };

    RenderFolder full;
    ASSERT_EQ(::mkdir(full.Path("full"), 0755), 0);
    const SmallFileSystem smallDisk(full.Path("full"));
    if (smallDisk.Mounted()) {
        cases.push_back({"the disk full, with --force",
                         [](const RenderFolder& f) { WriteRawFile(f.Path("full/out.wav"), kPreviousBytes); },
                         {"--render", "full/out.wav", "--force", "--seconds", "2"},
                         "full/out.wav",
                         "full",
                         {"\"full/out.wav\"", "No space left on device"}});
    } else {
        std::printf("[ NOTE ] no small file system could be mounted (root only): the disk-full case is left "
                    "out, the file size limit stands in for it\n");
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool onSmallDisk = c.subfolder == "full";
        const RenderFolder ownFolder;
        const RenderFolder& folder = onSmallDisk ? full : ownFolder;
        c.setUp(folder);
        const QByteArray before = Checksum(folder.Path(c.watched));
        ASSERT_FALSE(ReadRawFile(folder.Path(c.watched)).isEmpty());
        const std::set<QByteArray> entries = folder.Entries(c.subfolder);

        const ChildOutcome outcome = RunIn(folder, c.arguments, c.options, std::chrono::seconds(20));
        EXPECT_FALSE(outcome.timedOut);
        EXPECT_TRUE(outcome.Exited(1)) << "status " << outcome.status;
        ExpectOneErrorLine(outcome, c.message);
        EXPECT_EQ(Checksum(folder.Path(c.watched)), before);
        EXPECT_EQ(folder.Entries(c.subfolder), entries);
    }
    ::close(outputOnFile.standardOutput);
    EXPECT_EQ(ReadRawFile(elsewhere.Path("stdout.txt")), "earlier output\n");
}

// A long rendering, ended by a signal once it writes: the signal ends the program, as it would
// without the cleanup, and the cleanup leaves the previous file and nothing else.
TEST(RenderFiles, AnInterruptedRenderingLeavesThePreviousFile)
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const RenderFolder folder;
        const std::set<QByteArray> entries = folder.Entries();
        const QByteArray before = Checksum(folder.Path("out.wav"));

        ChildOptions options;
        options.workingFolder = folder.Path();
        ChildProcess child(kVortelle, {"--render", "out.wav", "--force", "--seconds", "3600"}, options);
        // Started writing: a new file that has grown.
        const bool writing = WaitFor(
            [&] {
                for (const QByteArray& name : folder.Entries()) {
                    struct stat status = {};
                    if (!entries.contains(name) && ::stat(folder.Path(name), &status) == 0
                        && status.st_size > 0)
                        return true;
                }
                return false;
            },
            std::chrono::seconds(20));
        ASSERT_TRUE(writing) << "no temporary file grew";
        ASSERT_EQ(::kill(child.Pid(), signal), 0);
        const ChildOutcome outcome = child.Finish(std::chrono::seconds(20));

        EXPECT_TRUE(outcome.Signalled(signal)) << "status " << outcome.status;
        EXPECT_EQ(folder.Entries(), entries);
        EXPECT_EQ(Checksum(folder.Path("out.wav")), before);
    }
}

// With --force the file a name leads to is replaced, in one step: another name of the old file (a
// hard link) keeps its bytes, and a symbolic link stays a link, leading to the new file. The new
// file has the permissions a newly created file gets, 0666 less the umask.
TEST(RenderFiles, ReplacingReplacesTheFileTheNameLeadsTo)
{
    struct Case {
        const char* what;
        std::function<void(const RenderFolder&)> setUp;
        QByteArray target;
        QByteArray written; // the file that is new: the target, or where its links lead
        QByteArray behind;  // a file that must keep its bytes; empty for none
        mode_t umask;
    };
    const auto symbolicLink = [](const char* leadsTo, const char* name) {
        return [=](const RenderFolder& f) { ASSERT_EQ(::symlink(leadsTo, f.Path(name)), 0); };
    };
    const Case cases[] = {
        {"a new file", [](const RenderFolder&) {}, "new.wav", "new.wav", {}, 022},
        {"a file of other permissions",
         [](const RenderFolder& f) { ::chmod(f.Path("out.wav"), 0600); },
         "out.wav",
         "out.wav",
         {},
         002},
        {"a symbolic link", symbolicLink("out.wav", "link.wav"), "link.wav", "out.wav", {}, 027},
        {"a symbolic link that leads nowhere",
         symbolicLink("gone.wav", "link.wav"),
         "link.wav",
         "gone.wav",
         {},
         022},
        {"a symbolic link to a link in another folder, relative to it",
         [](const RenderFolder& f) {
             ASSERT_EQ(::mkdir(f.Path("sub"), 0755), 0);
             ASSERT_EQ(::symlink("../out.wav", f.Path("sub/inner.wav")), 0);
             ASSERT_EQ(::symlink("sub/inner.wav", f.Path("link.wav")), 0);
         },
         "link.wav",
         "out.wav",
         {},
         022},
        {"a hard link", [](const RenderFolder& f) { ::link(f.Path("out.wav"), f.Path("link.wav")); },
         "link.wav", "link.wav", "out.wav", 077},
    };
    const Arguments options = {"--seconds", "0.5", "--cam-rot", "-30"};
    const RenderFolder reference;
    Arguments referenceArguments = {"--render", "reference.wav"};
    referenceArguments.insert(referenceArguments.end(), options.begin(), options.end());
    ASSERT_TRUE(RunIn(reference, referenceArguments).Exited(0));
    const QByteArray expected = ReadRawFile(reference.Path("reference.wav"));
    ASSERT_EQ(expected.size(), 58 + 8 * 22050);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RenderFolder folder;
        c.setUp(folder);
        const QByteArray before = c.behind.isEmpty() ? QByteArray() : Checksum(folder.Path(c.behind));
        std::set<QByteArray> entries = folder.Entries();
        std::set<QByteArray> links;
        for (const QByteArray& name : entries) {
            struct stat status = {};
            if (::lstat(folder.Path(name), &status) == 0 && S_ISLNK(status.st_mode))
                links.insert(name);
        }
        Arguments arguments = {"--render", c.target, "--force"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        ChildOptions childOptions;
        childOptions.umask = c.umask;
        const ChildOutcome outcome = RunIn(folder, arguments, childOptions);
        ASSERT_TRUE(outcome.Exited(0)) << outcome.err.constData();
        EXPECT_EQ(outcome.err, "");

        struct stat status = {};
        ASSERT_EQ(::lstat(folder.Path(c.written), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_mode & 07777, 0666 & ~c.umask);
        EXPECT_EQ(status.st_nlink, 1u);
        EXPECT_EQ(ReadRawFile(folder.Path(c.written)), expected);
        EXPECT_EQ(ReadRawFile(folder.Path(c.target)), expected);
        if (!c.behind.isEmpty()) {
            EXPECT_EQ(Checksum(folder.Path(c.behind)), before);
        }
        for (const QByteArray& link : links) {
            EXPECT_EQ(::lstat(folder.Path(link), &status), 0);
            EXPECT_TRUE(S_ISLNK(status.st_mode)) << link.constData() << " is a link no more";
        }
        entries.insert(c.written);
        EXPECT_EQ(folder.Entries(), entries) << "the new file, and no temporary file";
    }
}

// A pipe or a character device is written into as standard output is, by its name or through a
// link, with or without --force: it is never replaced by a file. A pipe gets the same bytes as a
// file; /dev/null takes them; standard output closed is an error, not a WAV file for /dev/null.
TEST(RenderFiles, PipesAndDevicesAreWrittenIntoAndNeverReplaced)
{
    const Arguments options = {"--seconds", "0.5", "--src-rot", "45"};
    const RenderFolder folder;
    ASSERT_EQ(::mkfifo(folder.Path("pipe.wav"), 0644), 0);
    ASSERT_EQ(::symlink("pipe.wav", folder.Path("to-pipe.wav")), 0);
    ASSERT_EQ(::symlink("/dev/null", folder.Path("null.wav")), 0);
    ASSERT_EQ(::symlink("/proc/self/fd/1", folder.Path("stdout.wav")), 0);
    Arguments toFile = {"--render", "file.wav"};
    toFile.insert(toFile.end(), options.begin(), options.end());
    ASSERT_TRUE(RunIn(folder, toFile).Exited(0));
    const QByteArray expected = ReadRawFile(folder.Path("file.wav"));
    ASSERT_EQ(expected.size(), 58 + 8 * 22050);

    struct Case {
        const char* what;
        QByteArray target;
        bool force;
        bool readsPipe; // whether the WAV arrives in pipe.wav, else on standard output if anywhere
    };
    const Case cases[] = {
        {"a pipe", "pipe.wav", false, true},
        {"a link to a pipe, with --force", "to-pipe.wav", true, true},
        {"a link to /dev/null", "null.wav", false, false},
        {"a link to /dev/null, with --force", "null.wav", true, false},
        {"a link through /proc to standard output on a pipe, with --force", "stdout.wav", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Opened before the program starts, without waiting for it: a reader is there when it looks.
        const int reader =
            c.readsPipe ? ::open(folder.Path("pipe.wav"), O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
        ASSERT_EQ(reader >= 0, c.readsPipe);
        Arguments arguments = {"--render", c.target};
        if (c.force)
            arguments.push_back("--force");
        arguments.insert(arguments.end(), options.begin(), options.end());
        ChildOptions childOptions;
        childOptions.workingFolder = folder.Path();
        ChildProcess child(kVortelle, arguments, childOptions);
        QByteArray piped;
        // Until the program closes the pipe, having opened it (no hang-up is seen before).
        for (bool open = c.readsPipe; open;) {
            pollfd ready = {reader, POLLIN, 0};
            ASSERT_EQ(::poll(&ready, 1, 20000), 1) << "nothing came through the pipe";
            char buffer[65536];
            const ssize_t got = ::read(reader, buffer, sizeof buffer);
            ASSERT_GE(got, 0);
            piped.append(buffer, got);
            open = got > 0;
        }
        if (reader >= 0)
            ::close(reader);
        const ChildOutcome outcome = child.Finish(std::chrono::seconds(60));
        ASSERT_TRUE(outcome.Exited(0)) << outcome.err.constData();
        EXPECT_EQ(outcome.err, "");
        EXPECT_TRUE((c.readsPipe ? piped : outcome.out) == (c.target == "null.wav" ? QByteArray() : expected))
            << piped.size() << " bytes piped, " << outcome.out.size() << " on standard output";

        struct stat status = {};
        ASSERT_EQ(::lstat(folder.Path("pipe.wav"), &status), 0);
        EXPECT_TRUE(S_ISFIFO(status.st_mode));
        for (const char* link : {"to-pipe.wav", "null.wav", "stdout.wav"}) {
            ASSERT_EQ(::lstat(folder.Path(link), &status), 0);
            EXPECT_TRUE(S_ISLNK(status.st_mode)) << link;
        }
        EXPECT_EQ(folder.Entries(), (std::set<QByteArray>{"file.wav", "music.s3m", "null.wav", "out.wav",
                                                          "pipe.wav", "stdout.wav", "to-pipe.wav"}));
    }
    struct stat null = {};
    ASSERT_EQ(::stat("/dev/null", &null), 0);
    EXPECT_TRUE(S_ISCHR(null.st_mode));

    // Standard output closed (the shell closes it and starts the program in its place), as - or by
    // a name that leads to it: an error, not a WAV file for /dev/null.
    const struct {
        QByteArray target;
        QByteArray message;
    } closedCases[] = {
        {"-", "Cannot write standard output: it is closed"},
        {"stdout.wav", "through /proc"},
    };
    for (const auto& c : closedCases) {
        SCOPED_TRACE(c.target.constData());
        ChildOptions inFolder;
        inFolder.workingFolder = folder.Path();
        const ChildOutcome closed =
            RunChild("/bin/sh", {"-c", "exec \"$0\" --render \"$1\" --seconds 0.1 >&-", kVortelle, c.target},
                     inFolder);
        EXPECT_TRUE(closed.Exited(1)) << "status " << closed.status;
        ExpectOneErrorLine(closed, {c.message});
    }
}

// `-` writes the WAV to standard output: the same bytes as a file, for a set length and for the
// music once through (whose length a pipe needs before the first byte).
TEST(RenderFiles, StandardOutputGetsTheSameBytesAsAFile)
{
    for (const Arguments& options : {Arguments{"--seconds", "1.5", "--src-pos", "10,20"}, Arguments{}}) {
        SCOPED_TRACE(options.empty() ? "once through" : "1.5 seconds");
        const RenderFolder folder;
        Arguments toFile = {"--render", "file.wav"};
        toFile.insert(toFile.end(), options.begin(), options.end());
        ASSERT_TRUE(RunIn(folder, toFile).Exited(0));
        Arguments toPipe = {"--render", "-"};
        toPipe.insert(toPipe.end(), options.begin(), options.end());
        const ChildOutcome piped = RunIn(folder, toPipe);
        ASSERT_TRUE(piped.Exited(0)) << piped.err.constData();
        EXPECT_EQ(piped.err, "");

        const QByteArray file = ReadRawFile(folder.Path("file.wav"));
        EXPECT_GT(file.size(), 44100 * 8);
        EXPECT_TRUE(piped.out == file)
            << piped.out.size() << " bytes piped, " << file.size() << " in the file";
    }
}

// A 44100 Hz stereo FLAC file renders as its own samples, read as they are, through the mix: once
// through, as many frames as it holds; for a length, looping; in a file or through a pipe.
TEST(RenderFiles, AFlacFileAtTheOutputRateIsItsOwnSamplesMixed)
{
    constexpr std::int64_t kFileFrames = 30000;
    const RenderFolder folder;
    ASSERT_TRUE(WriteToneFile(QString::fromUtf8(folder.Path("tone.flac")), SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                              kMusicSampleRate, 2, static_cast<double>(kFileFrames) / kMusicSampleRate));
    const std::vector<std::int16_t> own = ToneSamples(kMusicSampleRate, 2, kFileFrames);
    struct Case {
        const char* what;
        Arguments arguments;
        std::size_t frames;
    };
    const Case cases[] = {
        {"once through", {"--render", "once.wav", "--module", "tone.flac"}, kFileFrames},
        {"two seconds, looping", {"--render", "loop.wav", "--module", "tone.flac", "--seconds", "2"}, 88200},
        {"through a pipe", {"--render", "-", "--module", "tone.flac"}, kFileFrames},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChildOutcome outcome = RunIn(folder, c.arguments);
        ASSERT_TRUE(outcome.Exited(0)) << outcome.err.constData();
        const QByteArray wav = c.arguments[1] == "-" ? outcome.out : ReadRawFile(folder.Path(c.arguments[1]));

        std::vector<float> expected(2 * c.frames);
        for (std::size_t i = 0; i < expected.size(); ++i)
            expected[i] = static_cast<float>(own[i % own.size()]) / 32768.0f;
        Scene scene; // the stored layout: the speakers 100 pixels straight ahead of the listener
        Store(scene.Distance, 5.0f);
        SpatialDSP(0, 0, expected.data(), static_cast<std::uint32_t>(expected.size() * sizeof(float)),
                   &scene);
        EXPECT_TRUE(SamplesFromBytes(wav, 58) == expected)
            << wav.size() << " bytes; " << c.frames << " frames of the file's own samples, mixed, expected";
    }
}

// --binaural renders the music through the binaural mix: with the speakers on the listener's left,
// facing it, the left ear hears them louder and earlier; on its right, the right ear. Less louder
// than white noise would be (tests/test_binauralmix.cpp), as the music's energy is mostly low,
// where the head shades the far ear little. The exact mix of the same places pans the music hard
// to that side, but delays neither ear.
TEST(RenderFiles, BinauralRendersTheListenersEars)
{
    const struct {
        const char* what;
        const char* srcPos;
        const char* srcRot;
        bool onTheLeft;
    } cases[] = {
        // The listener at its stored place, facing up; the speakers 100 pixels (5 m) to one side.
        {"speakers on the left", "86,226", "270", true},
        {"speakers on the right", "286,226", "90", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RenderFolder folder;
        const Arguments place = {"--seconds", "1", "--src-pos", c.srcPos, "--src-rot", c.srcRot};
        Arguments binaural = {"--render", "binaural.wav", "--binaural"};
        binaural.insert(binaural.end(), place.begin(), place.end());
        const ChildOutcome outcome = RunIn(folder, binaural);
        ASSERT_TRUE(outcome.Exited(0)) << outcome.err.constData();
        Arguments exact = {"--render", "exact.wav"};
        exact.insert(exact.end(), place.begin(), place.end());
        ASSERT_TRUE(RunIn(folder, exact).Exited(0));

        const Ears ears = Listen(SamplesFromBytes(ReadRawFile(folder.Path("binaural.wav")), kWavHeaderBytes));
        const Ears exactEars =
            Listen(SamplesFromBytes(ReadRawFile(folder.Path("exact.wav")), kWavHeaderBytes));
        std::printf("%s: binaural, left ear %+.1f dB, right ear %+.0f us later; exact, %+.1f dB, %+.0f us\n",
                    c.what, ears.levelDifferenceDb, ears.rightLagUs, exactEars.levelDifferenceDb,
                    exactEars.rightLagUs);
        const double toward = c.onTheLeft ? 1.0 : -1.0; // the ear nearer the speakers: + for the left
        EXPECT_GT(toward * ears.levelDifferenceDb, 3.0);
        EXPECT_GT(toward * ears.rightLagUs, 200.0);
        EXPECT_LT(toward * ears.rightLagUs, 1000.0);
        EXPECT_LT(std::fabs(exactEars.rightLagUs), 1e6 / 44100.0) << "the exact mix delays no ear";
    }
}

// Standard output that must not get the WAV: the module itself (appended to), or a terminal.
TEST(RenderFiles, StandardOutputThatIsRefused)
{
    const RenderFolder folder;
    const QByteArray before = Checksum(folder.Path("music.s3m"));
    const int module = ::open(folder.Path("music.s3m"), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(module, 0);
    ChildOptions ontoModule;
    ontoModule.standardOutput = module;
    const ChildOutcome appended = RunIn(folder, {"--render", "-", "--module", "music.s3m"}, ontoModule);
    ::close(module);
    EXPECT_TRUE(appended.Exited(1));
    ExpectOneErrorLine(appended, {"standard output", "music file being rendered"});
    EXPECT_EQ(Checksum(folder.Path("music.s3m")), before);

    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    const int side = ::open(::ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(side, 0);
    ChildOptions onTerminal;
    onTerminal.standardOutput = side;
    const ChildOutcome shown = RunIn(folder, {"--render", "-", "--seconds", "1"}, onTerminal);
    ::close(side);
    ::close(terminal);
    EXPECT_TRUE(shown.Exited(1));
    ExpectOneErrorLine(shown, {"standard output", "terminal"});
}

// A name is its bytes: a module and an output whose names are not UTF-8 are read and written under
// those bytes, in a UTF-8 locale and in the C locale, and messages give the bytes back.
TEST(RenderFiles, NamesThatAreNotUtf8KeepTheirBytes)
{
    const QByteArray module = "good-\xE9.s3m";
    const QByteArray output = "out-\xE9\xFF.wav";
    for (const char* locale : {"LC_ALL=C.UTF-8", "LC_ALL=C"}) {
        SCOPED_TRACE(locale);
        const RenderFolder folder;
        // Another module than the built-in music, so that the rendering shows which one it read.
        ASSERT_TRUE(WriteRawFile(folder.Path(module), EmbeddedMusicAtAnotherSpeed()));
        ASSERT_TRUE(WriteRawFile(folder.Path("plain.s3m"), EmbeddedMusicAtAnotherSpeed()));
        ChildOptions options;
        options.environment = {locale};

        const ChildOutcome rendered =
            RunIn(folder, {"--render", output, "--module", module, "--seconds", "0.5"}, options);
        ASSERT_TRUE(rendered.Exited(0)) << rendered.err.constData();
        std::set<QByteArray> expected = {"music.s3m", "out.wav", "plain.s3m", module, output};
        EXPECT_EQ(folder.Entries(), expected);
        ASSERT_TRUE(
            RunIn(folder, {"--render", "plain.wav", "--module", "plain.s3m", "--seconds", "0.5"}, options)
                .Exited(0));
        EXPECT_EQ(ReadRawFile(folder.Path(output)), ReadRawFile(folder.Path("plain.wav")));

        const ChildOutcome again = RunIn(folder, {"--render", output, "--seconds", "0.5"}, options);
        EXPECT_TRUE(again.Exited(1));
        ExpectOneErrorLine(again, {'"' + output + '"', "exists already"});
        const ChildOutcome missing =
            RunIn(folder, {"--render", "new.wav", "--module", "gone-\xE9.s3m"}, options);
        EXPECT_TRUE(missing.Exited(1));
        ExpectOneErrorLine(missing, {"\"gone-\xE9.s3m\"", "there is no such file"});
    }
}

} // namespace
