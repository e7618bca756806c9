#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/packets.h"

namespace paxlnk {

// The lines of a file on the terminal: each ends with CR LF or with LF alone (neither is part
// of the line); a last line without a line end counts as a line when it is not empty.
std::vector<Bytes> splitLines(std::string_view content);

// The length of the longest line; 0 when there is none.
std::size_t longestLine(const std::vector<Bytes>& lines);

// The line cut to `length` bytes or filled with blanks up to it.
Bytes makeRecord(std::string_view line, std::size_t length);

// The directory received files go to: made, with any missing parents, when it does not exist
// yet; false, with "PATH: reason", when it is not a directory or cannot be made.
bool makeDirectory(const std::string& path, std::string& error);

// The whole content of the file at `path`; false, with "PATH: reason", when it cannot be read.
bool readWholeFile(const std::string& path, Bytes& content, std::string& error);

}  // namespace paxlnk
