// The constant-expression evaluator as the DAT assembler uses it: operands,
// data values, repeat counts and directive values. One door, so the
// assembler does not depend on how the evaluator is called.
#pragma once

#include "records.h"

#include <cstdint>

struct TDatValue {
    bool ok = false;       // false: an error has been reported
    bool isFloat = false;  // value holds single-precision bits
    std::int32_t value = 0;
};

// Evaluates the expression at `t` up to the first top-level token of a kind
// in `terminators`, leaving `t` there. With `allowFloat` false a float result
// is an error.
TDatValue evaluateDatExpression(PToken &t, std::uint32_t terminators, bool allowFloat);
