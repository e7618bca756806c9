/*
 * Sorts a command line into one of the accepted forms, answered with an empty string, or a
 * one-line fault for the user. The two options are compared as typed and the verbs in upper case,
 * while the fault quotes the word as typed. STATION's words are judged by readStationWords(), and
 * the environment is consulted only for a STATION that has none.
 */
#include "app/command_line_fault.h"

#include "base/ascii_case.h"
#include "station/station_words.h"

#ifndef PAXLNK_VERSION
#error "PAXLNK_VERSION: the build gives the project version"
#endif

namespace paxlnk {
namespace {

// The verb counts as a word here: TRANSMIT plus its five.
constexpr std::size_t kTransmitWords = 6;

}  // namespace

std::string commandLineFault(const std::vector<std::string>& words,
                             const EnvironmentLookup& environment) {
  if (words.empty()) return {};
  const std::string& first = words[0];
  const std::string verb = asciiUpperCase(first);
  const std::vector<std::string> rest(words.begin() + 1, words.end());
  if (first == kHelpOption || first == kVersionOption) {
    return rest.empty() ? std::string() : first + " takes no other words: " + rest[0];
  }
  if (verb == "RECEIVE") return {};
  if (verb == "TRANSMIT") {
    if (words.size() == kTransmitWords) return {};
    return first + " takes five words after it (PORT SPEED FILENAME LINELEN RECORDCOUNT), not " +
           std::to_string(rest.size());
  }
  if (verb == "STATION") {
    // The service's command line is STATION $PAXLNK_STATION_PORTS: no words there is the
    // variable's fault, which is what the site mends.
    if (rest.empty() && environment(kStationPortsVariable) != nullptr) {
      return std::string("STATION has no port to serve: ") + kStationPortsVariable +
             " is empty (set the ports in the service's environment file, "
             "/etc/default/paxlnk-station)";
    }
    return readStationWords(rest).fault;
  }
  if (verb == "PORTS") {
    return rest.empty() ? std::string() : first + " takes no words after it: " + rest[0];
  }
  // --HELP ends here, since the options match only in lower case; an empty first word is reported
  // as an unknown verb.
  if (!first.empty() && first[0] == '-') return "unknown option " + first;
  return "unknown verb " + first + " (RECEIVE, TRANSMIT, STATION, PORTS)";
}

std::string versionLine(const char* program) {
  return std::string(program) + " " + PAXLNK_VERSION;
}

}  // namespace paxlnk
