// Names and files of the host machine, on a scratch directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/dos_codes.h"
#include "platform/dos_names.h"
#include "platform/failure_cause.h"
#include "platform/host_machine.h"

namespace kaz::platform {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty directory of its own and makes it the current one, so the relative
// names passed to the machine resolve there. The process id and the test name in the path keep
// parallel runs apart.
class HostFiles : public testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("kaz_platform_" + std::to_string(::getpid()) + "_" +
                                             testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an aborted run may have left under the same name.
        fs::remove_all(root_);
        fs::create_directories(root_ / "Clips");
        previous_ = fs::current_path();
        fs::current_path(root_);
    }
    void TearDown() override {
        // Leaves the scratch directory before deleting it, so the process is not left with a
        // current directory that no longer exists.
        fs::current_path(previous_);
        fs::remove_all(root_);
    }
    // The temporary stream closes at the end of the statement, so the bytes are in the file when
    // the machine looks at it.
    static void put(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string get(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Reads at most 64 bytes through the machine and closes the handle again, so repeated calls do
    // not use up handles. The marker text tells a refused open from an empty file, which gives an
    // empty string.
    std::string read_all(HostMachine& machine, const char* name) {
        const DosResult opened = machine.open_file(name);
        if (!opened.ok) return "<not opened>";
        std::string bytes(64, '\0');
        const DosResult got = machine.read_file(opened.value, bytes.data(), 64);
        machine.close_file(opened.value);
        bytes.resize(got.ok ? got.value : 0);
        return bytes;
    }

    fs::path root_;
    fs::path previous_;
};

TEST_F(HostFiles, NamesResolveWithoutRegardToCaseAndWithBackslashes) {
    put(root_ / "CLIP.KAZ", "upper");
    put(root_ / "Clips" / "Intro.Kaz", "intro");
    HostMachine machine;
    struct Case {
        const char* name;
        const char* bytes;
    };
    // Covers case differences in the file name and in the directory, both kinds of separator, and
    // a leading ".\".
    const Case cases[] = {
        {"clip.kaz", "upper"},        {"CLIP.KAZ", "upper"},          {"Clip.Kaz", "upper"},
        {"clips\\intro.kaz", "intro"}, {"CLIPS/INTRO.KAZ", "intro"},   {".\\Clips\\INTRO.kaz", "intro"},
        {"missing.kaz", "<not opened>"}, {"clips", "<not opened>"},  // a directory is not a file
        {"", "<not opened>"},
    };
    for (const Case& c : cases) EXPECT_EQ(read_all(machine, c.name), c.bytes) << c.name;
}

TEST_F(HostFiles, ExactNameWinsOverOtherCaseVariants) {
    put(root_ / "clip.kaz", "lower");
    put(root_ / "CLIP.KAZ", "upper");
    HostMachine machine;
    EXPECT_EQ(read_all(machine, "clip.kaz"), "lower");
    EXPECT_EQ(read_all(machine, "CLIP.KAZ"), "upper");
    // No exact match exists for this spelling. Capitals sort before small letters, so "CLIP.KAZ"
    // comes ahead of "clip.kaz".
    EXPECT_EQ(read_all(machine, "Clip.kaz"), "upper") << "first variant in sorted order";
}

TEST_F(HostFiles, CreateKeepsTheGivenNameAndEmptiesAnExistingFile) {
    // Longer than the two bytes written later, so any remainder of the old contents would show.
    put(root_ / "OLD.KAZ", "old contents, longer than the new");
    HostMachine machine;

    const DosResult fresh = machine.create_file("Clips\\New.kaz");
    ASSERT_TRUE(fresh.ok);
    EXPECT_EQ(machine.write_file(fresh.value, "abc", 3).value, 3);
    machine.close_file(fresh.value);
    EXPECT_EQ(get(root_ / "Clips" / "New.kaz"), "abc") << "created under the name given, in the matching directory";

    const DosResult again = machine.create_file("old.kaz");
    ASSERT_TRUE(again.ok);
    EXPECT_EQ(machine.write_file(again.value, "xy", 2).value, 2);
    machine.close_file(again.value);
    EXPECT_EQ(get(root_ / "OLD.KAZ"), "xy") << "the existing file is emptied, not a second one made";
    int variants = 0;
    // Compares by key, so a second file named "old.kaz" beside "OLD.KAZ" would be counted too.
    for (const auto& entry : fs::directory_iterator(root_)) variants += dos_key(entry.path().filename().string()) == "OLD.KAZ";
    EXPECT_EQ(variants, 1);

    EXPECT_FALSE(machine.create_file("nodir\\x.kaz").ok) << "a missing directory is not created";
}

TEST_F(HostFiles, ReadsCountToTheEndSeekAndHandleErrors) {
    put(root_ / "DATA.BIN", "0123456789");
    HostMachine machine;
    const DosResult opened = machine.open_file("data.bin");
    ASSERT_TRUE(opened.ok);
    EXPECT_GE(opened.value, 5) << "handles 0 to 4 are the standard devices";
    char buffer[16] = {};
    EXPECT_EQ(machine.read_file(opened.value, buffer, 4).value, 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    // Seeks count from the start of the file: from 8 of 10 bytes, two are left for the next read.
    EXPECT_TRUE(machine.seek_file(opened.value, 8).ok);
    const DosResult tail = machine.read_file(opened.value, buffer, 16);
    EXPECT_TRUE(tail.ok);
    EXPECT_EQ(tail.value, 2) << "fewer than asked at the end";
    EXPECT_EQ(machine.read_file(opened.value, buffer, 16).value, 0) << "0 when nothing is left";
    EXPECT_FALSE(machine.write_file(opened.value, "z", 1).ok) << "opened for reading only";
    machine.close_file(opened.value);
    EXPECT_FALSE(machine.read_file(opened.value, buffer, 1).ok) << "a closed handle";
    EXPECT_FALSE(machine.seek_file(99, 0).ok);
}

TEST_F(HostFiles, ReadsStayTrueToWritesOnTheSameAndOtherHandles) {
    HostMachine machine;
    const DosResult out = machine.create_file("OUT.BIN");
    ASSERT_TRUE(out.ok);
    ASSERT_EQ(machine.write_file(out.value, "0123456789", 10).value, 10);
    const DosResult in = machine.open_file("out.bin");
    ASSERT_TRUE(in.ok);
    char bytes[16] = {};
    ASSERT_EQ(machine.read_file(in.value, bytes, 4).value, 4);  // the reader now holds the file
    EXPECT_EQ(std::string(bytes, 4), "0123");

    // Reads and writes on one handle share a position: seeking to 2 and writing two bytes leaves
    // it at 4, where the next read finds "456".
    ASSERT_TRUE(machine.seek_file(out.value, 2).ok);
    ASSERT_EQ(machine.write_file(out.value, "ab", 2).value, 2);
    ASSERT_EQ(machine.read_file(out.value, bytes, 3).value, 3) << "a read goes on after the write";
    EXPECT_EQ(std::string(bytes, 3), "456");
    // This handle stopped at 4 after its first read, and the other handle's seek and write have
    // not moved it.
    ASSERT_EQ(machine.read_file(in.value, bytes, 6).value, 6) << "the other handle goes on from its own position";
    EXPECT_EQ(std::string(bytes, 6), "456789");
    ASSERT_TRUE(machine.seek_file(in.value, 0).ok);
    ASSERT_EQ(machine.read_file(in.value, bytes, 16).value, 10);
    EXPECT_EQ(std::string(bytes, 10), "01ab456789") << "and sees the write";

    ASSERT_TRUE(machine.seek_file(out.value, 5).ok);
    // Writing zero bytes cuts the file at the current position. That leaves "01ab4", so a read
    // from 3 on the other handle gets only "b4", although that handle had already read the longer
    // file.
    ASSERT_EQ(machine.write_file(out.value, "", 0).value, 0);  // cut at 5
    ASSERT_TRUE(machine.seek_file(in.value, 3).ok);
    EXPECT_EQ(machine.read_file(in.value, bytes, 16).value, 2) << "a cut file ends where it was cut";
    machine.close_file(in.value);
    machine.close_file(out.value);
    EXPECT_EQ(get(root_ / "OUT.BIN"), "01ab4");
}

TEST_F(HostFiles, ADirectoryIsScannedOncePerChangeNotOnEveryOpen) {
    for (int i = 0; i < 20; ++i) put(root_ / ("FRAME" + std::to_string(i) + ".BMP"), "frame " + std::to_string(i));
    // A directory changed moments ago is scanned each time (its clock may not
    // have moved yet); this one has stood for an hour.
    const auto an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // Set after the files are made, since creating them would move the directory's time forward
    // again.
    fs::last_write_time(root_, an_hour_ago);
    HostMachine machine;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 20; ++i) {
            const std::string name = "frame" + std::to_string(i) + ".bmp";
            EXPECT_EQ(read_all(machine, name.c_str()), "frame " + std::to_string(i)) << name;
        }
    }
    // No name is spelled as on disk, so each of the 20 × 3 opens needs the directory listing, and
    // one listing has to serve them all.
    EXPECT_EQ(machine.names().scans(), 1u) << "sixty opens of names in another case, one scan";

    // Changed behind the program's back: a new name and a name in another case.
    put(root_ / "Late.bmp", "late");
    fs::remove(root_ / "FRAME3.BMP");
    // Removing and adding entries moves the directory's time away from the hour-old one, which
    // tells the machine that its listing is out of date.
    put(root_ / "frame3.BMP", "replaced");
    EXPECT_EQ(read_all(machine, "LATE.BMP"), "late");
    EXPECT_EQ(read_all(machine, "FRAME3.bmp"), "replaced");

    // Created by the program itself: found at once under any case.
    const DosResult created = machine.create_file("NEW.KAZ");
    ASSERT_TRUE(created.ok);
    ASSERT_EQ(machine.write_file(created.value, "new", 3).value, 3);
    machine.close_file(created.value);
    EXPECT_EQ(read_all(machine, "new.kaz"), "new");
    EXPECT_EQ(read_all(machine, "missing.bmp"), "<not opened>");
}

TEST_F(HostFiles, HandlesRunOutAfterFifteenOpenFiles) {
    put(root_ / "A.BIN", "a");
    HostMachine machine;
    // The bound of 100 in the loop ends it even if no limit on handles were applied.
    int opened = 0;
    while (machine.open_file("a.bin").ok && opened < 100) ++opened;
    // Handles 0 to 4 are taken by the standard devices, so fifteen files fill 5 to 19.
    EXPECT_EQ(opened, 15);
    // 5 is the first handle given to a file, so it belongs to one of the fifteen opened above.
    machine.close_file(5);
    EXPECT_TRUE(machine.open_file("a.bin").ok) << "a closed handle is given out again";
}

TEST_F(HostFiles, WritesCountWhatTheDiskTookAndZeroBytesSetTheLength) {
    HostMachine machine;
    const DosResult out = machine.create_file("OUT.KAZ");
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(machine.write_file(out.value, "0123456789", 10).value, 10);
    // Puts the position at 4, so the write of zero bytes cuts the ten bytes down to "0123".
    ASSERT_TRUE(machine.seek_file(out.value, 4).ok);
    const DosResult truncate = machine.write_file(out.value, "", 0);
    EXPECT_TRUE(truncate.ok);
    EXPECT_EQ(truncate.value, 0);
    machine.close_file(out.value);
    EXPECT_EQ(get(root_ / "OUT.KAZ"), "0123");

    // The skip leaves the test here; the checks above have already run.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to stand for a full disk";
    // Creating accepts a device by name, whereas opening one for reading is refused, as
    // OnlyRegularFilesAreOpened shows. Writes to this device fail as they would on a disk with no
    // space left.
    const DosResult full = machine.create_file("/dev/full");
    ASSERT_TRUE(full.ok);
    const DosResult written = machine.write_file(full.value, "abc", 3);
    EXPECT_TRUE(written.ok) << "a full disk is a short count, not a failure";
    EXPECT_EQ(written.value, 0);
    machine.close_file(full.value);
}

TEST_F(HostFiles, CreateRefusesAFileTheProgramHoldsOpen) {
    put(root_ / "PIC.BMP", "the input");
    // A symbolic link and a hard link give the same file two further names. Comparing names would
    // not reveal that the input is open; the machine has to recognise the file itself.
    fs::create_symlink("PIC.BMP", root_ / "LINK.KAZ");
    fs::create_hard_link(root_ / "PIC.BMP", root_ / "HARD.KAZ");
    HostMachine machine;
    const DosResult in = machine.open_file("pic.bmp");
    ASSERT_TRUE(in.ok);
    for (const char* name : {"PIC.BMP", "LINK.KAZ", "hard.kaz"}) {
        const DosResult created = machine.create_file(name);
        EXPECT_FALSE(created.ok) << name;
        // On failure the value holds the DOS error code instead of a handle or a count.
        EXPECT_EQ(created.value, dos_sharing_violation) << name;
    }
    // The refusal has to come before the file is emptied, or the input would be lost by now.
    EXPECT_EQ(get(root_ / "PIC.BMP"), "the input");
    machine.close_file(in.value);
    // Goes through the symbolic link, so it is PIC.BMP that gets emptied, and only after its
    // handle was closed.
    const DosResult created = machine.create_file("LINK.KAZ");
    EXPECT_TRUE(created.ok) << "once closed, the file may be emptied";
    machine.close_file(created.value);
}

TEST_F(HostFiles, FailuresCarryTheSystemsWords) {
    HostMachine machine;
    const DosResult missing = machine.open_file("missing.kaz");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.value, dos_file_not_found);
    EXPECT_EQ(failure_cause(missing), "No such file or directory");
    fs::create_directories(root_ / "locked");
    // Without write permission on the directory, no new file can be made in it.
    fs::permissions(root_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    const DosResult denied = machine.create_file("locked\\x.kaz");
    // Restored before the checks, so that TearDown can remove the directory whatever they find.
    fs::permissions(root_ / "locked", fs::perms::owner_all);
    if (::geteuid() != 0) {  // root writes anywhere
        EXPECT_FALSE(denied.ok);
        EXPECT_EQ(failure_cause(denied), "Permission denied");
    } else if (denied.ok) {
        machine.close_file(denied.value);
    }
}

// A FIFO with no writer, a device and a directory are refused at once with
// access denied and their kind as the cause.  A FIFO open that blocks is set
// free by opening the writer's end, so a failure here never hangs the run.
TEST_F(HostFiles, OnlyRegularFilesAreOpened) {
    ASSERT_EQ(::mkfifo((root_ / "PIPE.KAZ").c_str(), 0600), 0);
    struct Case {
        const char* name;
        const char* cause;
    };
    const Case cases[] = {
        {"pipe.kaz", "is a named pipe (FIFO), not a regular file"},
        {"/dev/null", "is a device, not a regular file"},
        {"clips", "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The open runs on a thread of its own, so the test can time out on it. The machine lives
        // inside the lambda and is not shared with the test's thread.
        auto opened = std::async(std::launch::async, [&] {
            HostMachine machine;
            const DosResult r = machine.open_file(c.name);
            return std::make_pair(r, r.ok ? std::string() : failure_cause(r));
        });
        if (opened.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the open did not return";
            // Opening the writer's end lets a blocked open for reading return. Without it the
            // get() below would wait forever, and so would the destructor of the future.
            const int writer = ::open((root_ / "PIPE.KAZ").c_str(), O_WRONLY);
            if (writer >= 0) ::close(writer);
        }
        // Waits for the thread to finish, so after a timeout the result of the released open is
        // still checked.
        const auto [result, cause] = opened.get();
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.value, dos_access_denied);
        EXPECT_EQ(cause, c.cause);
    }
}

// Keys are in capitals with forward slashes, so two spellings of one DOS name compare equal as
// plain strings.
TEST(DosNames, KeyIgnoresCaseAndSeparatorKind) {
    EXPECT_EQ(dos_key("clips\\Intro.kaz"), "CLIPS/INTRO.KAZ");
    EXPECT_EQ(dos_key("a/b"), dos_key("A\\B"));
}

}  // namespace
}  // namespace kaz::platform
