#pragma once
// A connect procedure runs on its connection's thread. Once the connection is asked to stop, the
// transport's waits on that thread end at once (a command's answer, the next channel to try) and
// no further command goes out from it, so a detach never waits out a procedure talking to a
// headset that does not answer. Commands of other threads (a detach's own, battery polling) are
// not affected.
#include <atomic>

namespace ostrelle {

// Ties the calling thread's transport waits to `stop` for as long as the scope lives.
class ProcedureStopScope {
public:
    explicit ProcedureStopScope(const std::atomic<bool>& stop);
    ~ProcedureStopScope();
    ProcedureStopScope(const ProcedureStopScope&) = delete;
    ProcedureStopScope& operator=(const ProcedureStopScope&) = delete;

private:
    const std::atomic<bool>* previous_;
};

// True on a thread whose procedure was asked to stop; false on any other thread.
bool procedureStopRequested();

}  // namespace ostrelle
