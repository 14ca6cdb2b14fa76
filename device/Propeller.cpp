// The Propeller boot-loader protocol: pulse encoder, LFSR handshake, image
// download and acknowledgement polls.  See Propeller.h.
#include "Propeller.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

using TClock = std::chrono::steady_clock;

// The encoder is one shared set for the process; this lock makes each
// Connect and each Load the only user of it while it runs.
std::mutex g_loaderLock;
// Connect and Load each reset this encoder and set its speed before use, so no half-filled frame
// or speed setting carries over from an earlier run.
TPulseEncoder g_encoder;

// Sent once before the handshake pulses, then once for every reply bit expected (250 + 8), and
// once per acknowledgement poll in WaitAck.
constexpr std::uint8_t kCalibration = 0xF9; // also the poll byte
// Used in both directions: 250 bits go out, and the chip must echo the next 250 of the same LFSR
// sequence.
constexpr int kHandshakeBits = 250;
// The version arrives as 8 reply bits, least significant first.
constexpr int kVersionBits = 8;
// Load flushes once more than this many encoded bytes are pending, so each write is a little over
// 512 bytes: up to one long's encoding more.
constexpr std::size_t kStreamChunk = 512;

// Deadlines are taken from a fixed point such as the DTR release, so an overrun in one step
// shortens the next wait instead of adding to it; a deadline already passed returns at once.
void sleepUntil(TClock::time_point when)
{
    auto now = TClock::now();
    if (when > now)
        std::this_thread::sleep_for(when - now);
}

int elapsedMs(TClock::time_point since)
{
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(TClock::now() - since).count());
}

// The extension keeps its dot and is lowercased, so "IMAGE.BINARY" gives ".binary" for
// checkImageFile's comparisons.
std::string lowerExtension(const std::string &path)
{
    std::string ext = std::filesystem::path(path).extension().string();
    for (char &c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

} // namespace

// ---------------------------------------------------------------- encoder

void TPulseEncoder::reset()
{
    m_out.clear();
    m_frame = 0;
    // Ten free positions: position 0, the idle-high stop bit of the previous frame, is taken first
    // by the next bit's high position.
    m_left = 10;
}

void TPulseEncoder::emitFrame(std::uint8_t orMask)
{
    // Shifting by 2 drops the stop and start positions; orMask forces d7 high when a low pulse has
    // to spill into the next frame.
    m_out.push_back(static_cast<char>(((m_frame >> 2) & 0xFF) | orMask));
    m_frame = 0;
    m_left = 10;
}

void TPulseEncoder::addHighPosition()
{
    // One extra high position after a long at high speed; it may complete the frame.
    setHigh(10 - m_left);
    if (--m_left == 0)
        emitFrame();
}

void TPulseEncoder::AddBit(bool bit, int index)
{
    // Worked example from an empty frame: three 0 bits set positions 0, 3 and 6 and leave m_left
    // at 1; Flush sets position 9, and bits 0, 3, 6, 9 shifted down by 2 give 0x92.
    const int width = bit ? 2 : 3; // the high position plus 1 or 2 low ones
    if (m_highSpeed && index == 31 && m_left < 4) {
        // Start the long's last bit in a fresh frame.
        while (m_left > 0) {
            setHigh(10 - m_left);
            --m_left;
        }
        emitFrame();
    }
    // The bit's high position is always the first free one.
    setHigh(10 - m_left);
    m_left -= width;
    if (m_left > 0)
        return;
    // The pulse ended exactly at position 9, so the stop bit follows it naturally.
    if (m_left == 0) {
        emitFrame();
        return;
    }
    // The low pulse would run into the stop bit: keep d7 high and let the
    // next frame's start bit (and data bits after it) carry the whole pulse.
    emitFrame(0x80);
    // The new frame begins with position 0 high, so its start bit (position 1) is the first low of
    // the pulse; m_left = 10 - width leaves position 2 low as well for a 0 bit. Example: m_left 2
    // and a 0 bit put the high at position 8, and d7, the stop bit, then start and d0 form high,
    // high, low, low.
    m_frame = 1;
    m_left = 10 - width;
}

void TPulseEncoder::EncodeLong(std::uint32_t value)
{
    for (int i = 0; i < 32; ++i)
        AddBit((value >> i) & 1, i);
    if (m_highSpeed)
        addHighPosition();
}

std::string TPulseEncoder::Flush()
{
    if (m_left < 10) {
        // The unused positions up to d7 are set high, which keeps the line idle after the last
        // pulse.
        for (int position = 10 - m_left; position <= 9; ++position)
            setHigh(position);
        emitFrame();
    }
    std::string bytes;
    // The swap hands over the bytes without a copy; reset() leaves m_highSpeed as it was.
    bytes.swap(m_out);
    reset();
    return bytes;
}

bool TPropellerLfsr::next()
{
    // The output is taken before the shift. Example: seed 0x50 yields 0, and feedback from bits 7,
    // 5, 4, 1 (0, 0, 1, 0) makes the state 0xA1.
    bool out = m_state & 1;
    int s = m_state;
    int feedback = ((s >> 7) ^ (s >> 5) ^ (s >> 4) ^ (s >> 1)) & 1;
    m_state = static_cast<std::uint8_t>(((s << 1) & 0xFE) | feedback);
    return out;
}

// ---------------------------------------------------------------- image

TPropeller::TPropeller() : TPropeller(std::make_unique<TBlockSerial>()) {}

TPropeller::TPropeller(std::unique_ptr<TBlockSerial> serial) : m_serial(std::move(serial)) {}

TPropeller::~TPropeller()
{
    // Disconnect swallows every exception from Close, so the destructor cannot throw.
    Disconnect();
}

bool TPropeller::LoadFile(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::string bytes(kImageSize, '\0');
    file.read(bytes.data(), kImageSize);
    // A short file sets eof and fail but not bad, so it is accepted and gcount gives its true
    // length. A file longer than 32768 bytes is cut to that length, and an empty one leaves the
    // image all zero.
    if (file.bad())
        return false;
    SetImage(reinterpret_cast<const std::uint8_t *>(bytes.data()),
             static_cast<std::size_t>(file.gcount()));
    return true;
}

void TPropeller::SetImage(const std::uint8_t *bytes, std::size_t count)
{
    m_image.fill(0);
    count = std::min<std::size_t>(count, kImageSize);
    for (std::size_t i = 0; i < count; ++i)
        m_image[i / 4] |= static_cast<std::uint32_t>(bytes[i]) << (8 * (i % 4));
}

std::uint32_t TPropeller::imageWord(int byteAddress) const
{
    std::uint32_t word = m_image[static_cast<std::size_t>(byteAddress / 4)];
    // An address that is a multiple of 4 reads the low half of its long; any other address reads
    // the high half.
    return (byteAddress % 4 == 0) ? (word & 0xFFFF) : (word >> 16);
}

void TPropeller::PrepareImage()
{
    // Long 2: variable base in the low word, stack base in the high word.
    const int varBase = static_cast<int>(imageWord(kHeaderVbase));
    const int stackBase = static_cast<int>(imageWord(kHeaderDbase));
    m_checksumValid = false;
    // Bases from a damaged file must not steer writes outside the buffer.
    if (varBase > kImageSize || stackBase < 8 || stackBase > kImageSize || stackBase % 4 != 0) {
        m_longCount = 0;
        return;
    }
    // Only the longs below the variable base are downloaded; Load sends this count first.
    m_longCount = varBase / 4;
    m_image[static_cast<std::size_t>(stackBase / 4 - 1)] = kStackMarker;
    m_image[static_cast<std::size_t>(stackBase / 4 - 2)] = kStackMarker;
    unsigned sum = 0;
    // The sum covers every byte below the stack base, the markers just written included; the image
    // is valid when its low byte is 0.
    for (int address = 0; address < stackBase; ++address)
        sum += (m_image[static_cast<std::size_t>(address / 4)] >> (8 * (address % 4))) & 0xFF;
    m_checksumValid = (sum & 0xFF) == 0;
}

std::string checkImageFile(const std::string &path)
{
    std::error_code error;
    // The error_code overloads report failure through `error` instead of throwing; a directory or
    // a missing path fails here.
    if (!std::filesystem::is_regular_file(path, error))
        return "Could not load binary file " + path;
    // The size first: a file far larger than the hub is not read at all.
    const std::uintmax_t fileSize = std::filesystem::file_size(path, error);
    if (error)
        return "Could not load binary file " + path;
    if (fileSize > static_cast<std::uintmax_t>(kImageSize))
        return path + " holds " + std::to_string(fileSize) +
               " bytes, more than the Propeller's 32768 bytes of RAM";
    std::ifstream file(path, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(fileSize), '\0');
    if (!file.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        return "Could not load binary file " + path;
    const std::size_t size = bytes.size();
    const std::string ext = lowerExtension(path);
    // At least 16 bytes are required before ImageWord reads the header.
    if (size < 16)
        return path + " is too short for a Propeller image (" + std::to_string(size) + " bytes)";
    if (size % 4 != 0)
        return path + " is not a whole number of longs (" + std::to_string(size) + " bytes)";
    const auto *image = reinterpret_cast<const std::uint8_t *>(bytes.data());
    const std::size_t varBase = ImageWord(image, size, kHeaderVbase);
    const std::size_t stackBase = ImageWord(image, size, kHeaderDbase);
    // The variable base must lie past the 16-byte header, and the stack base at least two longs
    // above it, inside the hub.
    if (varBase < 16 || varBase % 4 != 0 || stackBase < varBase + 8 || stackBase % 4 != 0 ||
        stackBase > static_cast<std::size_t>(kImageSize))
        return path + " has no valid Propeller image header";
    // Example: a .binary whose header gives varBase 256 but which holds 260 bytes is reported as
    // holding 4 bytes more; any other extension only has to reach varBase.
    std::size_t wanted = ext == ".eeprom" ? static_cast<std::size_t>(kImageSize) : varBase;
    if (ext == ".binary" || ext == ".eeprom") {
        if (size < wanted)
            return path + " is truncated: " + std::to_string(size) + " of " +
                   std::to_string(wanted) + " bytes";
        if (size > wanted)
            return path + " holds " + std::to_string(size - wanted) +
                   " bytes more than its header announces";
    } else if (size < varBase) {
        return path + " is truncated: " + std::to_string(size) + " of " + std::to_string(varBase) +
               " bytes";
    }
    return {};
}

// ---------------------------------------------------------------- connection

void TPropeller::Disconnect()
{
    try {
        m_serial->Close();
    } catch (...) {
    }
    // PortName is cleared even when Close threw.
    m_portName.clear();
}

void TPropeller::status(const std::string &text)
{
    if (OnStatus)
        OnStatus(text);
}

void TPropeller::progress()
{
    if (OnProgress)
        OnProgress();
}

bool TPropeller::send(const std::string &bytes)
{
    m_serial->SendString(bytes);
    m_bytesSent += bytes.size();
    // bytesSent counts the bytes even when the write failed; success is judged by lastError, which
    // Load clears first.
    return m_serial->lastError() == 0;
}

TPropeller::TBit TPropeller::ReceiveBit(int timeoutMs)
{
    std::string got = m_serial->RecvBlock(1, timeoutMs);
    if (got.empty())
        return BitNone;
    auto byte = static_cast<std::uint8_t>(got[0]);
    // Only 0xFE (a 0) and 0xFF (a 1) are reply bits; any other byte counts as no reply.
    if ((byte & 0xFE) != 0xFE)
        return BitNone;
    return (byte & 1) ? BitOne : BitZero;
}

void TPropeller::discardInput()
{
    auto start = TClock::now();
    while (elapsedMs(start) < m_timings.discardLimitMs) {
        try {
            // Each read waits 10 ms, so the loop ends after 10 quiet ms or discardLimitMs,
            // whichever comes first; a read that throws also ends it.
            if (m_serial->RecvBlock(1024, 10).empty())
                break;
        } catch (...) {
            break;
        }
    }
}

void TPropeller::discardPending(int quietMs)
{
    const auto start = TClock::now();
    while (elapsedMs(start) < m_timings.discardLimitMs)
        if (m_serial->RecvBlock(1024, quietMs).empty())
            break;
}

bool TPropeller::openAndReset(const std::string &device)
{
    try {
        m_serial->Open(device);
    } catch (const TSerialError &error) {
        // Any other exception leaves m_openError at 0.
        m_openError = error.reason();
        return false;
    } catch (...) {
        return false;
    }
    if (!m_serial->Configure(BaudRate, 8, 'N', 1, false, false)) {
        // ENOTTY covers a configure failure that set no error, such as a file that is no serial
        // device.
        m_openError = m_serial->lastError() ? m_serial->lastError() : ENOTTY;
        Disconnect();
        return false;
    }
    // DTR is held active for resetPulseMs and then released; `released` in connectLocked times
    // from that release.
    m_serial->SetDTR(false);
    m_serial->SetDTR(true);
    sleepUntil(TClock::now() + std::chrono::milliseconds(m_timings.resetPulseMs));
    m_serial->SetDTR(false);
    return true;
}

int TPropeller::Connect(const std::string &device)
{
    std::lock_guard lock(g_loaderLock);
    return connectLocked(device);
}

int TPropeller::connectLocked(const std::string &device)
{
    m_version = 0;
    m_errorText.clear();
    m_openError = 0;
    m_bytesSent = 0;
    TPropellerLfsr lfsr;
    g_encoder.reset();
    g_encoder.setHighSpeed(false);

    // The whole handshake is encoded before the port opens, so only the timed waits lie between
    // the reset and the send. Handshake bits use index 0, so the high-speed rule never applies.
    std::string handshake(1, static_cast<char>(kCalibration));
    for (int i = 0; i < kHandshakeBits; ++i)
        g_encoder.AddBit(lfsr.next(), 0);
    handshake += g_encoder.Flush();
    // One calibration byte for each reply bit expected.
    handshake.append(kHandshakeBits + kVersionBits, static_cast<char>(kCalibration));

    Disconnect();
    if (!openAndReset(device)) {
        m_errorText = "Unable to open port";
        return 0;
    }
    const auto released = TClock::now();
    m_portName = device;
    g_encoder.setHighSpeed(BaudRate > 115200);

    // Defaults: input is drained from 35 ms after the release and the handshake goes out at 95 ms;
    // if draining ran later, the send follows at once.
    sleepUntil(released + std::chrono::milliseconds(m_timings.discardAfterResetMs));
    discardInput();
    m_serial->Purge();
    sleepUntil(released + std::chrono::milliseconds(m_timings.handshakeAfterResetMs));
    if (!send(handshake)) {
        m_errorText = "Catastrophic Communication Error";
        Disconnect();
        return 0;
    }

    auto fail = [this](const std::string &text) {
        m_errorText = text;
        // Up to 1024 late bytes are read for 50 ms before the port closes.
        m_serial->RecvBlock(1024, 50);
        Disconnect();
        return 0;
    };
    for (int i = 1; i <= kHandshakeBits; ++i) {
        TBit bit = ReceiveBit(m_timings.handshakeReplyMs);
        if (bit == BitNone)
            return fail("Timeout Failed at Read " + std::to_string(i));
        // The same LFSR continues, so the chip must echo bits 251 to 500 of the sequence.
        if ((bit == BitOne) != lfsr.next())
            return fail("Mismatch Failed at Read " + std::to_string(i));
    }
    int version = 0;
    for (int i = 0; i < kVersionBits; ++i) {
        TBit bit = ReceiveBit(m_timings.handshakeReplyMs);
        if (bit == BitNone)
            return fail("");
        // Example: a first bit 1 followed by seven 0 bits gives version 1.
        version |= (bit == BitOne ? 1 : 0) << i;
    }
    // A version of 0 closes the port and leaves ErrorText empty.
    if (version == 0) {
        Disconnect();
        return 0;
    }
    m_version = version;
    return version;
}

// ---------------------------------------------------------------- download

TPropeller::TAck TPropeller::WaitAck()
{
    // Nothing is owed to the host before its first poll of a stage. Bytes already
    // waiting are answers to something else (a duplicated acknowledgement, a version
    // bit too many, or replies the chip gave to download bytes it misread as polls);
    // taken for this stage's answer they would report work the chip has not done.
    discardPending(0);
    const auto start = TClock::now();
    for (int poll = 0; poll < m_timings.ackPolls; ++poll) {
        progress();
        m_serial->SendByte(kCalibration);
        ++m_bytesSent;
        if (m_serial->lastError() != 0)
            return AckSendFailed;
        // The time limit is checked after each poll is sent; with the defaults 101 polls of up to
        // 50 ms each come close to the 5000 ms limit.
        if (elapsedMs(start) > m_timings.ackTimeLimitMs)
            return AckTooLong;
        switch (ReceiveBit(m_timings.loadReplyMs)) {
        // A 0 bit acknowledges the stage, a 1 bit refuses it.
        case BitZero: return AckOk;
        case BitOne: return AckRefused;
        case BitNone: break;
        }
    }
    return AckNoReply;
}

bool TPropeller::ackStep(const char *text, const char *sendFailed, const char *timeout,
                         const char *refused)
{
    status(text);
    switch (WaitAck()) {
    case AckOk: return true;
    case AckSendFailed: m_errorText = sendFailed; return false;
    case AckTooLong:
    case AckNoReply: m_errorText = timeout; return false;
    case AckRefused: m_errorText = refused; return false;
    }
    // Reached only for a value outside the listed enumerators.
    return false;
}

bool TPropeller::Load(int command)
{
    std::lock_guard lock(g_loaderLock);
    return loadLocked(command);
}

bool TPropeller::loadLocked(int command)
{
    m_errorText.clear();
    m_longsSent = 0;
    // An out-of-range command fails with ErrorText empty.
    if (command < 1 || command > 3)
        return false;
    // The port must still be open from a successful Connect.
    if (!m_serial->isOpen()) {
        m_errorText = "Unable to open port";
        return false;
    }
    // A stale error from the handshake would otherwise fail the first send.
    m_serial->clearError();
    const char *const catastrophic = "Catastrophic Communication Error";
    g_encoder.reset();
    g_encoder.setHighSpeed(BaudRate > 115200);

    g_encoder.EncodeLong(static_cast<std::uint32_t>(command));
    bool sent = send(g_encoder.Flush());
    // m_longCount comes from PrepareImage; without it, or with a bad header, it is 0 and no image
    // longs follow.
    g_encoder.EncodeLong(static_cast<std::uint32_t>(m_longCount));
    sent = sent && send(g_encoder.Flush());
    if (!sent) {
        m_errorText = catastrophic;
        return false;
    }
    status("Loading RAM " + std::to_string(m_longCount) + " Longs");
    for (int i = 0; i < m_longCount; ++i) {
        g_encoder.EncodeLong(m_image[static_cast<std::size_t>(i)]);
        m_longsSent = i + 1;
        if (g_encoder.pendingBytes() > kStreamChunk) {
            if (!send(g_encoder.Flush())) {
                m_errorText = catastrophic;
                return false;
            }
            progress();
        }
    }
    if (!send(g_encoder.Flush())) {
        m_errorText = catastrophic;
        return false;
    }
    m_serial->Drain();
    // Errors from Drain surface through lastError, so they are checked here.
    if (m_serial->lastError() != 0) {
        m_errorText = catastrophic;
        return false;
    }
    // A reply bit too many from the handshake can still be on its way while the image
    // streams out; let the line fall quiet for one reply time before the first poll.
    discardPending(m_timings.loadReplyMs);
    if (!ackStep("RAM Verify", catastrophic, "Communication Timeout verifying RAM", "Ram verify error"))
        return false;
    // Commands 2 and 3 take the same path below; they differ only in the command long sent first.
    if (command == 1)
        return true;
    if (!ackStep("Programing EEPROM", catastrophic, "Communication Timeout writing EEPROM",
                 "EEPROM Program Error"))
        return false;
    return ackStep("Verifying EEPROM", catastrophic, "Communication Timeout verifying EEPROM",
                   "EEPROM Verify Error");
}
