#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/paxterm/fault_injector.h"
#include "sim/paxterm/port_delivery.h"

namespace paxlnk {

enum class Role { Send, Receive };

// paxterm's command line.
struct Options {
  bool help = false;
  bool version = false;  // --version: "paxterm 0.1.0", the build's project version
  Role role = Role::Send;

  // send
  std::string file;
  std::optional<long> recordLength;  // default: the longest line
  std::optional<std::string> name;   // default: the file's base name
  std::optional<long> count;         // default: the number of records
  // receive
  std::string dir = ".";
  // Answers each packet as soon as it is read, without first dropping what else has come (a
  // terminal that does not purge): bytes behind a packet begin its next read.
  bool answerAtOnce = false;

  // the line: exactly one of the two
  std::string ptyLink;
  std::string device;
  long speed = 19200;   // the device's speed
  long baud = 0;        // the speed modelled on a pseudo-terminal; 0: none
  LineModel lineModel;  // how the modelled line hands the terminal's bytes to the computer
  // The computer's bytes reach the terminal a write at a time once its last byte is in, rather
  // than byte by byte as the line carries them.
  bool wholeWrites = false;

  // faults
  FaultRates faults;
  std::uint64_t seed = 1;
  long silentAfter = -1;
  long nakFirst = 0;
  // The cable pulled and plugged in again: after this many packets (the sizing packet the
  // first) the line goes, and is made again at the same link `replugGapMs` later; -1: never.
  long replugAfter = -1;
  long replugGapMs = 1000;

  // where the line trace goes; empty: no trace
  std::string trace;
};

// Reads the words after the program name. False, with a one-line reason, when they are not a
// command line paxterm runs.
bool parseOptions(const std::vector<std::string>& words, Options& options, std::string& error);

// What `paxterm --help` prints.
const char* helpText();

}  // namespace paxlnk
