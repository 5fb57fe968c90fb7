#pragma once
// A headset's answer to one command with the answer faults applied: a pure function of the fault switches,
// the command and the answers the headset would give, so each switch can be checked on exact bytes.
#include <chrono>
#include <optional>
#include <vector>

#include "ostrelle_sim/bytes.hpp"
#include "ostrelle_sim/config.hpp"

namespace ostrelle::sim {

// Where an answer goes: the main model's framed command channel, a two-byte family's data channel, or GATT
// (never split there; the answer id sits at bytes 6-7 framed, 2-3 over GATT, byte 1 after F6).
enum class AnswerForm { Framed, TwoByte, Gatt };

// What goes back on an RFCOMM channel for one command, with the answer faults applied.
struct AnswerPlan {
    std::vector<std::vector<Bytes>>
        copies;                          // each copy of the answer in the pieces it is written in; none when withheld
    std::chrono::milliseconds delay{0};  // from the command's arrival, on the headset's clock
    std::chrono::milliseconds pause{0};  // longest wait (real time) for the reader between two pieces
    std::vector<Injection> injections;   // to write right after the answer
};

// The copies of an answer after withhold, fail, wrong id, truncate, split and duplicate, with the delay and
// pause the switches give it; no injections (the headset adds those it queued). No success: the headset
// has no answer of its own, so none goes out.
AnswerPlan shapeAnswer(const Faults& faults, CommandKey key, AnswerForm form, std::optional<Bytes> success,
                       Bytes failure);

}  // namespace ostrelle::sim
