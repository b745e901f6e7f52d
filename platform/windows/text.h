// The Windows folder's own helpers: the program's text is UTF-8, the
// system's API takes UTF-16; the system's reasons in the words the POSIX
// system would use, so that a message reads the same on both.
#pragma once

#include <string>
#include <vector>

namespace platform::windows {

std::wstring Wide(const std::string& utf8);
std::string Narrow(const std::wstring& wide);
// Why a call failed (GetLastError's code), in a few words.
std::string ErrorText(unsigned long error);
// A process's command line that the C runtime's start-up (and
// CommandLineToArgvW) splits back into exactly `program` and `args`.
std::wstring CommandLine(const std::string& program, const std::vector<std::string>& args);

}  // namespace platform::windows
