#pragma once
// The one way a command body fails: the text rejects the page's call unchanged.
#include <stdexcept>
#include <string>

namespace ostrelle::shell {

class CommandError : public std::runtime_error {
public:
    explicit CommandError(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace ostrelle::shell
