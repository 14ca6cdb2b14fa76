// The DAT assembler's door to the constant-expression evaluator.
#include "DatExpression.h"

#include "ConstantExpr.h"

// With allowFloat the full evaluator runs and its float flag is passed on; otherwise the
// integer-only evaluator runs and isFloat stays false.
TDatValue evaluateDatExpression(PToken &t, std::uint32_t terminators, bool allowFloat)
{
    TDatValue v;
    if (allowFloat) {
        TConstantResult r;
        v.ok = EvaluateConstantExpression(t, terminators, r);
        v.isFloat = r.isFloat;
        v.value = r.value;
    } else {
        v.ok = EvaluateIntegerConstantExpression(t, terminators, v.value);
    }
    return v;
}
