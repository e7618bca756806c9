/*
 * Turns a failed or instantly ended connection into one sentence for the user.
 * explainConnectFailure picks the plain reason and the advice by failure.reason, while the helpers
 * supply the parts that vary: the operation with the system's text, the address a name led to, and
 * the time waited. explainEndedAtOnce takes words its caller has already put together. Nothing is
 * kept between calls.
 */
#include "serial/network/connect_failure_text.h"

#include <netdb.h>

#include <cstring>

namespace paxlnk {
namespace {

using Reason = ConnectFailure::Reason;

// "(connect: Connection refused)": the failed operation and the OS's own words.
std::string operationText(const ConnectFailure& failure) {
  // gai_strerror reads the codes of getaddrinfo, which are numbered apart from errno; passing one
  // to strerror would name an unrelated error.
  const char* text = failure.reason == Reason::kNameNotResolved ? ::gai_strerror(failure.error)
                                                                : std::strerror(failure.error);
  return " (" + failure.step + ": " + text + ")";
}

// " at 192.168.1.20" when the host was a name, so that the user sees which address failed.
std::string resolvedAs(const ConnectFailure& failure, const NetworkAddress& address) {
  if (address.hostForm != HostForm::kName || failure.peer.empty()) return {};
  return " at " + failure.peer;
}

std::string seconds(std::chrono::milliseconds duration) {
  const auto count = duration.count();
  // Whole seconds read shorter: 3000 becomes "3 s", while 1500 stays "1500 ms" rather than being
  // rounded to a bound that was not the one used.
  if (count % 1000 == 0) return std::to_string(count / 1000) + " s";
  return std::to_string(count) + " ms";
}

}  // namespace

std::string explainConnectFailure(const ConnectFailure& failure, const NetworkAddress& address) {
  const std::string word = address.word() + ": ";
  const std::string where = resolvedAs(failure, address);
  switch (failure.reason) {
    case Reason::kRefused:
      return word + "the connection was refused" + where + operationText(failure) +
             "; is ser2net or the device server running there, on that port?";
    case Reason::kNoAnswer:
      return word + "no answer" + where + " within " + seconds(failure.bound) +
             operationText(failure) +
             "; is the machine on and reachable, and a firewall letting the port through?";
    case Reason::kNameNotResolved:
      return word + "the name " + address.host + " does not resolve" + operationText(failure) +
             "; check the name, or write the address in numbers";
    case Reason::kUnreachable:
      return word + (failure.peer.empty() ? address.host : failure.peer) +
             " cannot be reached from here" + operationText(failure) +
             "; check the address and this machine's network";
    // Leaves the switch for the general sentence at the end, which gives no advice because the
    // cause is not known.
    case Reason::kOther:
      break;
  }
  return word + "no connection" + where + operationText(failure);
}

std::string explainEndedAtOnce(const std::string& portWord, const std::string& operation,
                               const std::string& words) {
  std::string reason = portWord + ": the server ended the connection at once (" + operation + ")";
  if (!words.empty()) reason += ", saying \"" + words + "\"";
  return reason + "; is the serial device there present, and not held by another client?";
}

}  // namespace paxlnk
