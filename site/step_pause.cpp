/*
 * Holds the calling thread at the step named in the environment, either for good or by polling
 * until a file appears.
 */
#include "site/step_pause.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace paxlnk {

void pauseAtStep(const char* step) {
  const char* wanted = std::getenv("PAXLNK_SITE_PAUSE_AT");
  if (wanted == nullptr || std::strcmp(wanted, step) != 0) return;
  const char* resume = std::getenv("PAXLNK_SITE_RESUME_FILE");
  const bool resumes = resume != nullptr && *resume != '\0';
  if (resumes && ::access(resume, F_OK) == 0) return;  // resumed once: the step is passed
  const std::string line = "paxlnk: paused at " + std::string(step) + "\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  if (!resumes) {
    // pause() returns after a signal handler has run, so the loop goes back to waiting.
    for (;;) ::pause();
  }
  while (::access(resume, F_OK) != 0) ::usleep(20000);
}

}  // namespace paxlnk
