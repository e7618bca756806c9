#include "ui/terminal_ui.h"

#include <string_view>

#include "base/environment.h"
#include "ui/plain_text_dump.h"
#include "ui/screen_layout.h"
#include "ui/terminal_renderer.h"

namespace paxlnk {
namespace {

// A terminal that understands cursor movement and colours; "dumb" ones get the plain text.
bool smartTerminal(int fd) {
  if (::isatty(fd) != 1) return false;
  const char* term = processEnvironment("TERM");
  return term == nullptr || std::string_view(term) != "dumb";
}

std::unique_ptr<TerminalOutput> makeOutput(int fd, bool terminal, OutputCharset charset) {
  if (terminal) {
    return std::make_unique<TerminalRenderer>(fd, monotonicTick, SizeSource{}, charset,
                                              chooseColours());
  }
  return std::make_unique<PlainTextDump>(fd);
}

// Job control without a way to tell the foreground goes by the terminal on stdin, else the
// one on stdout.
JobControlServices withForegroundTest(JobControlServices jobs, int inputFd, int outputFd) {
  if (!jobs.inForeground) {
    const int terminal = ::isatty(inputFd) == 1 ? inputFd : ::isatty(outputFd) == 1 ? outputFd : -1;
    jobs.inForeground = [terminal] { return terminalInForeground(terminal); };
  }
  return jobs;
}

}  // namespace

TerminalUi::TerminalUi(int inputFd, int outputFd, const CharsetChoice& charset,
                       JobControlServices jobs)
    : drawsOnTerminal_(smartTerminal(outputFd)),
      output_(makeOutput(outputFd, drawsOnTerminal_, charset.charset)),
      charsetWarning_(drawsOnTerminal_ ? charset.warning : std::string()),
      jobServices_(withForegroundTest(std::move(jobs), inputFd, outputFd)),
      // Keys are asked for on every pass of the polling loops, once per byte of a packet:
      // the coarse clock paces the reads for a fraction of the precise one's cost.
      keyboard_(inputFd, monotonicTick, coarseMonotonicTick, jobServices_.inForeground()),
      jobs_(*output_, keyboard_, jobServices_, layout::kPromptRow) {
  console_.setPresenter(this);
}

void TerminalUi::present(const Console& console) {
  if (jobs_.settle()) output_->present(console);
}

void TerminalUi::finish() {
  if (finished_) return;
  finished_ = true;
  jobs_.settle();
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
