/*
 * Formats numbers independently of the program's global locale, so that 250 always gives
 * 250.0000000000000.
 */
#include "text_util.hpp"

#include <iomanip>
#include <locale>
#include <sstream>

namespace ostrelle::lsl {

std::string formatDouble(double value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::showpoint << std::setprecision(16) << value;
    return out.str();
}

}  // namespace ostrelle::lsl
