// One row of the fault table in markdown (scripts/faults.sh writes the
// header above the rows, in matrix order).
#pragma once

#include <cstdint>
#include <string>

#include "case_run.h"
#include "fault_case.h"

namespace nuxkerm::faults {

std::string TableRow(const FaultCase &Case, const CaseOutcome &Out);

} // namespace nuxkerm::faults
