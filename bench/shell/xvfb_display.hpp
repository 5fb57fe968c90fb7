#pragma once
// A private Xvfb on a display number it picks itself (-displayfd), ended with the object.
#include <memory>
#include <string>

#include "child_process.hpp"

namespace ostrelle::bench {

class XvfbDisplay {
public:
    // Throws with the server's output when it reports no display within 10 s.
    explicit XvfbDisplay(const std::string& xvfbPath);
    // ":N", for DISPLAY.
    const std::string& name() const { return name_; }

private:
    std::unique_ptr<ChildProcess> server_;
    std::string name_;
};

}  // namespace ostrelle::bench
