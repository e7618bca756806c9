/*
 * Builds the list of variables a hook is started with: the inherited entries without those meant
 * for the hook, followed by fresh ones made from the request.
 */
#include "station/hook_environment.h"

#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "base/hex_text.h"
#include "protocol/error_log.h"

extern char** environ;

namespace paxlnk {
namespace {

// Must name each variable hookEnvironment appends; one left out here would let an inherited entry
// stand beside the new one.
constexpr std::string_view kHookVariables[] = {"PAXLNK_PORT", "PAXLNK_DEVICE", "PAXLNK_NAME",
                                               "PAXLNK_RECORD_LENGTH", "PAXLNK_RECORDS"};

bool setForTheHook(std::string_view entry) {
  // The whole name is compared, so PAXLNK_PORTS=1 is kept while PAXLNK_PORT=COM1 is dropped.
  const std::string_view name = entry.substr(0, entry.find('='));
  return std::find(std::begin(kHookVariables), std::end(kHookVariables), name) !=
         std::end(kHookVariables);
}

}  // namespace

std::vector<std::string> currentEnvironment() {
  std::vector<std::string> entries;
  // environ itself can be null, for instance after clearenv(), hence the first test.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    entries.emplace_back(*entry);
  }
  return entries;
}

std::vector<std::string> hookEnvironment(const std::vector<std::string>& inherited,
                                         const HookRequest& request) {
  std::vector<std::string> entries;
  entries.reserve(inherited.size() + std::size(kHookVariables));
  std::copy_if(inherited.begin(), inherited.end(), std::back_inserter(entries),
               [](const std::string& entry) { return !setForTheHook(entry); });
  entries.push_back("PAXLNK_PORT=" + shownSafely(request.port));
  entries.push_back("PAXLNK_DEVICE=" + shownSafely(request.device));
  entries.push_back("PAXLNK_NAME=" + shownSafely(request.announcedName));
  entries.push_back("PAXLNK_RECORD_LENGTH=" + std::to_string(request.recordLength));
  entries.push_back("PAXLNK_RECORDS=" + std::to_string(request.records));
  return entries;
}

}  // namespace paxlnk
