/*
 * Turns a port's state, a variant of six structs, into the two texts the store's ports table
 * holds. Both functions visit the variant with one lambda for each state, so the state held at run
 * time picks the text.
 */
#include "site/port_state_words.h"

#include <cstdio>

namespace paxlnk {
namespace {

// Inherits from the lambdas it is given and exposes their call operators together, so overload
// resolution picks the one whose parameter is the state held.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

std::string portStateWord(const PortState& state) {
  // There is no catch-all lambda, so a state added to PortState does not compile until it has its
  // word here.
  return std::visit(Overloaded{[](const port_state::Waiting&) { return "waiting"; },
                               [](const port_state::Receiving&) { return "receiving"; },
                               [](const port_state::Sending&) { return "sending"; },
                               [](const port_state::Done&) { return "done"; },
                               [](const port_state::Failed&) { return "failed"; },
                               [](const port_state::Gone&) { return "gone"; }},
                    state);
}

std::string portStateDetail(const PortState& state) {
  // std::visit needs one return type from the lambdas, hence std::string() and not "" where there
  // is nothing to tell.
  return std::visit(
      Overloaded{[](const port_state::Waiting&) { return std::string(); },
                 [](const port_state::Receiving& r) {
                   return r.name + " " + std::to_string(r.percent) + "%";
                 },
                 [](const port_state::Sending& s) {
                   // The percentage is optional while sending: "DATA.TXT 40%" with it, "DATA.TXT"
                   // without.
                   return s.percent ? s.name + " " + std::to_string(*s.percent) + "%" : s.name;
                 },
                 [](const port_state::Done& d) {
                   char at[8];
                   // The remainders keep both numbers to two digits, so "14:05" and its end fit in
                   // the buffer.
                   std::snprintf(at, sizeof at, "%02d:%02d", d.at.hour % 100, d.at.minute % 100);
                   return d.name + ", " + std::to_string(d.records) + " records at " + at;
                 },
                 [](const port_state::Failed& f) { return f.cause; },
                 [](const port_state::Gone&) { return std::string(); }},
      state);
}

}  // namespace paxlnk
