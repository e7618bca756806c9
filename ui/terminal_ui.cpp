#include "ui/terminal_ui.h"

#include <cstdlib>
#include <string_view>

#include "ui/plain_text_dump.h"
#include "ui/terminal_renderer.h"

namespace paxlnk {
namespace {

// A terminal that understands cursor movement and colours; "dumb" ones get the plain text.
bool smartTerminal(int fd) {
  if (::isatty(fd) != 1) return false;
  const char* term = std::getenv("TERM");
  return term == nullptr || std::string_view(term) != "dumb";
}

std::unique_ptr<TerminalOutput> makeOutput(int fd, bool terminal, OutputCharset charset) {
  if (terminal) return std::make_unique<TerminalRenderer>(fd, monotonicTick, SizeSource{}, charset);
  return std::make_unique<PlainTextDump>(fd);
}

}  // namespace

TerminalUi::TerminalUi(int inputFd, int outputFd, const CharsetChoice& charset)
    : drawsOnTerminal_(smartTerminal(outputFd)),
      output_(makeOutput(outputFd, drawsOnTerminal_, charset.charset)),
      charsetWarning_(drawsOnTerminal_ ? charset.warning : std::string()),
      // Keys are asked for on every pass of the polling loops, once per byte of a packet:
      // the coarse clock paces the reads for a fraction of the precise one's cost.
      keyboard_(inputFd, monotonicTick, coarseMonotonicTick) {
  console_.setPresenter(output_.get());
}

void TerminalUi::finish() {
  if (finished_) return;
  finished_ = true;
  output_->finish(console_);
  keyboard_.restore();
  console_.setPresenter(nullptr);
}

std::vector<std::string> TerminalUi::failures() const {
  std::vector<std::string> failures;
  if (!charsetWarning_.empty()) failures.push_back(charsetWarning_);
  if (!output_->failure().empty()) failures.push_back("stdout: " + output_->failure());
  if (!keyboard_.modeFailure().empty()) {
    failures.push_back("stdin: terminal mode: " + keyboard_.modeFailure());
  }
  return failures;
}

}  // namespace paxlnk
