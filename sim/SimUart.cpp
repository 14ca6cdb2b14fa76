#include "SimUart.h"

#include <cmath>

TSimUart::TSimUart(TSimChip &chip, std::uint32_t baud) : m_chip(chip), m_baud(baud ? baud : 115200)
{
    m_chip.setInput(kReceivePin, true);
    m_chip.addPinListener([this](std::uint64_t clock, std::uint32_t outputs, std::uint32_t directions) {
        onPins(clock, outputs, directions);
    });
}

void TSimUart::setBaud(std::uint32_t baud)
{
    if (baud)
        m_baud = baud;
}

void TSimUart::reset()
{
    m_lineHigh = true;
    m_inFrame = false;
    m_output.clear();
    m_queue.clear();
    m_bit = -1;
    m_sendStart = 0;
    m_chip.setInput(kReceivePin, true);
}

double TSimUart::bitClocks() const
{
    return double(m_chip.clockRate()) / m_baud;
}

// An undriven transmit pin reads high, as the line idles.
void TSimUart::onPins(std::uint64_t clock, std::uint32_t outputs, std::uint32_t directions)
{
    const std::uint32_t bit = 1u << kTransmitPin;
    const bool high = !(directions & bit) || (outputs & bit);
    if (high == m_lineHigh)
        return;
    decodeUntil(clock);
    m_lineHigh = high;
    if (!high && (!m_inFrame || m_sampled >= 8)) {
        m_inFrame = true;
        m_frameStart = double(clock);
        m_sampled = 0;
        m_shift = 0;
    }
}

// Samples every data bit and the stop bit whose middle lies before `clock`, with
// the level the line has had since the last edge.
void TSimUart::decodeUntil(std::uint64_t clock)
{
    const double bit = bitClocks();
    while (m_inFrame) {
        const double sampleAt = m_frameStart + bit * (1.5 + m_sampled);
        if (sampleAt >= double(clock))
            return;
        if (m_sampled < 8) {
            m_shift |= std::uint32_t(m_lineHigh) << m_sampled;
            ++m_sampled;
            continue;
        }
        if (m_lineHigh)
            m_output.push_back(static_cast<char>(m_shift));
        m_inFrame = false;
    }
}

void TSimUart::send(std::string_view bytes)
{
    m_queue.insert(m_queue.end(), bytes.begin(), bytes.end());
    if (m_bit < 0)
        startFrame();
}

void TSimUart::startFrame()
{
    if (m_queue.empty()) {
        m_bit = -1;
        return;
    }
    m_frame = std::uint32_t(m_queue.front()) << 1 | 1u << 9;
    m_queue.pop_front();
    m_bit = 0;
    m_sendStart = std::max(m_sendStart + 10 * bitClocks(), double(m_chip.clock()));
}

std::uint64_t TSimUart::nextEvent() const
{
    if (m_bit < 0)
        return kSimNever;
    return static_cast<std::uint64_t>(std::ceil(m_sendStart + m_bit * bitClocks()));
}

void TSimUart::advance()
{
    while (m_bit >= 0 && nextEvent() <= m_chip.clock()) {
        m_chip.setInput(kReceivePin, m_frame >> m_bit & 1);
        if (++m_bit == 10)
            startFrame();
    }
    decodeUntil(m_chip.clock());
}

void TSimUart::runChipUntil(std::uint64_t clock)
{
    while (m_chip.clock() < clock && m_chip.anyCogRunning()) {
        m_chip.runUntil(std::min(clock, nextEvent()));
        advance();
    }
    advance();
}

std::string TSimUart::takeOutput()
{
    std::string out;
    out.swap(m_output);
    return out;
}
