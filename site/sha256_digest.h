#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace paxlnk {

// SHA-256 over bytes given piece by piece; the digest as 64 lower-case hex digits.
class Sha256Digest {
 public:
  Sha256Digest();
  ~Sha256Digest();
  void add(std::string_view bytes);
  std::string hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace paxlnk
