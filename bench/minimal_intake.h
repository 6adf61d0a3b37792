// The floor of the intake: the least that any plug-in must do to take a delivered policy from
// the host's parameter, through the same interface. Its plcId from the text's root start tag,
// the host's value of every field of every rule of each enabled list into one block per rule
// (the host writes each value where the block's copy is taken from), nothing checked.
#ifndef EDR_BENCH_MINIMAL_INTAKE_H_
#define EDR_BENCH_MINIMAL_INTAKE_H_

#include <cstddef>
#include <memory>
#include <vector>

#include "interfaces/host_interfaces.h"

namespace edr_bench {

// One rule's values, each with its terminator.
using RuleBlocks = std::vector<std::unique_ptr<WCHAR[]>>;

// Reads the rules into `blocks` (freed by the caller, outside the span measured); gives their
// number, 0 when the parameter has no elements.
size_t MinimalIntake(IFunParam* param, RuleBlocks* blocks);

}  // namespace edr_bench

#endif  // EDR_BENCH_MINIMAL_INTAKE_H_
