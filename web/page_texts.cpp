// Prints, as JSON, where and when the party is, in the show's own words:
// the page's end screen and its link preview are filled from it when the
// page is built (index.cmake), so that an edit of the texts reaches them
// too. Built for node by the web build and run there.
#include <cstdio>
#include <string>
#include <vector>

#include "show/texts.h"

namespace {

// The page that says where and when. Its first line is the party's name,
// the second the place and the next two the dates (broken where the show's
// font needs it); the rest says when the doors open and where.
constexpr int kWhereAndWhen = 2;
constexpr size_t kLinesNeeded = 4;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
        lines.push_back(text.substr(from, at - from));
    lines.push_back(text.substr(from));
    return lines;
}

// A JSON string; the texts are UTF-8 already, which JSON takes as it is.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

int main() {
    std::vector<std::string> lines = Lines(kPageSource[kWhereAndWhen]);
    if (lines.size() < kLinesNeeded) {
        fprintf(stderr, "page-texts: page %d has %zu lines; it must begin with the name, the place and two lines of dates\n",
                kWhereAndWhen, lines.size());
        return 1;
    }
    std::string more;
    for (size_t i = kLinesNeeded; i < lines.size(); ++i) more += (more.empty() ? "" : ", ") + Quoted(lines[i]);
    printf("{\"name\": %s, \"place\": %s, \"dates\": %s, \"more\": [%s]}\n", Quoted(lines[0]).c_str(),
           Quoted(lines[1]).c_str(), Quoted(lines[2] + " " + lines[3]).c_str(), more.c_str());
    return 0;
}
