/*
 * Looks variables up with getenv, whose result a later setenv may invalidate.
 */
#include "base/environment.h"

#include <cstdlib>

namespace paxlnk {

const char* processEnvironment(const char* name) {
  return std::getenv(name);
}

}  // namespace paxlnk
