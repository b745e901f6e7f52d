/*
 * Checks that an Extended Module's bytes hold its whole layout by walking the song header, then
 * each pattern, then each instrument with its sample headers and sample data, giving up at the
 * first piece that would end past the data. Offsets grow in 64 bits and are compared with `size`
 * before every read. ReadModuleFile reads a file whole into memory, or says in words why it
 * cannot.
 */
#include "music/xm_check.h"


#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <cstring>

namespace {

// Little-endian; the caller has already checked that the bytes exist.
uint32_t Read16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t Read32(const uint8_t* p) { return Read16(p) | (Read16(p + 2) << 16); }

}  // namespace

XmCheck CheckXmLayout(const uint8_t* data, size_t size) {
    constexpr size_t kSignature = 17;
    if (size < kSignature || std::memcmp(data, "Extended Module: ", kSignature) != 0)
        return XmCheck::NotXm;
    if (size < 64) return XmCheck::Truncated;
    // The version word sits just before the header size at offset 60.
    if (Read16(data + 58) < kXmMinVersion) return XmCheck::OldVersion;

    // The song header: its size is counted from offset 60 and covers at
    // least the fields up to the order table.
    uint64_t headerSize = Read32(data + 60);
    // 80 is 60 plus the 20 header bytes this requires, so the pattern and instrument counts at 70
    // and 72 can be read.
    if (size < 80 || headerSize < 20 || 60 + headerSize > size) return XmCheck::Truncated;
    uint32_t patterns = Read16(data + 70);
    uint32_t instruments = Read16(data + 72);
    // 64-bit arithmetic: sizes read from a hostile file cannot wrap.
    uint64_t at = 60 + headerSize;

    // Each pattern starts with its header length (4 bytes) and has its packed data size at +7; `at
    // + 9` covers both reads. For example, a header of 9 and 100 packed bytes moves `at` on by
    // 109.
    for (uint32_t i = 0; i < patterns; ++i) {
        if (at + 9 > size) return XmCheck::Truncated;
        uint64_t patternHeader = Read32(data + at);
        uint64_t packed = Read16(data + at + 7);
        if (patternHeader < 9) return XmCheck::Truncated;
        at += patternHeader + packed;
        if (at > size) return XmCheck::Truncated;
    }

    // An instrument has its size at +0 and its sample count at +27; the sample header size at +29
    // is read only when there are samples.
    for (uint32_t i = 0; i < instruments; ++i) {
        if (at + 29 > size) return XmCheck::Truncated;
        uint64_t instrumentSize = Read32(data + at);
        uint32_t samples = Read16(data + at + 27);
        uint64_t sampleHeaderSize = 0;
        if (samples > 0) {
            if (at + 33 > size) return XmCheck::Truncated;
            sampleHeaderSize = Read32(data + at + 29);
        }
        if (instrumentSize < 29) return XmCheck::Truncated;
        at += instrumentSize;
        uint64_t sampleBytes = 0;
        for (uint32_t s = 0; s < samples; ++s) {
            // The sample headers follow the instrument one after another, each starting with its
            // sample's length; the sample data comes after all of them.
            uint64_t header = at + s * sampleHeaderSize;
            if (sampleHeaderSize < 4 || header + sampleHeaderSize > size) return XmCheck::Truncated;
            sampleBytes += Read32(data + header);
        }
        at += samples * sampleHeaderSize + sampleBytes;
        if (at > size) return XmCheck::Truncated;
    }
    return XmCheck::Complete;
}

bool ReadModuleFile(const char* fileName, std::vector<uint8_t>& bytes, std::string& problem) {
    // Plain C streams: nothing here throws, whatever the name turns out to
    // be (a folder opens for reading on some systems and fails only when
    // read).
    std::error_code error;
    const auto status = std::filesystem::status(fileName, error);
    // Checked before `error`, so a missing file gets its own message.
    if (status.type() == std::filesystem::file_type::not_found) {
        problem = "was not found";
        return false;
    }
    if (error) {
        problem = "cannot be opened: " + error.message();
        return false;
    }
    if (status.type() != std::filesystem::file_type::regular) {
        problem = status.type() == std::filesystem::file_type::directory ? "is a folder, not a module"
                                                                         : "is not a plain file";
        return false;
    }
    const uintmax_t size = std::filesystem::file_size(fileName, error);
    if (error) {
        problem = "cannot be opened: " + error.message();
        return false;
    }
    if (size > kXmMaxBytes) {
        problem = "is larger than " + std::to_string(kXmMaxBytes >> 20) + " MB, too large for a module";
        return false;
    }
    std::FILE* file = std::fopen(fileName, "rb");
    if (!file) {
        problem = std::string("cannot be opened: ") + strerror(errno);
        return false;
    }
    bytes.assign(static_cast<size_t>(size), 0);
    // An empty file reads nothing and stays empty.
    const size_t read = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), file);
    const bool failed = std::ferror(file) != 0;
    // Saved before fclose, which may change errno.
    const int readError = errno;
    std::fclose(file);
    if (failed) {
        problem = std::string("cannot be read: ") + strerror(readError);
        return false;
    }
    bytes.resize(read);  // a file that shrank meanwhile is what it is now
    return true;
}
