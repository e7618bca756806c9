/*
 * Turns paxterm's command line into an Options and holds the help text. parseOptions looks each
 * option up in a table of handlers, which check the value and store it in the Options or in a
 * local. Rules about which options go together wait until all words are read, so the order of the
 * words does not matter to them; chooseLineModel comes last of these. A refusal returns false with
 * the reason in `error` and may leave the Options partly filled.
 */
#include "sim/paxterm/options.h"

#include <charconv>
#include <cstdlib>
#include <functional>
#include <map>

namespace paxlnk {
namespace {

// from_chars takes neither leading blanks nor a plus sign, and reports a number too large for a
// long as a problem. Comparing `stop` with the end refuses trailing text, as in "12x". `value` is
// written before the range is looked at: "300" for a range of 1 to 256 leaves 300 there and
// returns false, so use it only on true.
bool wholeNumber(const std::string& text, long low, long high, long& value) {
  const char* end = text.data() + text.size();
  auto [stop, problem] = std::from_chars(text.data(), end, value);
  return problem == std::errc{} && stop == end && !text.empty() && value >= low && value <= high;
}

// strtod stops at the first character it cannot use, so "0.5x" is refused by what is left over,
// while "1e-3" passes. "nan" parses too, but fails both comparisons. `value` is written even when
// the answer is false.
bool probability(const std::string& text, double& value) {
  char* stop = nullptr;
  value = std::strtod(text.c_str(), &stop);
  return !text.empty() && *stop == '\0' && value >= 0 && value <= 1;
}

// At most one line model, and only on a line whose speed is modelled.
bool chooseLineModel(const std::optional<std::string>& pace, std::optional<long> fifoBytes,
                     std::optional<long> latencyMs, Options& options, std::string& error) {
  // "packet" is accepted here and sets nothing further down: the line model keeps the kind it came
  // with.
  if (pace && *pace != "packet" && *pace != "byte") {
    error = "--pace wants packet or byte, not '" + *pace + "'";
    return false;
  }
  // Counts what was given, not what it changes: --pace packet with --fifo 8 makes 2 and is
  // refused, although "packet" alone alters nothing.
  if ((pace ? 1 : 0) + (fifoBytes ? 1 : 0) + (latencyMs ? 1 : 0) > 1) {
    error = "--pace, --fifo and --adapter-latency are line models: choose one";
    return false;
  }
  if ((pace || fifoBytes || latencyMs) && !options.device.empty()) {
    error =
        "--pace, --fifo and --adapter-latency model a pseudo-terminal's line; a device "
        "hands bytes over as its port does";
    return false;
  }
  // --baud accepts 1 and up, so a 0 here means that it was not given.
  if ((pace || fifoBytes || latencyMs) && options.baud == 0) {
    error = "--pace, --fifo and --adapter-latency model a line: give its --baud";
    return false;
  }
  // An empty optional compares unequal to any text, so this needs no separate test for a missing
  // --pace.
  if (pace == "byte") options.lineModel.kind = LineModel::Kind::Byte;
  if (fifoBytes) {
    options.lineModel.kind = LineModel::Kind::Fifo;
    // The handler let only 1 to 256 through, so the change to an unsigned type cannot turn a
    // negative number into a huge one.
    options.lineModel.fifoBytes = static_cast<std::size_t>(*fifoBytes);
  }
  if (latencyMs) {
    options.lineModel.kind = LineModel::Kind::Adapter;
    options.lineModel.latency = std::chrono::milliseconds(*latencyMs);
  }
  return true;
}

}  // namespace

// Writes only what the words ask for, so `options` must come in holding its defaults. An option
// given twice keeps the later value: --baud 9600 --baud 19200 leaves 19200.
bool parseOptions(const std::vector<std::string>& words, Options& options, std::string& error) {
  using Handler = std::function<bool(const std::string&)>;
  // Makes the handler for one numeric option; `auto&` lets it fill plain and optional targets
  // alike. The handler refers to `target` and `error`, so it must not outlive them, but copies
  // `name`, whose argument is a temporary that is gone once the table is built.
  auto number = [&error](const std::string& name, long low, long high, auto& target) -> Handler {
    return [&target, name, low, high, &error](const std::string& value) {
      // Parsed into a local first, so a refused number leaves the target as it was.
      long parsed = 0;
      if (wholeNumber(value, low, high, parsed)) {
        target = parsed;
        return true;
      }
      error = name + " wants a whole number from " + std::to_string(low) + " to " +
              std::to_string(high) + ", not '" + value + "'";
      return false;
    };
  };
  auto rate = [&error](const std::string& name, double& target) -> Handler {
    return [&target, name, &error](const std::string& value) {
      // Unlike a number, the rate is parsed straight into its target, so a refused one can stay
      // there; the false return is what keeps it from being used.
      if (probability(value, target)) return true;
      error = name + " wants a probability from 0 to 1, not '" + value + "'";
      return false;
    };
  };
  auto text = [&error](const std::string& name, auto& target) -> Handler {
    return [&target, name, &error](const std::string& value) {
      // Reached by --name= or by an empty quoted word. The checks further down take an empty --pty
      // or --device to mean "not given", so an empty value must not get through.
      if (value.empty()) {
        error = name + " wants a value";
        return false;
      }
      target = value;
      return true;
    };
  };
  // Locals for options whose presence matters later, or whose type differs from the field they end
  // in, as the seed's does.
  std::optional<std::string> dir;
  long seed = 1;
  std::optional<std::string> pace;
  std::optional<long> fifoBytes;
  std::optional<long> latencyMs;
  std::optional<long> replugGap;
  // The handlers hold references to this call's locals and to `options`, so the table is built
  // anew for each call and cannot be made static. The ranges are repeated by hand in helpText():
  // change both together.
  const std::map<std::string, Handler> valued = {
      {"--record-length", number("--record-length", 0, 32767, options.recordLength)},
      {"--name", text("--name", options.name)},
      {"--count", number("--count", -2147483648L, 2147483647L, options.count)},
      {"--dir", text("--dir", dir)},
      {"--pty", text("--pty", options.ptyLink)},
      {"--device", text("--device", options.device)},
      {"--speed", number("--speed", 1, 4000000, options.speed)},
      {"--baud", number("--baud", 1, 4000000, options.baud)},
      {"--pace", text("--pace", pace)},
      {"--fifo", number("--fifo", 1, 256, fifoBytes)},
      {"--adapter-latency", number("--adapter-latency", 1, 255, latencyMs)},
      {"--corrupt", rate("--corrupt", options.faults.corrupt)},
      {"--drop", rate("--drop", options.faults.drop)},
      {"--insert", rate("--insert", options.faults.insert)},
      {"--seed", number("--seed", 0, 2147483647L, seed)},
      {"--silent-after", number("--silent-after", 0, 2147483647L, options.silentAfter)},
      {"--nak-first", number("--nak-first", 0, 1000, options.nakFirst)},
      {"--replug-after", number("--replug-after", 1, 2147483647L, options.replugAfter)},
      {"--replug-gap", number("--replug-gap", 0, 600000, replugGap)},
      {"--trace", text("--trace", options.trace)},
  };

  // Options without a value. They are matched on the whole word before any "=" is split off, so
  // --whole-writes=1 is not found here and ends as an unknown option.
  const std::map<std::string, bool*> flags = {
      {"--answer-at-once", &options.answerAtOnce},
      {"--whole-writes", &options.wholeWrites},
  };

  std::vector<std::string> positional;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string word = words[i];
    // Returns at once, so a bare --help is not refused for lacking a mode and a line. Words before
    // it have been handled already: a bad option ahead of --help still fails.
    if (word == "-h" || word == "--help") {
      options.help = true;
      return true;
    }
    if (word == "--version") {
      options.version = true;
      return true;
    }
    if (auto flag = flags.find(word); flag != flags.end()) {
      *flag->second = true;
      continue;
    }
    // rfind from position 0 tests only the start of the word. A single dash does not make an
    // option: "-x" is kept as a positional word and, coming first, is refused as an unknown mode.
    if (word.rfind("--", 0) != 0) {
      positional.push_back(word);
      continue;
    }
    std::string value;
    bool inlineValue = false;
    // Splits at the first "=" only, so --name=a=b gives the value "a=b".
    if (auto equals = word.find('='); equals != std::string::npos) {
      value = word.substr(equals + 1);
      word = word.substr(0, equals);
      inlineValue = true;
    }
    auto option = valued.find(word);
    if (option == valued.end()) {
      error = "unknown option " + word;
      return false;
    }
    if (!inlineValue) {
      if (i + 1 >= words.size()) {
        error = word + " wants a value";
        return false;
      }
      // Takes the next word whatever it looks like, which is what lets --count -5 work; it also
      // means that --name --help names the file "--help". Moving `i` on keeps the value from being
      // read again as a word of its own.
      value = words[++i];
    }
    if (!option->second(value)) return false;
  }

  if (positional.empty()) {
    error = "say what the terminal does: send FILE, or receive";
    return false;
  }
  if (positional[0] == "send") {
    options.role = Role::Send;
    // The mode word counts too: "send" and its FILE make 2.
    if (positional.size() != 2) {
      error = "send takes exactly one FILE";
      return false;
    }
    options.file = positional[1];
  } else if (positional[0] == "receive") {
    options.role = Role::Receive;
    if (positional.size() != 1) {
      error = "receive takes no file: the computer names it (see --dir)";
      return false;
    }
  } else {
    error = "unknown mode '" + positional[0] + "': send FILE, or receive";
    return false;
  }
  // The range check allowed nothing below 0, so the cast keeps the number as typed.
  options.seed = static_cast<std::uint64_t>(seed);
  if (dir) options.dir = *dir;

  if (options.role == Role::Receive && (options.recordLength || options.name || options.count)) {
    error = "--record-length, --name and --count belong to send";
    return false;
  }
  // `dir` is tested here rather than options.dir, which does not show whether --dir was given.
  // --nak-first goes by its value, so --nak-first 0 passes with send.
  if (options.role == Role::Send && (options.nakFirst > 0 || dir || options.answerAtOnce)) {
    error = "--nak-first, --answer-at-once and --dir belong to receive";
    return false;
  }
  // Equal means both empty or both given, so this one test refuses a missing line as well as two
  // of them.
  if (options.ptyLink.empty() == options.device.empty()) {
    error = "give the line: either --pty LINK or --device PATH";
    return false;
  }
  // --replug-after starts at 1, so a negative count can only mean that it was not given.
  if (replugGap && options.replugAfter < 0) {
    error = "--replug-gap belongs to --replug-after";
    return false;
  }
  if (replugGap) options.replugGapMs = *replugGap;
  if (options.replugAfter >= 0 && options.ptyLink.empty()) {
    error = "--replug-after pulls a pseudo-terminal's line (--pty); a device stays where it is";
    return false;
  }
  // Comes before chooseLineModel, so --device with both --baud and --fifo is told about --baud
  // first.
  if (options.baud > 0 && !options.device.empty()) {
    error = "--baud models a pseudo-terminal's line; a device runs at its --speed";
    return false;
  }
  // Needs the final device and baud, so it can run only after all the words are read.
  return chooseLineModel(pace, fifoBytes, latencyMs, options, error);
}

// A raw string, printed exactly as laid out here; it ends with its own newline, and a closing
// parenthesis directly followed by a double quote would cut it short.
const char* helpText() {
  return R"(Usage:
  paxterm send FILE [--record-length L] [--name NAME] [--count N] LINE [FAULTS]
  paxterm receive [--dir DIR] LINE [FAULTS]
  paxterm --version

paxterm plays the portable data-collection terminal at the other end of
PAXLNK's serial line, with the same packets, CRC and timed reads.

  send FILE             the terminal sends FILE (run "paxlnk RECEIVE" on the
                        computer): it waits for the computer's NAK, sends the
                        sizing packet, one data packet per line of FILE (lines
                        end with CR LF or LF), then EOT, each until ACK (ten
                        attempts; NAK or ten seconds of silence asks for
                        another).
    --record-length L   record length; each line is cut or blank-padded to it
                        (default: the longest line)
    --name NAME         the file name announced (default: FILE's base name)
    --count N           the record count announced (default: the number of
                        lines)
  receive               the terminal receives (run "paxlnk TRANSMIT ..." on
                        the computer): it sends NAK when ready, checks every
                        packet (length, SOH, number and complement, repeats,
                        CRC), answers ACK or NAK, and stores the records, each
                        followed by CR LF, under the announced name (base name
                        only).
    --dir DIR           where the received file goes (default: the current
                        directory), made with its parents when it does not
                        exist

LINE, one of:
  --pty LINK            create a pseudo-terminal and point the symlink LINK at
                        it, for PAXLNK_COM1=LINK; wait for the computer to
                        open it; remove LINK at the end
    --baud B            model a line of B bit/s: each byte takes 10/B s in
                        each direction, and the computer's bytes reach the
                        terminal one at a time as the line carries them (a
                        lost byte keeps its slot, an added one takes its own)
    --whole-writes      with --baud: hand each write of the computer's over in
                        one piece once its last byte is in
    Line models, with --baud: how the computer's port hands over what the
    terminal sends (default, --pace packet: each burst in one piece once its
    last byte is in):
    --pace byte         each byte on its own as it comes in (a UART without a
                        FIFO)
    --fifo N            N bytes at a time (1-256), the rest once 4 byte times
                        pass with nothing new (a 16550 UART, its FIFO's
                        trigger level at N)
    --adapter-latency MS
                        held until 62 bytes wait or MS ms (1-255) have passed
                        since the adapter last sent (an FTDI USB adapter and
                        its latency timer)
  --device PATH         use a serial device (raw 8N1, no flow control)
    --speed S           its speed in bit/s (default 19200)

FAULTS, in both directions of the line (for tests; seeded, so a run repeats):
  --corrupt P           probability per byte that it arrives damaged
  --drop P              probability per byte that it is lost
  --insert P            probability per byte that a stray byte follows it
  --seed N              seed of the fault draws (default 1)
  --silent-after N      handle N packets (the sizing packet is the first), then
                        answer or send nothing more until the computer gives up
  --answer-at-once      receive: answer each packet as soon as it is read,
                        without first dropping what else has come: bytes
                        behind a packet begin the next read (by default the
                        terminal drops them before it answers)
  --nak-first K         receive: refuse each packet K times with NAK before
                        accepting it
  --replug-after N      with --pty: once N packets are handled (the sizing
                        packet the first; sent, or answered when receiving),
                        close the line as an unplugged cradle does (the master
                        closed, the link removed) and make it again at the same
                        link after --replug-gap; the session goes on meanwhile
                        as a terminal's would, its bytes lost until the
                        computer has opened the new line
    --replug-gap MS     how long the line is away (default 1000 ms)

TRACE:
  --trace FILE          write a line trace to FILE, a line per event: the bytes
                        in hex and what they were taken as, the retry texts (the
                        format of paxlnk's PAXLNK_TRACE)

At the end paxterm prints a summary: how the run ended; records, bytes, retries
and seconds, and for a completed transfer its time on the line from the sizing
packet's first byte to the last ACK; the computer's turnaround (median and 99th
percentile, from the moment the line delivered paxterm's packet or answer to
the moment the computer's answer or next packet arrived); the file a receive
stored.

Exit status: 0 the terminal's side of the transfer completed; 1 it did not;
2 a bad command line, or the file or the line could not be set up; 128+n ended
by signal n.
)";
}

}  // namespace paxlnk
