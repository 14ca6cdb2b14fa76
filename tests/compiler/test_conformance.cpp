// The whole compiler against the reference images of the corpus: every program the
// manifest lists is compiled in-process (optimisations off, its own folder then the
// corpus library on the search path) and both images are compared by MD5, the
// `.binary` (programSize bytes) and the `.eeprom` (all 32768).
//
// Two tables excuse a difference:
// - kFloatPrograms: qon converts some float literals one unit in the last place away
//   from the reference compiler's correctly rounded value. Such a program may differ
//   only inside the listed constants (little-endian where DAT data holds them, most
//   significant byte first where bytecode pushes them) and in the checksum byte. Each
//   row names the program's set: the literals it uses, whose reference bits and qon's
//   come from the corpus's float_literals.tsv, and the CON constants computed from them.
// - kKnownMismatches: faults still open, one line of cause each. A listed program that
//   starts to match is reported ("now matches") so that its row can go.
// The six programs in kExtensionPrograms guard their OBJ entries with #ifdef; the
// reference images were made with the preprocessor active, which qon runs only under
// option bit $20, so those are compiled with that bit and must match exactly.
#include "compile_program.h"
#include "md5.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

// source: the literal as written, or the CON constant computed from such literals;
// reference / converted: its 32-bit value in the reference image and in qon's.
struct TFloatConstant {
    std::string_view source;
    std::uint32_t reference;
    std::uint32_t converted;
};

struct TFloatSet {
    std::string_view literals;                    // float_literals.tsv rows, space-separated
    std::span<const TFloatConstant> computed{};   // CON constants computed from them
};

struct TFloatProgram {
    std::string_view program;
    const TFloatSet *set;
};

// CON constants computed from listed literals, which float_literals.tsv cannot hold:
// DynamicMathLib's lat/lon factors divide listed literals by 600000.0, Retronitus's
// note table scales by nf = 0.9438743967, SNEcog's levels by 0.9 and its oscillator by
// 3_579_545.0.
constexpr TFloatConstant kDegFractionFactors[] = {
    {"lonD = 0.118/degfraction", 0x34532B52, 0x34532B53},
    {"latC = 1.175/degfraction", 0x36036BE9, 0x36036BEA},
    {"latA = 111132.92/degfraction", 0x3E3DAAB7, 0x3E3DAAB6},
    {"lonB = 111412.84/degfraction", 0x3E3E2504, 0x3E3E2503},
    {"latD = -0.023/degfraction", 0xB324A3F2, 0xB324A3F3},
};
constexpr TFloatConstant kRetronitusNotes[] = {
    {"trunc(f01)", 0x36A5EEC0, 0x36A5EC40},
    {"trunc(f02)", 0x39E5D0C0, 0x39E5CE80},
    {"trunc(f03)", 0x3D572A40, 0x3D572800},
    {"trunc(f04)", 0x40FCEC00, 0x40FCEA00},
    {"trunc(f05)", 0x44DA3400, 0x44DA3200},
    {"trunc(f06)", 0x48F24F00, 0x48F24D80},
    {"trunc(f07)", 0x4D48BD00, 0x4D48BC00},
    {"trunc(f08)", 0x51E13280, 0x51E13200},
    {"trunc(f09)", 0x56BF9D00, 0x56BF9C80},
    {"trunc(f10)", 0x5BE82500, 0x5BE82480},
};
constexpr TFloatConstant kSNEcogConstants[] = {
    {"OSC_FREQ_CALIBRATION >> 1", 0x0028F6F2, 0x0028F6F3},
    {"OSC_FREQ_CALIBRATION", 0x0051EDE5, 0x0051EDE6},
    {"trunc(AMPLITUDE_LEVEL_7)", 0x05BC1C50, 0x05BC1C58},
    {"trunc(AMPLITUDE_LEVEL_6)", 0x0738C5E0, 0x0738C5F0},
    {"trunc(AMPLITUDE_LEVEL_5)", 0x091822E0, 0x091822F0},
    {"trunc(AMPLITUDE_LEVEL_4)", 0x0B73CAD0, 0x0B73CAE0},
    {"trunc(AMPLITUDE_LEVEL_3)", 0x0E6BF7F0, 0x0E6BF810},
    {"trunc(AMPLITUDE_LEVEL_2)", 0x12293FC0, 0x12293FE0},
    {"trunc(AMPLITUDE_LEVEL_1)", 0x16DEBD80, 0x16DEBDA0},
    {"trunc(AMPLITUDE_LEVEL_0)", 0x1CCCCCC0, 0x1CCCCCE0},
};

// One set per group of programs that shares its constants, named after the first program
// of the group (copies of Float32 and DynamicMathLib sit in many folders): the literals
// of the corpus's float_literals.tsv that the programs use (a leading '-' is a negated
// literal) and the constants computed from them.
constexpr TFloatSet kCNC6{
    "1.0010 1.0154 1.0175 1.0347 1.0506 1.0721 1.0771 1.0821 1.0872 1.1030 "
    "1.1166 1.1367 1.1396 1.1426 1.1547 1.1641 1.1835 1.1935 1.2366 1.2481 "
    "1.2639 1.2762 1.2804 1.3019 1.3063 1.3199 1.3292 1.3387 1.3788 1.4003 "
    "1.4464 1.4974 1.5110 1.5542 1.5772 1.5851 1.6180 1.6352 1.6440 1.6713 "
    "1.7100 1.7201 1.7408 1.7733 1.7846 1.7961 1.8078 1.8443 1.8831 1.9104 "
    "2.0673 2.0852 2.3187 2.4846 2.7736 2.8173 2.8631 2.9112 3.1946 3.2618 "
    "3.4102 4.1529 6.7490"};
constexpr TFloatSet k3DfixOLED104{"0.99997723 298.257223563"};
constexpr TFloatSet kFloat32A{"0.99997723"};
constexpr TFloatSet kConvSensirion{"0.4343 1.8 17.62"};
constexpr TFloatSet kCreateOI{"0.99997723 57.2957795"};
constexpr TFloatSet kDynamicMathLib{"0.017453293 57.2957795", kDegFractionFactors};
constexpr TFloatSet kDynamicMathLib2{"0.0017453293 0.017453293 0.99997723 57.2957795"};
constexpr TFloatSet kF32test{
    "0.99997723 9.99999576E-01 9.99999812E-01 9.99999953E-01 1.570489531 "
    "1.570796327 1.571103123 1.572330308 3.140058673 3.140979061 "
    "3.141285857 3.14159265 3.14189945 3.142206246 4.711161796 4.711468592 "
    "8.317680958 8.317686574 8.317703909 8.317707815 4095.066 4095.135 "
    "4095.196 4095.466 4095.477 4095.596 4095.651 4095.674 4095.761 "
    "4095.947 4095.971 4095.977 -9.99999576E-01 -9.99999812E-01 "
    "-9.99999953E-01"};
constexpr TFloatSet kFME{"0.301029995663981"};
constexpr TFloatSet kFloatDemo{"-0.0000000000194"};
constexpr TFloatSet kGeneralSensorModel{"9.3910137E-1 9.806"};
constexpr TFloatSet kMainProgram{"1.8"};
constexpr TFloatSet kINSFlatEarth{"0.345 1.234 -0.234"};
constexpr TFloatSet kRetronitus{"", kRetronitusNotes};
constexpr TFloatSet kComplementaryFilterDemo{"0.98"};
constexpr TFloatSet kMPU9150Spin{"0.285 0.301029995663981 57.2957795"};
constexpr TFloatSet kMPU9150SpinBasic{"0.285"};
constexpr TFloatSet kCogTestOfMultiUART{"3.14159265"};
constexpr TFloatSet kGPRMCGpsParserSD{"0.017453293 0.514444444 57.2957795", kDegFractionFactors};
constexpr TFloatSet kNavAIMain{
    "0.015467924242424242424242424242424 0.017453293 0.514444444 0.99 1.95 "
    "57.2957795 99.98",
    kDegFractionFactors};
constexpr TFloatSet kSNEcog{"", kSNEcogConstants};
constexpr TFloatSet kAnalemmaTraceDemo{
    "0.258 0.510 0.678 0.99997723 3.648 7.416 9.228 58.1 121.47 -0.575"};
constexpr TFloatSet kHelioStatDemo{"0.258 0.510 0.678 0.99997723 3.648 7.416 9.228 58.1 -0.575"};
constexpr TFloatSet kFPU32MATRIXDemo{"0.1234 0.67 0.85 1.234 6.28 9.808"};
constexpr TFloatSet kFPU64FFTDemo{"-3.125"};
constexpr TFloatSet kFPU64SPIDemo{"2010.2010 2011.2011 2014.2014 2016.2016 2017.2017"};

constexpr TFloatProgram kFloatPrograms[] = {
    {"3-Axis CNC Control Package/3-Axis_CNC_1/CNC6.spin", &kCNC6},
    {"3DfixOLED/3Dfix_OLED_1_04_-_Archive__Date_2008.09.03__Time_20.08/3Dfix_OLED_1_04.spin", &k3DfixOLED104},
    {"3DfixOLED/3Dfix_OLED_1_04_-_Archive__Date_2008.09.03__Time_20.08/Float32A.spin", &kFloat32A},
    {"3DfixOLED/3Dfix_OLED_1_04_-_Archive__Date_2008.09.03__Time_20.08/Float32Full.spin", &kFloat32A},
    {"3DfixOLED/3Dfix_OLED_1_04_-_Archive__Date_2008.09.03__Time_20.08/Maidenhead_1_08.spin", &k3DfixOLED104},
    {"Convert Sensirion/Conv_Sensirion.spin", &kConvSensirion},
    {"CreateOI for the iRobot Create/CreateOI.spin", &kCreateOI},
    {"CreateOI for the iRobot Create/DynamicMathLib_Short.spin", &kCreateOI},
    {"CreateOI for the iRobot Create/Float32ADML.spin", &kFloat32A},
    {"Driver for AMD Am9511A Arithmetic processor (vintage 8-bit floating point coprocessor)/am9511/test_am9511.spin", &kFloat32A},
    {"Dynamic Math Lib - Nav Optimized/DynamicMathLib.spin", &kDynamicMathLib},
    {"Dynamic Math Lib/DynamicMathLib.spin", &kDynamicMathLib2},
    {"Dynamic Math Lib/Float32ADML.spin", &kFloat32A},
    {"F32 - Concise floating point code for the Propeller/F32_test.spin", &kF32test},
    {"F32 - Concise floating point code for the Propeller/Float32A.spin", &kFloat32A},
    {"F32 - Concise floating point code for the Propeller/Float32Full.spin", &kFloat32A},
    {"Float Math Extended/FME.spin", &kFME},
    {"Floating Point Demo/Float_Demo_-_Archive__Date_2008.02.27__Time_13.17/Float_Demo.spin", &kFloatDemo},
    {"General MEMS Sensor Model/General_Sensor_Model_-_Archive__Date_2009.07.05__Time_16.15/General_Sensor_Model.spin", &kGeneralSensorModel},
    {"HIH-6131 and LM76CHM Demo/MainProgram.spin", &kMainProgram},
    {"Humidity & Temperature Sensor TI HDC10x0/Float32Full.spin", &kFloat32A},
    {"Humidity & Temperature Sensor TI HDC10x0/HDC1000Demo.spin", &kFloat32A},
    {"INS Math Flat Earth/INS_Flat_Earth_-_Archive__Date_2009.05.10__Time_19.05/INS_Flat_Earth.spin", &kINSFlatEarth},
    {"JET Engine Tile & Sprite driver/JETENGN1/Retronitus.spin", &kRetronitus},
    {"JET Engine Tile & Sprite driver/JETENGN1/demo.spin", &kRetronitus},
    {"JET Engine Tile & Sprite driver/JETENGN1/demo_music.spin", &kRetronitus},
    {"JET Engine Tile & Sprite driver/JETENGN2/Retronitus.spin", &kRetronitus},
    {"JET Engine Tile & Sprite driver/JETENGN2/demo.spin", &kRetronitus},
    {"JET Engine Tile & Sprite driver/JETENGN2/demo_music.spin", &kRetronitus},
    {"Kalman Filtered IMU via 5DOF Accelerometer & Gyro/IMU_-_Archive__Date_20081.03.09__Time_21.22/Float32A.spin", &kFloat32A},
    {"Kalman Filtered IMU via 5DOF Accelerometer & Gyro/IMU_-_Archive__Date_20081.03.09__Time_21.22/Float32Full.spin", &kFloat32A},
    {"Kalman Filtered IMU via 5DOF Accelerometer & Gyro/IMU_-_Archive__Date_20081.03.09__Time_21.22/IMU.spin", &kFloat32A},
    {"MPU-6050 Complementary Filter Demo/cFilter/cFilter/Complementary Filter Demo.spin", &kComplementaryFilterDemo},
    {"MPU-9150 Driver (Spin)/FME.spin", &kFME},
    {"MPU-9150 Driver (Spin)/MPU-9150_Spin.spin", &kMPU9150Spin},
    {"MPU-9150 Driver (Spin)/MPU-9150_Spin_Basic.spin", &kMPU9150SpinBasic},
    {"MPU-9150 Driver (Spin)/MPU-9150_Spin_Demo.spin", &kMPU9150SpinBasic},
    {"MultiPortUART with C# (windows) client/CogTestOfMultiUART.spin", &kCogTestOfMultiUART},
    {"MultiPortUART with C# (windows) client/MultiUART_demo.spin", &kCogTestOfMultiUART},
    {"NAVCOM AI Base files/AI_CURRENT_WORKING_STABLE/DynamicMathLib.spin", &kDynamicMathLib},
    {"NAVCOM AI Base files/AI_CURRENT_WORKING_STABLE/FtoF.spin", &kDynamicMathLib},
    {"NAVCOM AI Base files/AI_CURRENT_WORKING_STABLE/GPRMCGpsParser_SD.spin", &kGPRMCGpsParserSD},
    {"NAVCOM AI Base files/AI_CURRENT_WORKING_STABLE/NavAI_Main.spin", &kNavAIMain},
    {"NAVCOM AI Base files/AI_CURRENT_WORKING_STABLE/SerialSensorParserOld.spin", &kDynamicMathLib},
    {"NAVCOM AI Base files/AI_CURRENT_WORKING_STABLE/equationparser_RPN.spin", &kDynamicMathLib},
    {"NAVCOM AI Reference Design/AI_CURRENT_WORKING_STABLE/DynamicMathLib.spin", &kDynamicMathLib},
    {"NAVCOM AI Reference Design/AI_CURRENT_WORKING_STABLE/FtoF.spin", &kDynamicMathLib},
    {"NAVCOM AI Reference Design/AI_CURRENT_WORKING_STABLE/GPRMCGpsParser_SD.spin", &kGPRMCGpsParserSD},
    {"NAVCOM AI Reference Design/AI_CURRENT_WORKING_STABLE/NavAI_Main.spin", &kNavAIMain},
    {"NAVCOM AI Reference Design/AI_CURRENT_WORKING_STABLE/SerialSensorParserOld.spin", &kDynamicMathLib},
    {"NAVCOM AI Reference Design/AI_CURRENT_WORKING_STABLE/equationparser_RPN.spin", &kDynamicMathLib},
    {"SNEcog v0.6/ExamplePlayRoutine/ExamplePlayroutine.spin", &kSNEcog},
    {"SNEcog v0.6/ExamplePlayRoutine/SNEcog.spin", &kSNEcog},
    {"SNEcog v0.6/ExampleSnDumpPlay/ExampleSnDumpPlay.spin", &kSNEcog},
    {"SNEcog v0.6/ExampleSnDumpPlay/SNEcog.spin", &kSNEcog},
    {"SNEcog v0.6/SNEcog_V06/SNEcog.spin", &kSNEcog},
    {"Sensirion Demo/SensirionDemo.spin", &kConvSensirion},
    {"Solar Position Calculator & Almanac/solarobject_1/Analemma_Trace_Demo.spin", &kAnalemmaTraceDemo},
    {"Solar Position Calculator & Almanac/solarobject_1/Float32A.spin", &kFloat32A},
    {"Solar Position Calculator & Almanac/solarobject_1/Float32Full.spin", &kFloat32A},
    {"Solar Position Calculator & Almanac/solarobject_1/Helio_Stat_Demo.spin", &kHelioStatDemo},
    {"Solar Position Calculator & Almanac/solarobject_1/Solar2.4.spin", &kHelioStatDemo},
    {"Solar Position Calculator & Almanac/solarobject_1/Solar_Almanac.spin", &kHelioStatDemo},
    {"Solar Position Calculator & Almanac/solarobject_1/Solar_Path_Demo.spin", &kHelioStatDemo},
    {"Solar Position Calculator & Almanac/solarobject_1/Solar_Servo_Calibration.spin", &kHelioStatDemo},
    {"Solar Position Calculator & Almanac/solarobject_1/Solar_Tracker_Demo.spin", &kHelioStatDemo},
    {"VGA_MX2125_DISPLAY/Float32A.spin", &kFloat32A},
    {"VGA_MX2125_DISPLAY/Float32Full.spin", &kFloat32A},
    {"VGA_MX2125_DISPLAY/VGA_MX2125_DISPLAY.spin", &kFloat32A},
    {"Wii MotionPlus Driver/Float32A.spin", &kFloat32A},
    {"Wii MotionPlus Driver/Float32Full.spin", &kFloat32A},
    {"Wii MotionPlus Driver/MotionPlus.spin", &kFloat32A},
    {"Wii MotionPlus Driver/TestMotionPlus.spin", &kFloat32A},
    {"Wii Nunchuck Driver/Float32A.spin", &kFloat32A},
    {"Wii Nunchuck Driver/Float32Full.spin", &kFloat32A},
    {"Wii Nunchuck Driver/Nunchuck.spin", &kFloat32A},
    {"Wii Nunchuck Driver/TestNunchuck.spin", &kFloat32A},
    {"uM-FPU v3.1 MATRIX Driver demo/FPU32_MATRIX_Demo.spin", &kFPU32MATRIXDemo},
    {"uM-FPU64 FFT Driver demo/FPU64_FFT_Demo.spin", &kFPU64FFTDemo},
    {"uM-FPU64 FFT Driver demo/FPU64_FFT_Driver.spin", &kFPU64FFTDemo},
    {"uM-FPU64 SPI Driver demo/FPU64_SPI_Demo_-_Archive__Date_2011.11.30__Time_09.18/FPU64_SPI_Demo.spin", &kFPU64SPIDemo},
};

struct TKnownMismatch {
    std::string_view program;
    std::string_view cause;
};

// None open at present; a row reads {"folder/Program.spin", "cause"}.
constexpr std::array<TKnownMismatch, 0> kKnownMismatches{};

constexpr std::string_view kExtensionPrograms[] = {
    "I2C LMM drivers/ADXL345Objectlmm.spin",
    "I2C LMM drivers/ITG3200Objectlmm.spin",
    "I2C LMM drivers/blinkm.spin",
    "I2C LMM drivers/bmp085Objectlmm.spin",
    "I2C LMM drivers/hmc5843qObjectlmm.spin",
    "I2C LMM drivers/imumathq.spin",
};

constexpr std::uint32_t kExtensionsOption = 0x20;

struct TReference {
    std::string program;
    std::string binaryMd5;
    std::string eepromMd5;
};

std::vector<TReference> readManifest()
{
    std::vector<TReference> rows;
    std::ifstream in(corpusDir() / "manifest.tsv");
    std::string line;
    std::getline(in, line);  // column names
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        TReference r;
        std::getline(fields, r.program, '\t');
        std::getline(fields, r.binaryMd5, '\t');
        std::getline(fields, r.eepromMd5, '\t');
        if (!r.program.empty())
            rows.push_back(std::move(r));
    }
    return rows;
}

std::vector<std::uint8_t> readBytes(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> referenceBinary(const std::string &program)
{
    return readBytes(corpusDir() / "expected" /
                     std::filesystem::path(program).replace_extension(".binary"));
}

template <typename Table>
auto findRow(const Table &table, std::string_view program) -> decltype(&table[0])
{
    for (const auto &row : table)
        if (row.program == program)
            return &row;
    return nullptr;
}

struct TFloatBits {
    std::uint32_t reference;
    std::uint32_t converted;
};

// float_literals.tsv: each literal with its reference bits and qon's, in hexadecimal.
const std::map<std::string, TFloatBits, std::less<>> &floatLiterals()
{
    static const auto table = [] {
        std::map<std::string, TFloatBits, std::less<>> rows;
        std::ifstream in(corpusDir() / "float_literals.tsv");
        std::string line;
        std::getline(in, line);  // column names
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string literal;
            TFloatBits bits{};
            if (fields >> literal >> std::hex >> bits.reference >> bits.converted)
                rows.emplace(literal, bits);
        }
        return rows;
    }();
    return table;
}

// The constants of `set`: each literal with its bits from float_literals.tsv (the sign
// bit flipped for a negated one), then the computed ones. A literal the file lacks is
// left out and named in `missing`.
std::vector<TFloatConstant> floatConstantsOf(const TFloatSet &set, std::vector<std::string> *missing = nullptr)
{
    std::vector<TFloatConstant> constants;
    std::string_view rest = set.literals;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find(' '), rest.size());
        const std::string_view source = rest.substr(0, end);
        rest.remove_prefix(std::min(end + 1, rest.size()));
        const bool negated = source.starts_with('-');
        const auto row = floatLiterals().find(negated ? source.substr(1) : source);
        if (row == floatLiterals().end()) {
            if (missing)
                missing->emplace_back(source);
            continue;
        }
        const std::uint32_t sign = negated ? 0x80000000u : 0;
        constants.push_back({source, row->second.reference ^ sign, row->second.converted ^ sign});
    }
    constants.insert(constants.end(), set.computed.begin(), set.computed.end());
    return constants;
}

bool isExtensionProgram(std::string_view program)
{
    return std::ranges::find(kExtensionPrograms, program) != std::end(kExtensionPrograms);
}

TCompileResult compileProgram(const std::string &program)
{
    const std::filesystem::path top = corpusDir() / "src" / program;
    TCompileSettings settings;
    settings.SearchPaths = {top.parent_path().string(), (corpusDir() / "lib").string()};
    settings.Optimisations = isExtensionProgram(program) ? kExtensionsOption : 0;
    return CompileProgram(settings, top.string());
}

// Whether `bytes` at `at` hold `value` in `count` bytes, little- or big-endian.
bool holds(const std::vector<std::uint8_t> &bytes, std::size_t at, std::uint32_t value,
           int count, bool bigEndian)
{
    if (at + std::size_t(count) > bytes.size())
        return false;
    for (int i = 0; i < count; ++i) {
        const int shift = 8 * (bigEndian ? count - 1 - i : i);
        if (bytes[at + std::size_t(i)] != std::uint8_t(value >> shift))
            return false;
    }
    return true;
}

// Whether the differing byte at `offset` lies inside one of `constants`, held as the
// reference value in `want` and as qon's value in `got` at the same place: a DAT long
// (little-endian) or the operand of a bytecode push ($38..$3B + 1..4 bytes, most
// significant first; computed integers may need fewer than four bytes).
bool insideFloatConstant(const std::vector<std::uint8_t> &want, const std::vector<std::uint8_t> &got,
                         std::size_t offset, std::span<const TFloatConstant> constants)
{
    for (const TFloatConstant &c : constants) {
        for (std::size_t start = offset >= 3 ? offset - 3 : 0; start <= offset; ++start)
            if (holds(want, start, c.reference, 4, false) && holds(got, start, c.converted, 4, false))
                return true;
        for (int count = 1; count <= 4; ++count) {
            for (std::size_t start =
                     offset + 1 >= std::size_t(count) ? offset + 1 - static_cast<std::size_t>(count) : 0;
                 start <= offset; ++start) {
                if (start == 0 || want[start - 1] != 0x37 + count || got[start - 1] != want[start - 1])
                    continue;
                if (holds(want, start, c.reference, count, true) && holds(got, start, c.converted, count, true))
                    return true;
            }
        }
    }
    return false;
}

std::string hexByte(std::uint8_t b)
{
    static const char kHex[] = "0123456789ABCDEF";
    return {'$', kHex[b >> 4], kHex[b & 15]};
}

std::string differsAt(std::size_t offset, const std::vector<std::uint8_t> &want,
                      const std::vector<std::uint8_t> &got)
{
    std::ostringstream s;
    s << "first difference at offset " << offset;
    if (offset < want.size() && offset < got.size())
        s << " (reference " << hexByte(want[offset]) << ", qon " << hexByte(got[offset]) << ")";
    return s.str();
}

// The reference .eeprom rebuilt from its .binary: zero variables and stack, and the two
// stack marker longs just below DBASE. Used only to locate a difference past the program.
std::vector<std::uint8_t> rebuiltEeprom(const std::vector<std::uint8_t> &binary)
{
    std::vector<std::uint8_t> eeprom(kImageSize, 0);
    std::copy_n(binary.begin(), std::min<std::size_t>(binary.size(), kImageSize), eeprom.begin());
    if (binary.size() >= 12) {
        const std::size_t dbase = binary[10] | static_cast<std::size_t>(binary[11]) << 8;
        for (std::size_t at = dbase - 8; at < dbase && at < eeprom.size() && dbase >= 8; ++at)
            eeprom[at] = (at % 4 == 2) ? 0xF9 : 0xFF;
    }
    return eeprom;
}

enum class TVerdict { Matches, FloatRounding, Differs };

struct TOutcome {
    TVerdict verdict = TVerdict::Differs;
    std::string detail;  // why it differs, with the first differing offset
};

TOutcome compareEeprom(const TReference &ref, const std::vector<std::uint8_t> &want,
                       const TCompileResult &result)
{
    // With the program part taken from the reference, only variables, stack markers
    // and stack remain; they must match exactly.
    std::vector<std::uint8_t> patched(result.image.begin(), result.image.end());
    std::copy(want.begin(), want.end(), patched.begin());
    if (md5Hex(patched.data(), patched.size()) == ref.eepromMd5)
        return {TVerdict::Matches, {}};
    const std::vector<std::uint8_t> rebuilt = rebuiltEeprom(want);
    if (md5Hex(rebuilt.data(), rebuilt.size()) == ref.eepromMd5) {
        for (std::size_t i = want.size(); i < rebuilt.size(); ++i)
            if (rebuilt[i] != patched[i])
                return {TVerdict::Differs, ".eeprom " + differsAt(i, rebuilt, patched)};
    }
    return {TVerdict::Differs, ".eeprom differs after the program part"};
}

TOutcome checkProgram(const TReference &ref)
{
    const TCompileResult result = compileProgram(ref.program);
    if (result.crashed)
        return {TVerdict::Differs, "crashed: " + result.crashMessage};
    if (!result.success)
        return {TVerdict::Differs, "error: " + (result.errors.empty() ? "(none listed)" : result.errors[0].text)};
    const std::vector<std::uint8_t> got(result.image.begin(), result.image.begin() + result.programSize);
    const bool binaryMatches = md5Hex(got.data(), got.size()) == ref.binaryMd5;
    if (binaryMatches && md5Hex(result.image.data(), result.image.size()) == ref.eepromMd5)
        return {TVerdict::Matches, {}};

    const std::vector<std::uint8_t> want = referenceBinary(ref.program);
    if (want.size() != got.size()) {
        std::size_t i = 0;
        while (i < want.size() && i < got.size() && want[i] == got[i])
            ++i;
        return {TVerdict::Differs, "size " + std::to_string(got.size()) + ", reference " +
                                       std::to_string(want.size()) + "; " + differsAt(i, want, got)};
    }
    if (binaryMatches)
        return compareEeprom(ref, want, result);

    const TFloatProgram *floats = findRow(kFloatPrograms, ref.program);
    const std::vector<TFloatConstant> constants =
        floats ? floatConstantsOf(*floats->set) : std::vector<TFloatConstant>{};
    std::size_t first = want.size();
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (want[i] == got[i])
            continue;
        first = std::min(first, i);
        if (i != 5 && !(floats && insideFloatConstant(want, got, i, constants)))
            return {TVerdict::Differs, ".binary " + differsAt(i, want, got) +
                                           (floats ? " (outside the listed float constants)" : "")};
    }
    if (first == want.size())
        return {TVerdict::Differs, ".binary differs from its MD5 but not from the reference file"};
    // Only the checksum differs: without listed constants, that is a fault too.
    if (!floats)
        return {TVerdict::Differs, ".binary " + differsAt(first, want, got)};
    const TOutcome eeprom = compareEeprom(ref, want, result);
    if (eeprom.verdict != TVerdict::Matches)
        return eeprom;
    return {TVerdict::FloatRounding, ".binary " + differsAt(first, want, got)};
}

struct TTally {
    int matches = 0;
    int floatRounding = 0;
    std::vector<std::string> failures;  // unexpected differences
    std::vector<std::string> floats;    // differences inside the listed float constants
    std::vector<std::string> known;     // differences kKnownMismatches expects
    std::vector<std::string> notes;     // listed programs that no longer differ
};

void checkCorpus(int sampleEvery, TTally &tally)
{
    const std::vector<TReference> manifest = readManifest();
    ASSERT_GT(manifest.size(), 2000u) << "corpus missing at " << corpusDir();
    for (std::size_t row = 0; row < manifest.size(); row += std::size_t(sampleEvery)) {
        const TReference &ref = manifest[row];
        const TOutcome outcome = checkProgram(ref);
        const TKnownMismatch *known = findRow(kKnownMismatches, ref.program);
        const bool floatListed = findRow(kFloatPrograms, ref.program) != nullptr;
        switch (outcome.verdict) {
        case TVerdict::Matches:
            ++tally.matches;
            if (known || floatListed)
                tally.notes.push_back(ref.program + ": now matches; remove it from " +
                                      (known ? "kKnownMismatches" : "kFloatPrograms"));
            break;
        case TVerdict::FloatRounding:
            ++tally.floatRounding;
            tally.floats.push_back(ref.program + ": " + outcome.detail);
            break;
        case TVerdict::Differs:
            if (known)
                tally.known.push_back(ref.program + ": " + outcome.detail + " [known: " +
                                      std::string(known->cause) + "]");
            else
                tally.failures.push_back(ref.program + ": " + outcome.detail);
            break;
        }
    }
}

void report(const TTally &tally, int checked)
{
    std::cout << tally.matches << " of " << checked << " programs match the reference, "
              << tally.floatRounding << " differ only in float constants, "
              << tally.known.size() << " known mismatches, " << tally.failures.size()
              << " unexpected\n";
    for (const std::string &line : tally.floats)
        std::cout << "  float rounding " << line << "\n";
    for (const std::string &line : tally.known)
        std::cout << "  known mismatch " << line << "\n";
    for (const std::string &line : tally.notes)
        std::cout << "  note: " << line << "\n";
    for (const std::string &line : tally.failures)
        ADD_FAILURE() << line;
}

TEST(Md5, KnownDigests)
{
    struct TCase { std::string_view text, digest; };
    constexpr TCase kCases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        // 80 bytes: the padding spills into a second block.
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const TCase &c : kCases)
        EXPECT_EQ(md5Hex(reinterpret_cast<const std::uint8_t *>(c.text.data()), c.text.size()), c.digest)
            << '"' << c.text << '"';
}

TEST(Conformance, EveryListedProgramIsInTheManifest)
{
    const std::vector<TReference> manifest = readManifest();
    auto listed = [&](std::string_view program) {
        return std::ranges::any_of(manifest, [&](const TReference &r) { return r.program == program; });
    };
    for (const TFloatProgram &p : kFloatPrograms)
        EXPECT_TRUE(listed(p.program)) << p.program;
    for (const TKnownMismatch &k : kKnownMismatches)
        EXPECT_TRUE(listed(k.program)) << k.program;
    for (std::string_view program : kExtensionPrograms)
        EXPECT_TRUE(listed(program)) << program;
}

TEST(Conformance, EveryListedLiteralIsInTheCorpusTable)
{
    for (const TFloatProgram &p : kFloatPrograms) {
        std::vector<std::string> missing;
        EXPECT_FALSE(floatConstantsOf(*p.set, &missing).empty()) << p.program;
        for (const std::string &literal : missing)
            ADD_FAILURE() << p.program << ": " << literal << " is not in float_literals.tsv";
    }
}

// A float-listed program must still be told apart from a real fault: a constant outside
// the table, or a byte next to a listed constant, is a difference.
TEST(Conformance, FloatWindowsCoverOnlyTheConstant)
{
    const std::vector<std::uint8_t> want = {0x00, 0x3B, 0x40, 0x49, 0x0F, 0xDB, 0xDB, 0x0F, 0x49, 0x40, 0x07};
    const std::vector<std::uint8_t> got = {0x01, 0x3B, 0x40, 0x49, 0x0F, 0xDA, 0xDA, 0x0F, 0x49, 0x40, 0x08};
    constexpr TFloatConstant kPi[] = {{"3.14159265", 0x40490FDB, 0x40490FDA}};
    EXPECT_TRUE(insideFloatConstant(want, got, 5, kPi));   // pushed, most significant first
    EXPECT_TRUE(insideFloatConstant(want, got, 6, kPi));   // DAT long, little-endian
    EXPECT_FALSE(insideFloatConstant(want, got, 0, kPi));
    EXPECT_FALSE(insideFloatConstant(want, got, 10, kPi));
    constexpr TFloatConstant kOther[] = {{"2.5", 0x40200000, 0x40200001}};
    EXPECT_FALSE(insideFloatConstant(want, got, 5, kOther));
}

// Under the sanitizers the whole corpus takes minutes; a sample still runs every stage
// on real programs there.
TEST(Conformance, SampledProgramsMatchTheReference)
{
    constexpr int kSampleEvery = 16;
    TTally tally;
    checkCorpus(kSampleEvery, tally);
    report(tally, int(readManifest().size() + kSampleEvery - 1) / kSampleEvery);
}

TEST(ConformanceSlow, EveryProgramMatchesTheReference)
{
    TTally tally;
    checkCorpus(1, tally);
    report(tally, int(readManifest().size()));
}

} // namespace
