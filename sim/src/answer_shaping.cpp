/*
 * Turns a command's outcome into a delivery plan: the delay, the pause and the pieces of each
 * copy. The faults set for whole groups of commands are combined with the command's own entry in
 * the answers map. The bytes are then changed in a fixed order: wrong id, truncation, split,
 * duplication. A withheld answer gives a plan with no copies.
 */
#include "ostrelle_sim/answer_shaping.hpp"

#include <utility>

namespace ostrelle::sim {

namespace {

// An answer too short to hold the whole id is left unchanged.
void putWrongId(Bytes& answer, AnswerForm form, CommandKey wrongId) {
    if (form == AnswerForm::TwoByte) {
        if (answer.size() > 1) answer[1] = static_cast<std::uint8_t>(wrongId);
    } else if (const std::size_t at = form == AnswerForm::Framed ? 6 : 2; answer.size() > at + 1) {
        answer[at] = static_cast<std::uint8_t>(wrongId >> 8);
        answer[at + 1] = static_cast<std::uint8_t>(wrongId);
    }
}

}  // namespace

AnswerPlan shapeAnswer(const Faults& faults, CommandKey key, AnswerForm form, std::optional<Bytes> success,
                       Bytes failure) {
    AnswerPlan plan;
    const auto found = faults.answers.find(key);
    const AnswerShape shape = found != faults.answers.end() ? found->second : AnswerShape{};
    plan.delay = shape.delay.value_or(faults.responseDelay);
    plan.pause = faults.splitPause;
    if (!success || faults.withhold.contains(key) || shape.withhold) return plan;
    Bytes answer = faults.fail.contains(key) || shape.fail ? std::move(failure) : std::move(*success);
    if (shape.wrongId) putWrongId(answer, form, *shape.wrongId);
    if (shape.truncate && *shape.truncate < answer.size()) answer.resize(*shape.truncate);
    std::size_t cut = 0;
    if (form != AnswerForm::Gatt) {
        // A split at or past the end leaves one piece; a split of 0 keeps the answer whole even
        // when splitResponses is set.
        if (shape.splitAt) cut = *shape.splitAt < answer.size() ? *shape.splitAt : 0;
        else if (faults.splitResponses) cut = answer.size() / 2;
    }
    std::vector<Bytes> pieces;
    if (cut == 0) {
        pieces.push_back(answer);
    } else {
        pieces.emplace_back(answer.begin(), answer.begin() + static_cast<std::ptrdiff_t>(cut));
        pieces.emplace_back(answer.begin() + static_cast<std::ptrdiff_t>(cut), answer.end());
    }
    plan.copies.push_back(pieces);
    if (shape.duplicate) plan.copies.push_back(std::move(pieces));
    return plan;
}

}  // namespace ostrelle::sim
