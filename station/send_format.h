#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "files/file_system.h"

namespace paxlnk {

// The record length and count a file of the outbox is announced with.
struct SendFormat {
  long recordLength = 0;
  long records = 0;
};

// The companion NAME.format: "LINELEN RECORDCOUNT", two whole numbers of ASCII digits with
// blanks or tabs between them, blanks and a line end (LF or CR LF) allowed around them. The
// record length must be one TRANSMIT accepts (1 to 4091), the count must fit the sizing
// packet. False with why not ("expected LINELEN RECORDCOUNT, two whole numbers").
bool readSendFormat(std::string_view text, SendFormat& format, std::string& why);

// The record length and count of a file without a companion: its longest line and its
// number of lines, cut as TRANSMIT cuts them (at CR LF when the file holds one anywhere,
// else at LF; a last line without its line end counts, an end-of-file mark alone does not).
// False with the reason when it cannot be read, or when TRANSMIT could not send it so: a
// longest line above 4091 bytes, or no text at all.
// A stop asked for during the reads (a stop signal, or `stopAsked` true) throws StopRequested;
// both are looked for before each read of 64 KiB.
bool measureSendFormat(FileSystem& files, const std::string& path, SendFormat& format,
                       std::string& error, const std::function<bool()>& stopAsked = {});

// Why a file of `bytes` bytes cannot be sent whatever it holds (more than a sizing packet's
// count of records of the longest length, each with its CR LF); empty when it may be.
std::string sizeRefusal(long long bytes);

}  // namespace paxlnk
