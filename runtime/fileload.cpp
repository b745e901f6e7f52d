// Whole-file loading into pool blocks.
//
// Names are DOS paths with backslashes. A name that does not open gets a
// second chance as its bare file name in the current directory, so data laid
// next to the program is found whatever directory the caller had in mind.
// Not finding or not reading a file is fatal: the message goes out and the
// run ends through EndSequence with 2, 5 or 7.
#include "runtime/fileload.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/platform.h"
#include "runtime/pool.h"
#include "runtime/sequence.h"

namespace {

// A DOS name: 8 characters, a dot, 3 characters.
constexpr size_t kBareNameMax = 12;

// Either separator ends a directory part. DOS itself took both, and a name
// built on this system (a browser path under a Unix directory) uses '/'.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The bare file name is a suffix of the name, so it can always be pointed at
// (and moved within the caller's storage) without a copy of its own.
const char* BareStart(const char* name) {
    const char* start = name;
    for (const char* p = name; *p != '\0'; ++p)
        if (IsSeparator(*p)) start = p + 1;
    return start;
}

// What opening a name gave: the file, or nothing because nothing is there
// (the name then gets its second chance), or nothing because what is there
// is no plain file. Such a name is never opened: a folder cannot be read, and
// a FIFO's open or a device's read may never return, which would stop the
// show before its first frame with no way out. It is a read error, as a
// folder always was.
struct Opened {
    std::FILE* file = nullptr;
    bool notAFile = false;
    bool Found() const { return file != nullptr || notAFile; }
};

// DOS paths open here with the separators this system uses.
Opened OpenForReading(const char* name) {
    std::string path(name);
    for (char& c : path)
        if (c == '\\') c = '/';
    switch (platform::KindOfFile(path)) {
        case platform::FileKind::Missing: return {};
        case platform::FileKind::Plain: return {std::fopen(path.c_str(), "rb"), false};
        default: return {nullptr, true};
    }
}

struct LoadStyle {
    void* (*allocate)(uint32_t size);
    bool quiet;
    const char* notFound;  // printf format with the bare name
};

void* Load(const char* name, uint32_t size, uint32_t offset, const LoadStyle& style) {
    // The block comes first: a missing file still costs a slot and a line.
    void* block = style.allocate(size);
    if (block == nullptr) return nullptr;  // only the quiet allocations return null

    const char* shown = name;
    char bare[kBareNameMax + 1];
    Opened opened = OpenForReading(name);
    if (!opened.Found()) {
        // A bare name longer than a DOS name is refused, not cut: a cut name
        // could open some other file. The message names the whole bare name,
        // read from the caller's string, so the viewer sees exactly what was
        // asked for, and nothing longer than 12 characters is ever copied
        // into the 13-byte buffer.
        if (BareFileName(bare, name)) opened = OpenForReading(bare);
        if (!opened.Found()) {
            if (style.quiet) return nullptr;
            platform::ConsolePrintf(style.notFound, BareStart(name));
            EndSequence(2);
            return nullptr;  // EndSequence(2) does not return
        }
        shown = bare;
    }
    if (!style.quiet) platform::ConsolePrintf("\xFE Loading %s ...\n", shown);

    // Reading past the end is no error: the bytes that exist arrive and the
    // rest of the zeroed block stays zero. Only the error indicator counts.
    // A name that is no plain file is a read error even when nothing is
    // asked of it (its size is taken as 0), never an empty file.
    bool failed = opened.notAFile;
    if (std::FILE* file = opened.file) {
        std::fseek(file, static_cast<long>(offset), SEEK_SET);
        if (size > 0) std::fread(block, size, 1, file);
        failed = std::ferror(file) != 0;
        std::fclose(file);
    }
    if (failed) {
        if (style.quiet) return nullptr;
        platform::ConsolePrintf("\xFE  Error while loading! \n");
        EndSequence(7);
        return nullptr;
    }
    return block;
}

constexpr LoadStyle kLoad{PoolAlloc, false, "\xFE NOT FOUND %s\n"};
constexpr LoadStyle kLoadSegment{PoolAllocSegment, false, "NOT FOUND %s\n"};
constexpr LoadStyle kLoadQuiet{PoolAllocQuiet, true, nullptr};
constexpr LoadStyle kLoadSegmentQuiet{PoolAllocSegmentQuiet, true, nullptr};

}  // namespace

// Cuts at 12 characters and says so with false; the loader then refuses the
// name instead of opening the cut one.
bool BareFileName(char* destination, const char* name) {
    const char* start = BareStart(name);
    size_t length = std::strlen(start);
    size_t copied = length < kBareNameMax ? length : kBareNameMax;
    std::memcpy(destination, start, copied);
    destination[copied] = '\0';
    return length <= kBareNameMax;
}

uint32_t FileSize(char* name) {
    Opened opened = OpenForReading(name);
    if (!opened.Found()) {
        const char* start = BareStart(name);
        bool fits = std::strlen(start) <= kBareNameMax;
        // The bare name is a suffix of the caller's string, so it always fits
        // in the caller's storage; the whole of it is kept, cut or not.
        std::memmove(name, start, std::strlen(start) + 1);
        if (fits) opened = OpenForReading(name);
        if (!opened.Found()) {
            platform::ConsolePrintf("NOT FOUND %s\n", name);
            EndSequence(5);
            return 0;  // EndSequence(5) does not return
        }
    }
    // A name that is no plain file has no length worth the name; the load
    // that follows refuses it.
    if (opened.notAFile) return 0;
    std::fseek(opened.file, 0, SEEK_END);
    long end = std::ftell(opened.file);
    std::fclose(opened.file);
    // No file the loader deals in comes near 4 GB, and a size that wrapped
    // to 32 bits would have the caller allocate gigabytes: 0.
    if (end < 0 || static_cast<unsigned long>(end) > UINT32_MAX) return 0;
    return static_cast<uint32_t>(end);
}

void* LoadFile(const char* name, uint32_t size, uint32_t offset) {
    return Load(name, size, offset, kLoad);
}

void* LoadFileSegment(const char* name, uint32_t size, uint32_t offset) {
    return Load(name, size, offset, kLoadSegment);
}

void* LoadFileQuiet(const char* name, uint32_t size, uint32_t offset) {
    return Load(name, size, offset, kLoadQuiet);
}

void* LoadFileSegmentQuiet(const char* name, uint32_t size, uint32_t offset) {
    return Load(name, size, offset, kLoadSegmentQuiet);
}

bool FileExists(const char* name) {
    Opened opened = OpenForReading(name);
    if (opened.file != nullptr) std::fclose(opened.file);
    return opened.Found();
}
