#include "site/step_pause.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace paxlnk {

void pauseAtStep(const char* step) {
  const char* wanted = std::getenv("PAXLNK_SITE_PAUSE_AT");
  if (wanted == nullptr || std::strcmp(wanted, step) != 0) return;
  const std::string line = "paxlnk: paused at " + std::string(step) + "\n";
  (void)!::write(STDERR_FILENO, line.data(), line.size());
  for (;;) ::pause();
}

}  // namespace paxlnk
