// The two counters of each cog, brought up to date lazily.
//
// Between two pin changes a counter adds FRQ to PHS either on every clock or on
// none (the NCO, DUTY and PLL modes always; the detector and logic modes when
// their condition on pins A and B holds), so catching up is one multiplication.
// Edge detectors add FRQ once per edge, counted when the pins change. The NCO
// and DUTY outputs are computed from PHS at the moment someone reads the pins.
//
// CTR modes (bits 30..26): 1-3 PLL, 4/5 NCO single/differential, 6/7 DUTY,
// 8/9 POS detector, 10/11 POS edge, 12/13 NEG detector, 14/15 NEG edge (odd:
// with feedback), 16-31 LOGIC, the condition's truth table indexed by A and B.
#include "SimChip.h"

namespace {

bool pin(std::uint32_t levels, int n)
{
    return levels >> n & 1;
}

// Whether a level-counting mode adds FRQ on a clock with these pins.
bool levelCondition(std::uint32_t mode, bool a, bool b)
{
    if (mode >= 1 && mode <= 7)
        return true;
    switch (mode) {
    case 8: case 9: return a;
    case 12: case 13: return !a;
    default: break;
    }
    if (mode >= 16)
        return (mode - 16) >> (int(a) + 2 * int(b)) & 1;
    return false;
}

} // namespace

void TSimChip::syncCounter(TSimCounter &counter, std::uint64_t at)
{
    if (at <= counter.syncedAt)
        return;
    const std::uint64_t clocks = at - counter.syncedAt;
    counter.syncedAt = at;
    const std::uint32_t mode = counter.mode();
    if (mode == 0)
        return;
    const std::uint32_t levels = pinLevels();
    if (levelCondition(mode, pin(levels, counter.pinA()), pin(levels, counter.pinB())))
        counter.phs += counter.frq * static_cast<std::uint32_t>(clocks);
}

void TSimChip::syncCounters(std::uint64_t at)
{
    for (TSimCog &cog : m_cogs) {
        if (!cog.running)
            continue;
        syncCounter(cog.ctra, at);
        syncCounter(cog.ctrb, at);
    }
}

void TSimChip::countEdges(std::uint32_t before, std::uint32_t after)
{
    for (TSimCog &cog : m_cogs) {
        if (!cog.running)
            continue;
        for (TSimCounter *counter : {&cog.ctra, &cog.ctrb}) {
            const std::uint32_t mode = counter->mode();
            const bool was = pin(before, counter->pinA()), is = pin(after, counter->pinA());
            if (((mode == 10 || mode == 11) && !was && is) ||
                ((mode == 14 || mode == 15) && was && !is))
                counter->phs += counter->frq;
        }
    }
}

std::uint32_t TSimChip::counterOutputs(const TSimCog &cog, std::uint64_t at) const
{
    std::uint32_t outputs = 0;
    for (const TSimCounter *counter : {&cog.ctra, &cog.ctrb}) {
        const std::uint32_t mode = counter->mode();
        if (mode == 0)
            continue;
        const std::uint32_t a = 1u << counter->pinA(), b = 1u << counter->pinB();
        const auto elapsed = static_cast<std::uint32_t>(at - counter->syncedAt);
        bool level;
        if (mode <= 5) {
            level = (counter->phs + counter->frq * elapsed) >> 31;
        } else if (mode <= 7) {
            const std::uint32_t before = counter->phs + counter->frq * (elapsed - 1);
            level = before + counter->frq < before;
        } else {
            // Detectors with feedback drive B with the inverse of A.
            if (mode < 16 && (mode & 1))
                outputs |= (pinLevels() & a) ? 0 : b;
            continue;
        }
        outputs |= level ? a : 0;
        if (mode == 5 || mode == 7)
            outputs |= level ? 0 : b;
    }
    return outputs;
}
