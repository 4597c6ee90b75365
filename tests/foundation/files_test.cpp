/*
 * Exercises the file, path, directory and mapping functions against the real file system and
 * checks result codes, exact log lines and the state of the memory stack after each call. Files
 * live in a temporary directory that goes away with the fixture, and most reads push their bytes
 * onto a 64-byte stack, where running out of room is easy to provoke. Checks that need another
 * user, a private mount or a killed process run in a forked child, whose exit status carries the
 * verdict back; 77 there means the environment does not permit the check, and the test is skipped.
 */
#include "foundation/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "foundation_support.h"

namespace {

// Uses stdio instead of the functions under test, so it is an independent check of what is on
// disk. The marker text keeps an absent file apart from an empty one, which reads as "".
std::string readWhole(const std::string& path) {
    std::string contents;
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return "<missing>";
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), file)) > 0) contents.append(buffer, n);
    fclose(file);
    return contents;
}

// Mode "wb" truncates, so writing "" over an existing file empties it; the copy test depends on
// that.
void writeWhole(const std::string& path, const std::string& contents) {
    FILE* file = fopen(path.c_str(), "wb");
    fwrite(contents.data(), 1, contents.size(), file);
    fclose(file);
}

// The total includes "." and "..", as well as the descriptor opendir itself holds, so a single
// result means little. Comparing two calls works because both include the same extras.
int openDescriptorCount() {
    int count = 0;
    DIR* directory = opendir("/proc/self/fd");
    while (readdir(directory)) count++;
    closedir(directory);
    return count;
}

// GoogleTest builds a new fixture object for each test, so the stack starts empty at bytes every
// time. The alignment makes the first push land exactly on bytes, which several checks compare
// against.
struct Files : ::testing::Test {
    TempDir dir;
    alignas(16) uint8_t bytes[64];
    MemoryStack small = {bytes, bytes, sizeof(bytes), "small", true};
    void SetUp() override { setMessageCallback(messageToStderr); }
};

TEST_F(Files, WrittenBytesReadBackWhole) {
    std::string path = dir.file("data.bin");
    // The payload has a zero in the middle and is written with its terminator: 7 + 1 + 3 + 1 + 1 =
    // 13 bytes. Code that treated it as text would stop after 7.
    const char payload[] = "battery\0ram\xff";
    ASSERT_EQ(writeEntireFile(payload, sizeof(payload), path.c_str()), FileResult_OK);
    FileResult read = readEntireFile(path.c_str(), &small);
    ASSERT_EQ(read.code, FileResult_OK);
    // The contents are pushed onto the caller's stack, not copied elsewhere, so the first read
    // starts at the base and popping to read.data releases it.
    EXPECT_EQ(read.data, bytes);
    ASSERT_EQ(read.dataSize, (int64_t)sizeof(payload));
    EXPECT_EQ(memcmp(read.data, payload, sizeof(payload)), 0);
    popTo(&small, read.data);
    EXPECT_EQ(small.current, bytes);

    // Writing nothing leaves an empty file in place of the old one.
    ASSERT_EQ(writeEntireFile(nullptr, 0, path.c_str()), FileResult_OK);
    EXPECT_EQ(readWhole(path), "");
}

TEST_F(Files, EmptyFileReadsAsNothingAndLeavesTheStack) {
    std::string path = dir.file("empty");
    writeWhole(path, "");
    // Moves the position off the base, so a read that wrongly reset the stack to its start would
    // be noticed.
    pushSize(&small, 5, false);
    uint8_t* before = small.current;
    FileResult read = readEntireFile(path.c_str(), &small);
    EXPECT_EQ(read.code, FileResult_OK);
    // An empty file is a success with null data, so callers have to look at the code and not at
    // the pointer to detect failure.
    EXPECT_EQ(read.data, nullptr);
    EXPECT_EQ(read.dataSize, 0);
    EXPECT_EQ(small.current, before);
}

TEST_F(Files, MissingFileIsNotFoundAndLogged) {
    std::string path = dir.file("missing.gb");
    // Log lines go to standard output, so the capture must begin before the call. The comparison
    // is exact: a second line or a changed word fails the test.
    testing::internal::CaptureStdout();
    FileResult read = readEntireFile(path.c_str(), &small);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: Error opening file: " + path + "\n");
    EXPECT_EQ(read.code, FileResult_FileNotFound);
    EXPECT_EQ(read.data, nullptr);
    EXPECT_EQ(small.current, bytes);
}

// Reads that fail after the size is known, and sizes that must not be trusted,
// all leave the stack exactly as it was.
TEST_F(Files, FailedReadsLeaveTheStackAsItWas) {
    pushSize(&small, 3, false);
    uint8_t* before = small.current;

    std::string tooBig = dir.file("too_big");
    // 62 bytes would fit in the bare 64-byte buffer, but the earlier push of 3 leaves at most 61.
    // Since pushSize ends the program when room runs out, the read has to find this out before
    // pushing and return a code instead.
    writeWhole(tooBig, std::string(62, 'a'));  // 64 bytes less the 16 already used
    testing::internal::CaptureStdout();
    FileResult read = readEntireFile(tooBig.c_str(), &small);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: Error reading file " + tooBig + "\n");
    EXPECT_EQ(read.code, FileResult_OutOfMemory);
    EXPECT_EQ(read.data, nullptr);
    EXPECT_EQ(small.current, before);

    // A sparse file beyond 2 GiB costs no disk space.
    std::string huge = dir.file("huge");
    int descriptor = open(huge.c_str(), O_CREAT | O_WRONLY, 0644);
    // The cast comes before the shift so that it is done in off_t: 3 << 30 is 3221225472, more
    // than a 32-bit int can hold.
    ASSERT_EQ(ftruncate(descriptor, (off_t)3 << 30), 0);
    close(descriptor);
    read = readEntireFile(huge.c_str(), testFileMem());
    EXPECT_EQ(read.code, FileResult_OutOfMemory);
    // Comparing with the base works because earlier uses of this shared stack in the process left
    // nothing on it.
    EXPECT_EQ(testFileMem()->current, testFileMem()->base);

    testing::internal::CaptureStdout();
    // A directory exists, so this is not reported as a missing file: the log has the wording of a
    // failed read and the code is the general one.
    read = readEntireFile(dir.path.c_str(), &small);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: Error reading file " + dir.path + "\n");
    EXPECT_EQ(read.code, FileResult_Unknown);
    EXPECT_EQ(small.current, before);

    // sysfs files claim 4096 bytes but hold a few: the read itself fails after
    // the bytes were pushed.
    const char* shortRead = "/sys/devices/system/cpu/online";
    struct stat info;
    // Where sysfs is absent or reports another size, the case cannot be produced and is passed
    // over without failing the test.
    if (stat(shortRead, &info) == 0 && info.st_size == 4096) {
        MemoryStack* fileMem = testFileMem();
        // This stack is shared by the whole process, so the position is compared with a mark taken
        // just before the read.
        uint8_t* mark = fileMem->current;
        testing::internal::CaptureStdout();
        read = readEntireFile(shortRead, fileMem);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("ERROR: Error reading file ") + shortRead + "\n");
        EXPECT_EQ(read.code, FileResult_Unknown);
        EXPECT_EQ(read.data, nullptr);
        EXPECT_EQ(fileMem->current, mark);
    }
}

TEST_F(Files, FullDiskIsOutOfDiskSpace) {
    // /dev/full fails every write with ENOSPC; a small write only meets it at the flush.
    for (size_t size : {(size_t)100, (size_t)1 << 20}) {
        std::vector<uint8_t> data(size, 0x5A);
        testing::internal::CaptureStdout();
        EXPECT_EQ(writeEntireFile(data.data(), (int64_t)size, "/dev/full"), FileResult_OutOfDiskSpace) << size;
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "ERROR: Error writing " + std::to_string(size) + " bytes to file /dev/full\n");
    }
}

TEST_F(Files, FullFilesystemIsOutOfDiskSpace) {
    // A 64 KiB tmpfs in a mount namespace of its own vanishes with the child.
    std::string mountPoint = dir.path;
    // A failed expectation inside the child would not reach the parent's test result, so the child
    // answers with numbers: 1 and 2 name the write that went wrong.
    int status = runInChild([&] {
        if (unshare(CLONE_NEWNS) != 0) return 77;
        // Making the whole mount tree private has to come before mounting the tmpfs; with shared
        // propagation the new mount could also appear outside the child's namespace.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
        if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0) return 77;
        // 256 KiB is four times what the 64 KiB file system can hold, so the write has to run out
        // of space.
        std::vector<uint8_t> data(256 * 1024, 1);
        std::string path = mountPoint + "/state.kvst";
        if (writeEntireFile(data.data(), (int64_t)data.size(), path.c_str()) != FileResult_OutOfDiskSpace) return 1;
        // Writing to the same path again must replace the partial contents of the failed attempt;
        // the 1000 bytes need the space those took.
        if (writeEntireFile(data.data(), 1000, path.c_str()) != FileResult_OK) return 2;
        return 0;
    });
    if (status == 77) GTEST_SKIP() << "no permission to mount a tmpfs";
    EXPECT_EQ(status, 0);
}

// Root ignores file modes, so the checks run in a child that gave up root.
int asUnprivileged(int (*body)(const std::string&), const std::string& path) {
    return runInChild([&] {
        if (geteuid() == 0) {
            // The order matters: groups and group id are changed while the process is still root,
            // because after setuid it would no longer be permitted to change them. When the tests
            // already run as an ordinary user, none of this is needed.
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) return 77;
        }
        return body(path);
    });
}

TEST_F(Files, PermissionDeniedPaths) {
    // mkdtemp makes the directory for its owner alone. Mode 0755 lets the unprivileged child pass
    // through it, so that the refusals come from the entries below and not from the parent.
    chmod(dir.path.c_str(), 0755);
    std::string locked = dir.file("locked");
    writeWhole(locked, "secret");
    // The mode is removed after the contents are written, since an ordinary user could not open
    // the file for writing afterwards.
    chmod(locked.c_str(), 0);
    std::string readOnlyDir = dir.file("readonly");
    mkdir(readOnlyDir.c_str(), 0555);
    std::string closedDir = dir.file("closed");
    mkdir(closedDir.c_str(), 0);

    // asUnprivileged takes a plain function pointer, so the lambda cannot capture the fixture: the
    // directory arrives as an argument and the stack is built locally. The return values 1 to 8
    // tell which check failed.
    int status = asUnprivileged(
        [](const std::string& root) {
            alignas(16) uint8_t buffer[64];
            MemoryStack stack = {buffer, buffer, sizeof(buffer), "small", true};
            std::string lockedFile = root + "/locked";
            FileResult read = readEntireFile(lockedFile.c_str(), &stack);
            if (read.code != FileResult_PermissionDenied || stack.current != buffer) return 1;
            if (writeEntireFile("x", 1, lockedFile.c_str()) != FileResult_PermissionDenied) return 2;
            std::string inReadOnly = root + "/readonly/new.sav";
            if (writeEntireFile("x", 1, inReadOnly.c_str()) != FileResult_PermissionDenied) return 3;
            if (createDirectory((root + "/readonly/sub").c_str()) != FileResult_PermissionDenied) return 4;
            if (isWritable((root + "/readonly").c_str())) return 5;
            // A positive case for the same user, so an isWritable that always said no would not
            // pass.
            if (!isWritable("/tmp")) return 6;
            if (changeDirectory((root + "/closed").c_str()) != FileResult_PermissionDenied) return 7;
            // The null outputs are harmless only if the refused open returns before writing
            // through them; a crash here would show up as status -1.
            if (openMappedFile(lockedFile.c_str(), nullptr, nullptr) != nullptr) return 8;
            return 0;
        },
        dir.path);
    if (status == 77) GTEST_SKIP() << "cannot drop privileges";
    EXPECT_EQ(status, 0);
}

TEST_F(Files, CopyGoesThroughTheStackAndReleasesIt) {
    std::string source = dir.file("game.sav");
    std::string destination = dir.file("game_backup.sav");
    writeWhole(source, "cartridge ram");
    EXPECT_EQ(copyFileThroughStack(source.c_str(), destination.c_str(), &small), FileResult_OK);
    EXPECT_EQ(readWhole(destination), "cartridge ram");
    // The copy borrows the stack for the contents and must hand it back whole, with the 13 bytes
    // released.
    EXPECT_EQ(small.current, bytes);

    testing::internal::CaptureStdout();
    EXPECT_EQ(copyFileThroughStack(dir.file("none").c_str(), dir.file("out").c_str(), &small),
              FileResult_FileNotFound);
    testing::internal::GetCapturedStdout();
    // A source that cannot be read must stop the copy before the destination is created.
    EXPECT_EQ(readWhole(dir.file("out")), "<missing>");

    // The destination still holds the 13 bytes of the first copy, so an empty source has to
    // truncate it and not be skipped as nothing to do.
    writeWhole(source, "");
    EXPECT_EQ(copyFileThroughStack(source.c_str(), destination.c_str(), &small), FileResult_OK);
    EXPECT_EQ(readWhole(destination), "");
}

TEST(TimestampedName, HasEightDateAndSixTimeDigits) {
    char name[PATH_CAPACITY];
    // The clock may tick while the name is being made, so the time is taken on both sides and
    // either one is accepted.
    time_t before = time(nullptr);
    int32_t length = makeTimestampedFileName("saves/game", "sav", name);
    time_t after = time(nullptr);
    EXPECT_EQ(length, (int32_t)strlen(name));
    // saves/game_MMddyyyy_HHmmss.sav
    std::string text = name;
    const std::string prefix = "saves/game_";
    // 11 + 8 + 1 + 6 + 4 = 30 characters. This is an assertion that stops the test because the
    // fixed offsets below depend on the length.
    ASSERT_EQ(text.size(), prefix.size() + 8 + 1 + 6 + 4) << name;
    ASSERT_EQ(text.substr(0, prefix.size()), prefix);
    std::string date = text.substr(prefix.size(), 8);
    // Skips the 8 date digits and the underscore after them.
    std::string clock = text.substr(prefix.size() + 9, 6);
    EXPECT_EQ(text[prefix.size() + 8], '_');
    EXPECT_EQ(text.substr(text.size() - 4), ".sav");
    for (char c : date + clock) EXPECT_TRUE(c >= '0' && c <= '9') << name;
    bool matchesNow = false;
    for (time_t t : {before, after}) {
        struct tm local;
        localtime_r(&t, &local);
        char expectedDate[16], expectedClock[16];
        strftime(expectedDate, sizeof(expectedDate), "%m%d%Y", &local);
        strftime(expectedClock, sizeof(expectedClock), "%H%M%S", &local);
        // Date and clock must match the same instant; taking one from each could accept a wrong
        // name around midnight.
        matchesNow |= date == expectedDate && clock == expectedClock;
    }
    EXPECT_TRUE(matchesNow) << name;

    // With a base this long the name is cut to the buffer. The returned length is what was stored,
    // not what would have been needed.
    std::string longBase(1100, 'b');
    length = makeTimestampedFileName(longBase.c_str(), "sav", name);
    EXPECT_EQ(length, PATH_CAPACITY - 1);
    EXPECT_EQ((int32_t)strlen(name), length);
}

// The old value is copied into a string because setenv may invalidate the pointer getenv returned.
// Restoring in TearDown also covers tests that stop early at a failed assertion.
struct HomePath : ::testing::Test {
    std::string savedHome;
    void SetUp() override { savedHome = getenv("HOME") ? getenv("HOME") : ""; }
    void TearDown() override { setenv("HOME", savedHome.c_str(), 1); }
};

TEST_F(HomePath, JoinsHomeAndName) {
    setenv("HOME", "/home/player", 1);
    char path[PATH_CAPACITY];
    ASSERT_TRUE(makeHomePath("kaveo_home_path.txt", path));
    EXPECT_STREQ(path, "/home/player/kaveo_home_path.txt");
    // The separator is added even for an empty name, which gives the home directory with a
    // trailing slash.
    ASSERT_TRUE(makeHomePath("", path));
    EXPECT_STREQ(path, "/home/player/");
}

TEST_F(HomePath, JoinedLengthOf1039FitsAnd1040IsRefused) {
    std::string home = "/" + std::string(1000, 'h');
    setenv("HOME", home.c_str(), 1);
    char path[PATH_CAPACITY];
    // The home directory has 1001 characters and the separator is 1, so the name gets 37 to reach
    // 1039. One more "n" makes 1040, which is refused with a log line and not shortened.
    std::string name(1039 - 1 - home.size(), 'n');
    ASSERT_TRUE(makeHomePath(name.c_str(), path));
    EXPECT_EQ(strlen(path), 1039u);
    name += "n";
    testing::internal::CaptureStdout();
    EXPECT_FALSE(makeHomePath(name.c_str(), path));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: HOME directory path is too long\n");
}

TEST_F(HomePath, FallsBackToThePasswordDatabaseThenFails) {
    unsetenv("HOME");
    char path[PATH_CAPACITY];
    struct passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(makeHomePath("x", path));
    // The expected directory comes from the same database entry, so the test holds for whichever
    // user runs it.
    EXPECT_EQ(std::string(path), std::string(entry->pw_dir) + "/x");

    // A user the password database does not know, with no HOME either.
    testing::internal::CaptureStdout();
    int status = runInChild([] {
        if (setuid(54321) != 0) return 77;
        char childPath[PATH_CAPACITY];
        bool found = makeHomePath("x", childPath);
        // runInChild leaves through _exit, which does not flush stdio buffers; without this the
        // log line would be lost.
        fflush(stdout);
        return found ? 1 : 0;
    });
    // Ends the capture before the possible skip, so that it does not stay active for later tests.
    std::string log = testing::internal::GetCapturedStdout();
    if (status == 77) GTEST_SKIP() << "cannot switch to an unknown user";
    EXPECT_EQ(status, 0);
    EXPECT_EQ(log, "ERROR: Failed to find HOMEDRIVE env var\n");
}

TEST_F(Files, DirectoriesAreCreatedTestedAndEntered) {
    std::string sub = dir.file("saves");
    EXPECT_EQ(createDirectory(sub.c_str()), FileResult_OK);
    EXPECT_EQ(createDirectory(sub.c_str()), FileResult_AlreadyExists);
    // Missing parents are not created along the way, and the failure has no code of its own.
    EXPECT_EQ(createDirectory(dir.file("no/parent").c_str()), FileResult_Unknown);
    EXPECT_TRUE(isWritable(sub.c_str()));
    EXPECT_FALSE(isWritable(dir.file("absent").c_str()));

    // The working directory belongs to the whole process, so it is saved and restored before the
    // temporary directory is deleted.
    char original[PATH_CAPACITY];
    ASSERT_TRUE(getCurrentDirectory(original));
    ASSERT_EQ(changeDirectory(sub.c_str()), FileResult_OK);
    char now[PATH_CAPACITY];
    ASSERT_TRUE(getCurrentDirectory(now));
    char resolved[PATH_MAX];
    // The system reports the current directory with symbolic links resolved, so the expected path
    // is resolved too, in case the temporary directory is reached through one.
    EXPECT_STREQ(now, realpath(sub.c_str(), resolved));
    ASSERT_EQ(changeDirectory(original), FileResult_OK);

    std::string absent = dir.file("absent");
    testing::internal::CaptureStdout();
    EXPECT_EQ(changeDirectory(absent.c_str()), FileResult_Unknown);
    // The number in the message is errno; 2 is ENOENT.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR: Could not change directory to " + absent + ". Error Code: 2\n");
}

TEST_F(Files, MappedWritesReachTheFileAndSurviveAKilledWriter) {
    std::string path = dir.file("game.sav");
    // The file needs its size beforehand, because an empty file is not mapped.
    writeWhole(path, std::string(32, '\0'));
    uint8_t* view = nullptr;
    int64_t size = 0;
    MappedFile* mapped = openMappedFile(path.c_str(), &view, &size);
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(size, 32);
    EXPECT_EQ(mapped->view, view);
    memcpy(view, "written through the view", 24);
    // Read back while the view is still open: the mapping is shared, so its writes show without
    // closing or flushing. The 24 bytes are the text without its terminator.
    EXPECT_EQ(readWhole(path).substr(0, 24), "written through the view");
    closeMappedFile(mapped);

    // The child dies without unmapping, closing or flushing anything.
    std::string childPath = dir.file("child.sav");
    // With 4096-byte pages this is two pages. The child writes at offsets 0 and 8000, one in each,
    // so both have to reach the file.
    writeWhole(childPath, std::string(8192, '\0'));
    int status = runInChild([&] {
        uint8_t* childView = nullptr;
        int64_t childSize = 0;
        if (!openMappedFile(childPath.c_str(), &childView, &childSize)) return 1;
        memcpy(childView + 8000, "last", 4);
        childView[0] = 0xAB;
        // SIGKILL cannot be caught, so no handler or destructor gets to run. The child has no exit
        // status then, and runInChild returns -1.
        raise(SIGKILL);
        return 2;
    });
    EXPECT_EQ(status, -1);
    std::string contents = readWhole(childPath);
    ASSERT_EQ(contents.size(), 8192u);
    EXPECT_EQ((uint8_t)contents[0], 0xAB);
    EXPECT_EQ(contents.substr(8000, 4), "last");
    // Closing null must be accepted, so callers can close the result of a failed open.
    closeMappedFile(nullptr);
}

TEST_F(Files, EmptyFileIsNotMappedAndNoDescriptorStaysOpen) {
    int before = openDescriptorCount();
    std::string created = dir.file("new.sav");
    uint8_t* view = (uint8_t*)&view;
    // An impossible size, so that a failing call that wrote to the output would be seen at the
    // end.
    int64_t size = -5;
    // Opening a missing path creates the file but still answers null, as there are no bytes to
    // map. The next call takes the same path with the file already there.
    EXPECT_EQ(openMappedFile(created.c_str(), &view, &size), nullptr);
    EXPECT_EQ(readWhole(created), "");  // created empty, as the caller then sizes it
    EXPECT_EQ(openMappedFile(created.c_str(), &view, &size), nullptr);
    EXPECT_EQ(openMappedFile(dir.path.c_str(), &view, &size), nullptr);
    EXPECT_EQ(openMappedFile(dir.file("no/such/dir").c_str(), &view, &size), nullptr);
    // The four refusals stop at different points: two on an empty file, one on a directory and one
    // on a missing parent. An unchanged count shows that whatever they opened was closed again.
    EXPECT_EQ(openDescriptorCount(), before);
    EXPECT_EQ(size, -5);
}

}  // namespace
