/*
 * Holds one stop flag pointer per thread, null outside a scope. Nested scopes must end in reverse
 * order, as each restores its predecessor's pointer.
 */
#include "transport/procedure_stop.hpp"

namespace ostrelle {

namespace {

thread_local const std::atomic<bool>* procedureStop = nullptr;

}  // namespace

ProcedureStopScope::ProcedureStopScope(const std::atomic<bool>& stop) : previous_(procedureStop) {
    procedureStop = &stop;
}

ProcedureStopScope::~ProcedureStopScope() { procedureStop = previous_; }

bool procedureStopRequested() { return procedureStop != nullptr && procedureStop->load(); }

}  // namespace ostrelle
