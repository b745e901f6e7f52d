// Whole-file loading: bare names, the second chance in the current directory,
// short files, offsets, the quiet variants and the fatal ends 2, 5 and 7.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "fifo.h"
#include "runtime/fileload.h"
#include "runtime/pool.h"
#include "runtime_test_support.h"

namespace {

using runtimetest::kMark;

// Each test gets a scratch directory holding the files the cases name, and Verbose is 0.
// VERYLONGFILE exists so that a loader cutting a long bare name to 12 characters would open it,
// and the cases would then see its size or content instead of a not-found error. FOLDER is a
// directory.
class FileLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        runtimetest::InitPlatformOnce();
        runtimetest::ResetFramework();
        Verbose = 0;
        dir.Write("ARIAL.DAT", "0123456789");
        dir.Write("DATA/FONT.TAB", "abcdef");
        dir.Write("EMPTY.BIN", "");
        dir.Write("VERYLONGFILENAME.DAT", "long");
        // What a long bare name cut to 12 characters would open instead.
        dir.Write("VERYLONGFILE", "wrong file");
        std::filesystem::create_directory(dir.path() / "FOLDER");
    }
    void TearDown() override { runtimetest::ResetFramework(); }

    runtimetest::ScratchDirectory dir;
};

// Copies exactly `size` bytes, embedded zeros included, so a whole block can be compared as a
// string.
std::string Bytes(const void* block, size_t size) { return std::string(static_cast<const char*>(block), size); }

// BareFileName copies what follows the last '\\' or '/', so a name ending in a separator gives "".
// It returns false when that part is longer than 12 characters and then keeps only the first 12:
// "ABCDEFGHI.DAT" has 13 and becomes "ABCDEFGHI.DA".
TEST(BareFileNameTest, TakesTheTextAfterTheLastSeparatorAndNeverMoreThan12Characters) {
    struct Case {
        const char* name;
        const char* bare;
        bool fits;
    };
    const Case cases[] = {
        {"ARIAL.DAT", "ARIAL.DAT", true},
        {"DATA\\ARIAL.DAT", "ARIAL.DAT", true},
        {"C:\\GAMES\\DEMO\\LOGO1.PCX", "LOGO1.PCX", true},
        {"DATA/FONT.TAB", "FONT.TAB", true},
        {"C:\\X/Y\\Z.PCX", "Z.PCX", true},
        {"DATA\\", "", true},
        {"", "", true},
        {"ABCDEFGH.DAT", "ABCDEFGH.DAT", true},
        {"ABCDEFGHI.DAT", "ABCDEFGHI.DA", false},
        {"DATA\\VERYLONGFILENAME.DAT", "VERYLONGFILE", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The destination holds 13 bytes; the canary behind it must survive.
        char buffer[24];
        // The '#' fill shows how far the function wrote. Bytes 13 onward must still be '#', which
        // proves no more than 12 characters plus the terminator were stored.
        std::memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(BareFileName(buffer, c.name), c.fits);
        EXPECT_STREQ(buffer, c.bare);
        for (size_t i = 13; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], '#') << i;
    }
}

// FileSize leaves the caller's string alone when the name opens as given, as "DATA\\FONT.TAB"
// does. When it does not open, FileSize falls back to the bare name and rewrites the string to it:
// "DATA\\ARIAL.DAT" becomes "ARIAL.DAT". A directory opens but reports 0. Nothing is printed on
// success.
TEST_F(FileLoadTest, SizeOfAFileFoundDirectlyOrByItsBareName) {
    struct Case {
        const char* name;
        uint32_t size;
        const char* nameAfter;  // the caller's string afterwards
    };
    const Case cases[] = {
        {"ARIAL.DAT", 10, "ARIAL.DAT"},
        {"DATA\\FONT.TAB", 6, "DATA\\FONT.TAB"},  // a DOS path to a directory that exists
        {"DATA/FONT.TAB", 6, "DATA/FONT.TAB"},
        {"DATA\\ARIAL.DAT", 10, "ARIAL.DAT"},     // missing there: the bare name in the current directory
        {"C:\\FONTS\\ARIAL.DAT", 10, "ARIAL.DAT"},
        {"EMPTY.BIN", 0, "EMPTY.BIN"},
        // A directory opens, but it has no length a caller could allocate.
        {"FOLDER", 0, "FOLDER"},
        {"VERYLONGFILENAME.DAT", 4, "VERYLONGFILENAME.DAT"},  // opens directly: no bare name needed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A writable 64-byte copy, because FileSize may overwrite the name it is given.
        char name[64];
        std::strcpy(name, c.name);
        uint32_t size = 0;
        std::string output = runtimetest::CaptureStdout([&] { size = FileSize(name); });
        EXPECT_EQ(size, c.size);
        EXPECT_STREQ(name, c.nameAfter);
        EXPECT_EQ(output, "");
    }
}

// LoadFile announces and allocates `size` bytes, then reads from `offset`. Whatever the file
// cannot supply stays zero. Offset 8 with size 5 in the 10-byte file gives "89" and three zeros,
// and offset 100 gives only zeros. The Loading line names the file actually opened.
TEST_F(FileLoadTest, LoadsFromTheNameOrItsBareNameAndSaysWhichItLoaded) {
    struct Case {
        const char* name;
        uint32_t size, offset;
        std::string content;  // the whole block
        std::string output;
    };
    // A one-byte NUL string. Because it is a std::string, "..." + z appends a real zero byte
    // instead of ending the literal.
    const std::string z(1, '\0');
    const Case cases[] = {
        {"ARIAL.DAT", 10, 0, "0123456789",
         kMark + " Allocating 10 bytes .... \n" + kMark + " Loading ARIAL.DAT ...\n"},
        {"DATA\\FONT.TAB", 6, 0, "abcdef",
         kMark + " Allocating 6 bytes .... \n" + kMark + " Loading DATA\\FONT.TAB ...\n"},
        {"DATA\\ARIAL.DAT", 10, 0, "0123456789",
         kMark + " Allocating 10 bytes .... \n" + kMark + " Loading ARIAL.DAT ...\n"},
        {"ARIAL.DAT", 4, 3, "3456", kMark + " Allocating 4 bytes .... \n" + kMark + " Loading ARIAL.DAT ...\n"},
        {"ARIAL.DAT", 1, 9, "9", kMark + " Allocating 1 bytes .... \n" + kMark + " Loading ARIAL.DAT ...\n"},
        // Past the end of the file: what exists arrives, the tail stays zero.
        {"ARIAL.DAT", 14, 0, "0123456789" + z + z + z + z,
         kMark + " Allocating 14 bytes .... \n" + kMark + " Loading ARIAL.DAT ...\n"},
        {"ARIAL.DAT", 5, 8, "89" + z + z + z,
         kMark + " Allocating 5 bytes .... \n" + kMark + " Loading ARIAL.DAT ...\n"},
        {"ARIAL.DAT", 3, 100, z + z + z,
         kMark + " Allocating 3 bytes .... \n" + kMark + " Loading ARIAL.DAT ...\n"},
        {"EMPTY.BIN", 8, 0, std::string(8, '\0'),
         kMark + " Allocating 8 bytes .... \n" + kMark + " Loading EMPTY.BIN ...\n"},
        {"ARIAL.DAT", 0, 0, "", kMark + " Allocating 0 bytes .... \n" + kMark + " Loading ARIAL.DAT ...\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " size " + std::to_string(c.size) + " offset " + std::to_string(c.offset));
        char name[64];
        std::strcpy(name, c.name);
        void* block = nullptr;
        std::string output = runtimetest::CaptureStdout([&] { block = LoadFile(name, c.size, c.offset); });
        ASSERT_NE(block, nullptr);
        // Blocks from LoadFile come from the paragraph allocation, so they are aligned to 256
        // bytes.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 256, 0u);
        EXPECT_EQ(Bytes(block, c.size), c.content);
        EXPECT_EQ(output, c.output);
        // The name is read only: after a fallback the caller's string still holds the full path.
        EXPECT_STREQ(name, c.name);  // LoadFile keeps its bare name to itself
    }
}

// FileSize rewrites the string to "ARIAL.DAT", so LoadFile then opens that name directly. The
// output holds only LoadFile's two lines, because FileSize prints nothing when it succeeds.
TEST_F(FileLoadTest, TheShowsWayFontsAreLoadedSizeThenLoadOnTheSameString) {
    char name[] = "DATA\\ARIAL.DAT";
    std::string output = runtimetest::CaptureStdout([&] {
        uint32_t size = FileSize(name);
        void* block = LoadFile(name, size, 0);
        EXPECT_EQ(Bytes(block, size), "0123456789");
    });
    EXPECT_STREQ(name, "ARIAL.DAT");
    EXPECT_EQ(output, kMark + " Allocating 10 bytes .... \n" + kMark + " Loading ARIAL.DAT ...\n");
}

// The segment variant aligns to 65536 bytes. Its " (segment align!)" comes after the allocating
// line's newline and has none of its own, so the Loading mark follows it on the same line.
TEST_F(FileLoadTest, SegmentLoadingUsesA64KAlignedBlock) {
    void* block = nullptr;
    std::string output = runtimetest::CaptureStdout([&] { block = LoadFileSegment("DATA\\ARIAL.DAT", 10, 0); });
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 65536, 0u);
    EXPECT_EQ(Bytes(block, 10), "0123456789");
    EXPECT_EQ(output,
              kMark + " Allocating 10 bytes .... \n (segment align!)" + kMark + " Loading ARIAL.DAT ...\n");
}

// Twelve bytes from offset 2 of the 10-byte file are "23456789" followed by four zeros. A missing
// name, a bare name that is too long, a folder and a FIFO each give null and print nothing. The
// FIFO is never opened, because opening it would block until a writer came.
TEST_F(FileLoadTest, QuietVariantsLoadSilentlyAndReturnNullOnEveryFailure) {
    struct Case {
        void* (*load)(const char*, uint32_t, uint32_t);
        uintptr_t alignment;
    };
    testfifo::Fifo fifo("PIPE.DAT");
    ASSERT_TRUE(fifo.Made());
    for (const Case& c : {Case{LoadFileQuiet, 256}, Case{LoadFileSegmentQuiet, 65536}}) {
        std::string output = runtimetest::CaptureStdout([&] {
            void* block = c.load("DATA\\ARIAL.DAT", 12, 2);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % c.alignment, 0u);
            EXPECT_EQ(Bytes(block, 12), std::string("23456789") + std::string(4, '\0'));
            EXPECT_EQ(c.load("MISSING.DAT", 4, 0), nullptr);
            EXPECT_EQ(c.load("DATA\\VERYLONGFILENAME.DAT", 4, 0), nullptr);
            EXPECT_EQ(c.load("FOLDER", 4, 0), nullptr);
            EXPECT_EQ(c.load("PIPE.DAT", 4, 0), nullptr);
        });
        EXPECT_EQ(output, "");
    }
    EXPECT_FALSE(fifo.Opened());
    // No slot left: null as well, without a message.
    std::string output = runtimetest::CaptureStdout([] {
        // Every pool slot is used up with 1-byte quiet blocks. The loads then fail at allocation,
        // before any file is touched, and still stay silent.
        while (PoolAllocQuiet(1) != nullptr) {
        }
        EXPECT_EQ(LoadFileQuiet("ARIAL.DAT", 4, 0), nullptr);
        EXPECT_EQ(LoadFileSegmentQuiet("ARIAL.DAT", 4, 0), nullptr);
    });
    EXPECT_EQ(output, "");
}

// FileExists tries only the name as given, with no bare-name fallback. "DATA\\ARIAL.DAT" is false
// even though ARIAL.DAT is present. A directory and a FIFO both count, and "" does not.
TEST_F(FileLoadTest, ExistsWhenTheNameItselfOpens) {
    struct Case {
        const char* name;
        bool exists;
    };
    const Case cases[] = {
        {"ARIAL.DAT", true},        {"DATA\\FONT.TAB", true}, {"DATA\\ARIAL.DAT", false},
        {"MISSING.DAT", false},     {"", false},              {"FOLDER", true},
        {"PIPE.DAT", true},
    };
    // There, but never opened: its open would wait for a writer.
    testfifo::Fifo fifo("PIPE.DAT");
    ASSERT_TRUE(fifo.Made());
    for (const Case& c : cases) EXPECT_EQ(FileExists(c.name), c.exists) << c.name;
    EXPECT_FALSE(fifo.Opened());
}

// What a load that finds `name` but cannot read it writes: the block, the
// name, the error.
std::string ReadError(uint32_t size, const std::string& name, bool segment = false) {
    // The output when a load allocates its block and opens the file but the read fails: the
    // allocating line with the segment suffix if asked for, the Loading line, then the error line.
    return kMark + " Allocating " + std::to_string(size) + " bytes .... \n" + (segment ? " (segment align!)" : "") +
           kMark + " Loading " + name + " ...\n" + kMark + "  Error while loading! \n";
}

// A failure ends the process, so each case runs in a child whose exit status and stdout are
// checked. A load that finds nothing ends with 2, a failed read with 7, and FileSize with 5. A
// load prints its allocating line before NOT FOUND, which shows the block is taken before the file
// is looked for. FileSize prints NOT FOUND without the mark.
TEST_F(FileLoadTest, FailuresWriteTheirMessageAndEndWithTheirCode) {
    // A FIFO is no file: it is never opened (its open waits for a writer),
    // and reads as a folder does.
    testfifo::Fifo fifo("PIPE.DAT");
    ASSERT_TRUE(fifo.Made());
    // Size, then a load of that size on the same string, as the fonts load.
    enum class Op { Load, LoadSegment, Size, SizeThenLoad };
    struct Case {
        const char* label;
        Op op;
        const char* name;
        uint32_t size, offset;
        int status;
        std::string output;
    };
    const Case cases[] = {
        {"missing bare name", Op::Load, "MISSING.DAT", 8, 0, 2,
         kMark + " Allocating 8 bytes .... \n" + kMark + " NOT FOUND MISSING.DAT\n"},
        {"missing in both places", Op::Load, "DATA\\MISSING.DAT", 8, 0, 2,
         kMark + " Allocating 8 bytes .... \n" + kMark + " NOT FOUND MISSING.DAT\n"},
        {"name ending in a backslash", Op::Load, "NOWHERE\\", 8, 0, 2,
         kMark + " Allocating 8 bytes .... \n" + kMark + " NOT FOUND \n"},
        // Longer than a DOS name: refused rather than cut, and named whole.
        {"long bare name", Op::Load, "DATA\\VERYLONGFILENAME.DAT", 8, 0, 2,
         kMark + " Allocating 8 bytes .... \n" + kMark + " NOT FOUND VERYLONGFILENAME.DAT\n"},
        {"segment, missing", Op::LoadSegment, "C:\\MISSING.PCX", 8, 0, 2,
         kMark + " Allocating 8 bytes .... \n (segment align!)NOT FOUND MISSING.PCX\n"},
        {"directory", Op::Load, "FOLDER", 16, 0, 7, ReadError(16, "FOLDER")},
        // A folder in place of a file (FileSize takes it as 0 bytes) is a
        // read error, not an empty file.
        {"directory, nothing asked of it", Op::Load, "FOLDER", 0, 0, 7, ReadError(0, "FOLDER")},
        {"directory at an offset", Op::Load, "FOLDER", 4, 2, 7, ReadError(4, "FOLDER")},
        {"FIFO", Op::Load, "PIPE.DAT", 16, 0, 7, ReadError(16, "PIPE.DAT")},
        {"FIFO by its DOS path", Op::LoadSegment, "C:\\PIPE.DAT", 16, 0, 7, ReadError(16, "PIPE.DAT", true)},
        {"FIFO, sized first", Op::SizeThenLoad, "PIPE.DAT", 0, 0, 7, ReadError(0, "PIPE.DAT")},
        {"folder, sized first", Op::SizeThenLoad, "FOLDER", 0, 0, 7, ReadError(0, "FOLDER")},
        {"size, missing", Op::Size, "MISSING.DAT", 0, 0, 5, "NOT FOUND MISSING.DAT\n"},
        {"size, missing in both places", Op::Size, "DATA\\MISSING.DAT", 0, 0, 5, "NOT FOUND MISSING.DAT\n"},
        {"size, backslash at the end", Op::Size, "NOWHERE\\", 0, 0, 5, "NOT FOUND \n"},
        {"size, long bare name", Op::Size, "DATA\\VERYLONGFILENAME.DAT", 0, 0, 5,
         "NOT FOUND VERYLONGFILENAME.DAT\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        runtimetest::ChildResult child = runtimetest::RunInChild([&c] {
            char name[64];
            // Copied into a 64-byte buffer because FileSize may rewrite the name.
            std::strcpy(name, c.name);
            switch (c.op) {
                case Op::Load: LoadFile(name, c.size, c.offset); break;
                case Op::LoadSegment: LoadFileSegment(name, c.size, c.offset); break;
                case Op::Size: FileSize(name); break;
                // FileSize gives 0 for a FIFO or folder. The 0-byte LoadFile that follows still
                // ends with 7, so a zero size from FileSize does not pass for an empty file.
                case Op::SizeThenLoad: LoadFile(name, FileSize(name), 0); break;
            }
        });
        EXPECT_TRUE(child.exited);
        EXPECT_EQ(child.status, c.status);
        EXPECT_EQ(child.output, c.output);
    }
    // After every child has run, the FIFO has still never been opened.
    EXPECT_FALSE(fifo.Opened());
}

// Root reads every file, so a child run by root first becomes nobody.
void DropRoot() {
    // Only an effective root drops its rights. If setgid or setuid fails, the child exits with 98,
    // a status no case expects. setgid comes first because it would fail once the uid is no longer
    // root.
    if (geteuid() != 0) return;
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(98);
}

// The directory gets read and search rights for group and others so the unprivileged child can
// reach it, while LOCKED.DAT gets none. An unreadable file counts as not found: the load ends with
// 2 and FileSize with 5, never with the read error 7.
TEST_F(FileLoadTest, AFileWithoutReadPermissionIsNotFound) {
    dir.Write("LOCKED.DAT", "secret");
    namespace fs = std::filesystem;
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(dir.path() / "LOCKED.DAT", fs::perms::none);
    runtimetest::ChildResult load = runtimetest::RunInChild([] {
        DropRoot();
        LoadFile("LOCKED.DAT", 6, 0);
    });
    EXPECT_EQ(load.status, 2);
    EXPECT_EQ(load.output, kMark + " Allocating 6 bytes .... \n" + kMark + " NOT FOUND LOCKED.DAT\n");
    runtimetest::ChildResult size = runtimetest::RunInChild([] {
        DropRoot();
        char name[] = "LOCKED.DAT";
        FileSize(name);
    });
    EXPECT_EQ(size.status, 5);
    EXPECT_EQ(size.output, "NOT FOUND LOCKED.DAT\n");
}

}  // namespace
