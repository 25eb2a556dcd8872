#pragma once
#include <stdexcept>
#include <string>

namespace sp {

// A refused host operation. what() is the Simplified Chinese description an error frame shows.
class HostError : public std::runtime_error {
 public:
  explicit HostError(const std::string& description) : std::runtime_error(description) {}
};

}  // namespace sp
