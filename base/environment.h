#pragma once

#include <functional>

namespace paxlnk {

// A variable's value in the environment, null when it is not set. Code that reads the
// environment takes a lookup, so that tests hand it the variables they mean.
using EnvironmentLookup = std::function<const char*(const char*)>;

// The process's own environment (getenv).
const char* processEnvironment(const char* name);

}  // namespace paxlnk
