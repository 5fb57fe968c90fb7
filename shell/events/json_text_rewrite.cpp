#include "events/json_text_rewrite.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/js_text.hpp"
#include "protocols/json_float_text.hpp"

namespace ostrelle::shell {
namespace {

using Json = nlohmann::json;

// Characters jsonText() writes as they are: printable ASCII but the quote and the backslash.
bool isPlainAscii(std::string_view text) {
    bool plain = true;
    for (const char c : text) plain &= c >= 0x20 && c <= 0x7E && c != '"' && c != '\\';
    return plain;
}

// A SAX reader that writes each value the way the library's dump() writes its parsed value. It stops, so
// that the caller parses the text whole, at the first object whose members are not in ascending order.
class RewritingReader {
public:
    explicit RewritingReader(std::string& out) : out_(out) {}

    bool outOfOrder() const { return outOfOrder_; }

    // The library's SAX interface, under the names it calls.
    // NOLINTBEGIN(readability-identifier-naming)
    bool null() { return value("null"); }
    bool boolean(bool on) { return value(on ? "true" : "false"); }
    bool number_integer(Json::number_integer_t number) { return integer(number); }
    bool number_unsigned(Json::number_unsigned_t number) { return integer(number); }
    bool number_float(Json::number_float_t number, const Json::string_t&) {
        beginValue();
        // The parser refuses numbers that are not finite. A double that a float holds exactly has the
        // float writer's text, which is the library's own (checked over every float).
        const auto narrow = static_cast<float>(number);
        std::array<char, 64> digits{};
        static_assert(digits.size() >= json_float_text::kBufferSize);
        const char* end = static_cast<double>(narrow) == number
                              ? json_float_text::write(digits.data(), narrow)
                              : nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), number);
        out_.append(digits.data(), static_cast<std::size_t>(end - digits.data()));
        return true;
    }
    bool string(Json::string_t& text) {
        beginValue();
        appendString(text);
        return true;
    }
    bool binary(Json::binary_t&) { return false; }  // JSON text has none

    bool start_object(std::size_t) {
        beginValue();
        out_ += '{';
        levels_.emplace_back().isObject = true;
        return true;
    }
    bool key(Json::string_t& name) {
        Level& level = levels_.back();
        if (level.hasKey && !(std::string_view(level.lastKey) < std::string_view(name))) {
            outOfOrder_ = true;
            return false;
        }
        if (level.hasKey) out_ += ',';
        level.hasKey = true;
        level.lastKey = name;
        appendString(name);
        out_ += ':';
        return true;
    }
    bool end_object() {
        levels_.pop_back();
        out_ += '}';
        return true;
    }
    bool start_array(std::size_t) {
        beginValue();
        out_ += '[';
        levels_.emplace_back();
        return true;
    }
    bool end_array() {
        levels_.pop_back();
        out_ += ']';
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
    // NOLINTEND(readability-identifier-naming)

private:
    struct Level {
        bool isObject = false;
        bool hasKey = false;      // objects: a member came (its key writes the comma)
        bool hasElement = false;  // arrays: an element came
        std::string lastKey;
    };

    // An element of an array follows a comma; a member's value follows its key.
    void beginValue() {
        if (levels_.empty() || levels_.back().isObject) return;
        Level& level = levels_.back();
        if (level.hasElement) out_ += ',';
        level.hasElement = true;
    }

    bool value(std::string_view text) {
        beginValue();
        out_ += text;
        return true;
    }

    template <typename Integer>
    bool integer(Integer number) {
        beginValue();
        std::array<char, 24> digits{};
        const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), number);
        out_.append(digits.data(), static_cast<std::size_t>(written.ptr - digits.data()));
        return true;
    }

    void appendString(const std::string& text) {
        if (isPlainAscii(text)) {
            out_ += '"';
            out_ += text;
            out_ += '"';
        } else {
            out_ += jsonText(Json(text));  // the library's escaping
        }
    }

    std::string& out_;
    std::vector<Level> levels_;
    bool outOfOrder_ = false;
};

}  // namespace

std::optional<std::string> rewrittenJsonText(std::string_view utf8Json) {
    std::string out;
    out.reserve(utf8Json.size());
    RewritingReader reader(out);
    if (Json::sax_parse(utf8Json, &reader, nlohmann::detail::input_format_t::json, true)) return out;
    if (!reader.outOfOrder()) return std::nullopt;
    const Json value = Json::parse(utf8Json, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return jsonText(value);
}

}  // namespace ostrelle::shell
