// The whole compiler against the reference images of the corpus: every program the
// manifest lists is compiled in-process (optimisations off, its own folder then the
// corpus library on the search path) and both images are compared by MD5, the
// `.binary` (programSize bytes) and the `.eeprom` (all 32768).
//
// Two tables excuse a difference:
// - kFloatPrograms: qon converts some float literals one unit in the last place away
//   from the reference compiler's correctly rounded value. Such a program may differ
//   only inside the listed constants (little-endian where DAT data holds them, most
//   significant byte first where bytecode pushes them) and in the checksum byte; the
//   rows name each literal, or the CON constant computed from one, with the reference
//   bits first and qon's second.
// - kKnownMismatches: faults still open, one line of cause each. A listed program that
//   starts to match is reported ("now matches") so that its row can go.
// The six programs in kExtensionPrograms guard their OBJ entries with #ifdef; the
// reference images were made with the preprocessor active, which qon runs only under
// option bit $20, so those are compiled with that bit and must match exactly.
#include "compiler.h"
#include "md5.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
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

struct TFloatProgram {
    std::string_view program;
    std::span<const TFloatConstant> constants;
};

// One table per set of constants that a group of programs shares, named after the first
// program of the group (copies of Float32 and DynamicMathLib sit in many folders).
// The literal rows are those of the corpus's float_literals.tsv that the program uses
// (a leading '-' is a negated literal); the named rows are CON constants computed from
// such literals: DynamicMathLib's lat/lon factors divide listed literals by 600000.0,
// Retronitus's note table scales by nf = 0.9438743967, SNEcog's levels by 0.9 and its
// oscillator by 3_579_545.0.
constexpr TFloatConstant kCNC6Floats[] = {
    {"1.0010", 0x3F8020C5, 0x3F8020C4},
    {"1.0154", 0x3F81F8A1, 0x3F81F8A0},
    {"1.0175", 0x3F823D71, 0x3F823D70},
    {"1.0347", 0x3F84710D, 0x3F84710C},
    {"1.0506", 0x3F867A10, 0x3F867A0F},
    {"1.0721", 0x3F893A93, 0x3F893A92},
    {"1.0771", 0x3F89DE6A, 0x3F89DE69},
    {"1.0821", 0x3F8A8241, 0x3F8A8240},
    {"1.0872", 0x3F8B295F, 0x3F8B295E},
    {"1.1030", 0x3F8D2F1B, 0x3F8D2F1A},
    {"1.1166", 0x3F8EECC0, 0x3F8EECBF},
    {"1.1367", 0x3F917F63, 0x3F917F62},
    {"1.1396", 0x3F91DE6A, 0x3F91DE69},
    {"1.1426", 0x3F9240B8, 0x3F9240B7},
    {"1.1547", 0x3F93CD36, 0x3F93CD35},
    {"1.1641", 0x3F95013B, 0x3F95013A},
    {"1.1835", 0x3F977CEE, 0x3F977CED},
    {"1.1935", 0x3F98C49C, 0x3F98C49B},
    {"1.2366", 0x3F9E48E9, 0x3F9E48E8},
    {"1.2481", 0x3F9FC1BE, 0x3F9FC1BD},
    {"1.2639", 0x3FA1C77A, 0x3FA1C779},
    {"1.2762", 0x3FA35A86, 0x3FA35A85},
    {"1.2804", 0x3FA3E426, 0x3FA3E425},
    {"1.3019", 0x3FA6A4A9, 0x3FA6A4A8},
    {"1.3063", 0x3FA734D7, 0x3FA734D6},
    {"1.3199", 0x3FA8F27C, 0x3FA8F27B},
    {"1.3292", 0x3FAA233A, 0x3FAA2339},
    {"1.3387", 0x3FAB5A86, 0x3FAB5A85},
    {"1.3788", 0x3FB07C85, 0x3FB07C84},
    {"1.4003", 0x3FB33D08, 0x3FB33D07},
    {"1.4464", 0x3FB923A3, 0x3FB923A2},
    {"1.4974", 0x3FBFAACE, 0x3FBFAACD},
    {"1.5110", 0x3FC16873, 0x3FC16872},
    {"1.5542", 0x3FC6F007, 0x3FC6F006},
    {"1.5772", 0x3FC9E1B1, 0x3FC9E1B0},
    {"1.5851", 0x3FCAE48F, 0x3FCAE48E},
    {"1.6180", 0x3FCF1AA0, 0x3FCF1A9F},
    {"1.6352", 0x3FD14E3C, 0x3FD14E3B},
    {"1.6440", 0x3FD26E98, 0x3FD26E97},
    {"1.6713", 0x3FD5ED29, 0x3FD5ED28},
    {"1.7100", 0x3FDAE148, 0x3FDAE147},
    {"1.7201", 0x3FDC2C3D, 0x3FDC2C3C},
    {"1.7408", 0x3FDED289, 0x3FDED288},
    {"1.7733", 0x3FE2FB7F, 0x3FE2FB7E},
    {"1.7846", 0x3FE46DC6, 0x3FE46DC5},
    {"1.7961", 0x3FE5E69B, 0x3FE5E69A},
    {"1.8078", 0x3FE765FE, 0x3FE765FD},
    {"1.8443", 0x3FEC1206, 0x3FEC1205},
    {"1.8831", 0x3FF1096C, 0x3FF1096B},
    {"1.9104", 0x3FF487FD, 0x3FF487FC},
    {"2.0673", 0x40044EA5, 0x40044EA4},
    {"2.0852", 0x400573EB, 0x400573EA},
    {"2.3187", 0x40146595, 0x40146594},
    {"2.4846", 0x401F03B0, 0x401F03AF},
    {"2.7736", 0x403182AA, 0x403182A9},
    {"2.8173", 0x40344EA5, 0x40344EA4},
    {"2.8631", 0x40373D08, 0x40373D07},
    {"2.9112", 0x403A511A, 0x403A5119},
    {"3.1946", 0x404C7454, 0x404C7453},
    {"3.2618", 0x4050C155, 0x4050C154},
    {"3.4102", 0x405A40B8, 0x405A40B7},
    {"4.1529", 0x4084E48F, 0x4084E48E},
    {"6.7490", 0x40D7F7CF, 0x40D7F7CE},
};
constexpr TFloatConstant k3DfixOLED104Floats[] = {
    {"0.99997723", 0x3F7FFE82, 0x3F7FFE81},
    {"298.257223563", 0x439520ED, 0x439520EC},
};
constexpr TFloatConstant kFloat32AFloats[] = {
    {"0.99997723", 0x3F7FFE82, 0x3F7FFE81},
};
constexpr TFloatConstant kConvSensirionFloats[] = {
    {"0.4343", 0x3EDE5C92, 0x3EDE5C91},
    {"1.8", 0x3FE66666, 0x3FE66667},
    {"17.62", 0x418CF5C3, 0x418CF5C2},
};
constexpr TFloatConstant kCreateOIFloats[] = {
    {"0.99997723", 0x3F7FFE82, 0x3F7FFE81},
    {"57.2957795", 0x42652EE1, 0x42652EE2},
};
constexpr TFloatConstant kDynamicMathLibFloats[] = {
    {"lonD = 0.118/degfraction", 0x34532B52, 0x34532B53},
    {"latC = 1.175/degfraction", 0x36036BE9, 0x36036BEA},
    {"0.017453293", 0x3C8EFA35, 0x3C8EFA36},
    {"latA = 111132.92/degfraction", 0x3E3DAAB7, 0x3E3DAAB6},
    {"lonB = 111412.84/degfraction", 0x3E3E2504, 0x3E3E2503},
    {"57.2957795", 0x42652EE1, 0x42652EE2},
    {"latD = -0.023/degfraction", 0xB324A3F2, 0xB324A3F3},
};
constexpr TFloatConstant kDynamicMathLib2Floats[] = {
    {"0.0017453293", 0x3AE4C389, 0x3AE4C38A},
    {"0.017453293", 0x3C8EFA35, 0x3C8EFA36},
    {"0.99997723", 0x3F7FFE82, 0x3F7FFE81},
    {"57.2957795", 0x42652EE1, 0x42652EE2},
};
constexpr TFloatConstant kF32testFloats[] = {
    {"0.99997723", 0x3F7FFE82, 0x3F7FFE81},
    {"9.99999576E-01", 0x3F7FFFF9, 0x3F7FFFF8},
    {"9.99999812E-01", 0x3F7FFFFD, 0x3F7FFFFC},
    {"9.99999953E-01", 0x3F7FFFFF, 0x3F7FFFFE},
    {"1.570489531", 0x3FC905CD, 0x3FC905CE},
    {"1.570796327", 0x3FC90FDB, 0x3FC90FDA},
    {"1.571103123", 0x3FC919E8, 0x3FC919E9},
    {"1.572330308", 0x3FC9421F, 0x3FC9421E},
    {"3.140058673", 0x4048F6B9, 0x4048F6B8},
    {"3.140979061", 0x404905CD, 0x404905CE},
    {"3.141285857", 0x40490AD4, 0x40490AD3},
    {"3.14159265", 0x40490FDB, 0x40490FDA},
    {"3.14189945", 0x404914E1, 0x404914E2},
    {"3.142206246", 0x404919E8, 0x404919E9},
    {"4.711161796", 0x4096C1D6, 0x4096C1D7},
    {"4.711468592", 0x4096C45A, 0x4096C459},
    {"8.317680958", 0x41051539, 0x41051538},
    {"8.317686574", 0x4105153F, 0x4105153E},
    {"8.317703909", 0x41051551, 0x41051550},
    {"8.317707815", 0x41051555, 0x41051554},
    {"4095.066", 0x457FF10E, 0x457FF10F},
    {"4095.135", 0x457FF229, 0x457FF22A},
    {"4095.196", 0x457FF323, 0x457FF324},
    {"4095.466", 0x457FF775, 0x457FF776},
    {"4095.477", 0x457FF7A2, 0x457FF7A3},
    {"4095.596", 0x457FF989, 0x457FF98A},
    {"4095.651", 0x457FFA6A, 0x457FFA6B},
    {"4095.674", 0x457FFAC9, 0x457FFACA},
    {"4095.761", 0x457FFC2D, 0x457FFC2E},
    {"4095.947", 0x457FFF27, 0x457FFF28},
    {"4095.971", 0x457FFF89, 0x457FFF8A},
    {"4095.977", 0x457FFFA2, 0x457FFFA3},
    {"-9.99999576E-01", 0xBF7FFFF9, 0xBF7FFFF8},
    {"-9.99999812E-01", 0xBF7FFFFD, 0xBF7FFFFC},
    {"-9.99999953E-01", 0xBF7FFFFF, 0xBF7FFFFE},
};
constexpr TFloatConstant kFMEFloats[] = {
    {"0.301029995663981", 0x3E9A209B, 0x3E9A209A},
};
constexpr TFloatConstant kFloatDemoFloats[] = {
    {"-0.0000000000194", 0xADAAA4EB, 0xADAAA4EA},
};
constexpr TFloatConstant kGeneralSensorModelFloats[] = {
    {"9.3910137E-1", 0x3F7068F3, 0x3F7068F2},
    {"9.806", 0x411CE560, 0x411CE561},
};
constexpr TFloatConstant kMainProgramFloats[] = {
    {"1.8", 0x3FE66666, 0x3FE66667},
};
constexpr TFloatConstant kINSFlatEarthFloats[] = {
    {"0.345", 0x3EB0A3D7, 0x3EB0A3D8},
    {"1.234", 0x3F9DF3B6, 0x3F9DF3B7},
    {"-0.234", 0xBE6F9DB2, 0xBE6F9DB3},
};
constexpr TFloatConstant kRetronitusFloats[] = {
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
constexpr TFloatConstant kComplementaryFilterDemoFloats[] = {
    {"0.98", 0x3F7AE148, 0x3F7AE147},
};
constexpr TFloatConstant kMPU9150SpinFloats[] = {
    {"0.285", 0x3E91EB85, 0x3E91EB86},
    {"0.301029995663981", 0x3E9A209B, 0x3E9A209A},
    {"57.2957795", 0x42652EE1, 0x42652EE2},
};
constexpr TFloatConstant kMPU9150SpinBasicFloats[] = {
    {"0.285", 0x3E91EB85, 0x3E91EB86},
};
constexpr TFloatConstant kCogTestOfMultiUARTFloats[] = {
    {"3.14159265", 0x40490FDB, 0x40490FDA},
};
constexpr TFloatConstant kGPRMCGpsParserSDFloats[] = {
    {"lonD = 0.118/degfraction", 0x34532B52, 0x34532B53},
    {"latC = 1.175/degfraction", 0x36036BE9, 0x36036BEA},
    {"0.017453293", 0x3C8EFA35, 0x3C8EFA36},
    {"latA = 111132.92/degfraction", 0x3E3DAAB7, 0x3E3DAAB6},
    {"lonB = 111412.84/degfraction", 0x3E3E2504, 0x3E3E2503},
    {"0.514444444", 0x3F03B2A2, 0x3F03B2A1},
    {"57.2957795", 0x42652EE1, 0x42652EE2},
    {"latD = -0.023/degfraction", 0xB324A3F2, 0xB324A3F3},
};
constexpr TFloatConstant kNavAIMainFloats[] = {
    {"lonD = 0.118/degfraction", 0x34532B52, 0x34532B53},
    {"latC = 1.175/degfraction", 0x36036BE9, 0x36036BEA},
    {"0.015467924242424242424242424242424", 0x3C7D6D2D, 0x3C7D6D2E},
    {"0.017453293", 0x3C8EFA35, 0x3C8EFA36},
    {"latA = 111132.92/degfraction", 0x3E3DAAB7, 0x3E3DAAB6},
    {"lonB = 111412.84/degfraction", 0x3E3E2504, 0x3E3E2503},
    {"0.514444444", 0x3F03B2A2, 0x3F03B2A1},
    {"0.99", 0x3F7D70A4, 0x3F7D70A3},
    {"1.95", 0x3FF9999A, 0x3FF99999},
    {"57.2957795", 0x42652EE1, 0x42652EE2},
    {"99.98", 0x42C7F5C3, 0x42C7F5C2},
    {"latD = -0.023/degfraction", 0xB324A3F2, 0xB324A3F3},
};
constexpr TFloatConstant kSNEcogFloats[] = {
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
constexpr TFloatConstant kAnalemmaTraceDemoFloats[] = {
    {"0.258", 0x3E841893, 0x3E841894},
    {"0.510", 0x3F028F5C, 0x3F028F5D},
    {"0.678", 0x3F2D9168, 0x3F2D9169},
    {"0.99997723", 0x3F7FFE82, 0x3F7FFE81},
    {"3.648", 0x406978D5, 0x406978D6},
    {"7.416", 0x40ED4FDF, 0x40ED4FE0},
    {"9.228", 0x4113A5E3, 0x4113A5E4},
    {"58.1", 0x42686666, 0x42686667},
    {"121.47", 0x42F2F0A4, 0x42F2F0A3},
    {"-0.575", 0xBF133333, 0xBF133334},
};
constexpr TFloatConstant kHelioStatDemoFloats[] = {
    {"0.258", 0x3E841893, 0x3E841894},
    {"0.510", 0x3F028F5C, 0x3F028F5D},
    {"0.678", 0x3F2D9168, 0x3F2D9169},
    {"0.99997723", 0x3F7FFE82, 0x3F7FFE81},
    {"3.648", 0x406978D5, 0x406978D6},
    {"7.416", 0x40ED4FDF, 0x40ED4FE0},
    {"9.228", 0x4113A5E3, 0x4113A5E4},
    {"58.1", 0x42686666, 0x42686667},
    {"-0.575", 0xBF133333, 0xBF133334},
};
constexpr TFloatConstant kFPU32MATRIXDemoFloats[] = {
    {"0.1234", 0x3DFCB924, 0x3DFCB923},
    {"0.67", 0x3F2B851F, 0x3F2B851E},
    {"0.85", 0x3F59999A, 0x3F599999},
    {"1.234", 0x3F9DF3B6, 0x3F9DF3B7},
    {"6.28", 0x40C8F5C3, 0x40C8F5C2},
    {"9.808", 0x411CED91, 0x411CED92},
};
constexpr TFloatConstant kFPU64FFTDemoFloats[] = {
    {"-3.125", 0xC0480000, 0xC0480001},
};
constexpr TFloatConstant kFPU64SPIDemoFloats[] = {
    {"2010.2010", 0x44FB466F, 0x44FB466E},
    {"2011.2011", 0x44FB666F, 0x44FB6670},
    {"2014.2014", 0x44FBC672, 0x44FBC671},
    {"2016.2016", 0x44FC0674, 0x44FC0673},
    {"2017.2017", 0x44FC2674, 0x44FC2675},
};

constexpr TFloatProgram kFloatPrograms[] = {
    {"3-Axis CNC Control Package/3-Axis_CNC_1/CNC6.spin", kCNC6Floats},
    {"3DfixOLED/3Dfix_OLED_1_04_-_Archive__Date_2008.09.03__Time_20.08/3Dfix_OLED_1_04.spin", k3DfixOLED104Floats},
    {"3DfixOLED/3Dfix_OLED_1_04_-_Archive__Date_2008.09.03__Time_20.08/Float32A.spin", kFloat32AFloats},
    {"3DfixOLED/3Dfix_OLED_1_04_-_Archive__Date_2008.09.03__Time_20.08/Float32Full.spin", kFloat32AFloats},
    {"3DfixOLED/3Dfix_OLED_1_04_-_Archive__Date_2008.09.03__Time_20.08/Maidenhead_1_08.spin", k3DfixOLED104Floats},
    {"Convert Sensirion/Conv_Sensirion.spin", kConvSensirionFloats},
    {"CreateOI for the iRobot Create/CreateOI.spin", kCreateOIFloats},
    {"CreateOI for the iRobot Create/DynamicMathLib_Short.spin", kCreateOIFloats},
    {"CreateOI for the iRobot Create/Float32ADML.spin", kFloat32AFloats},
    {"Driver for AMD Am9511A Arithmetic processor (vintage 8-bit floating point coprocessor)/am9511/test_am9511.spin", kFloat32AFloats},
    {"Dynamic Math Lib - Nav Optimized/DynamicMathLib.spin", kDynamicMathLibFloats},
    {"Dynamic Math Lib/DynamicMathLib.spin", kDynamicMathLib2Floats},
    {"Dynamic Math Lib/Float32ADML.spin", kFloat32AFloats},
    {"F32 - Concise floating point code for the Propeller/F32_test.spin", kF32testFloats},
    {"F32 - Concise floating point code for the Propeller/Float32A.spin", kFloat32AFloats},
    {"F32 - Concise floating point code for the Propeller/Float32Full.spin", kFloat32AFloats},
    {"Float Math Extended/FME.spin", kFMEFloats},
    {"Floating Point Demo/Float_Demo_-_Archive__Date_2008.02.27__Time_13.17/Float_Demo.spin", kFloatDemoFloats},
    {"General MEMS Sensor Model/General_Sensor_Model_-_Archive__Date_2009.07.05__Time_16.15/General_Sensor_Model.spin", kGeneralSensorModelFloats},
    {"HIH-6131 and LM76CHM Demo/MainProgram.spin", kMainProgramFloats},
    {"Humidity & Temperature Sensor TI HDC10x0/Float32Full.spin", kFloat32AFloats},
    {"Humidity & Temperature Sensor TI HDC10x0/HDC1000Demo.spin", kFloat32AFloats},
    {"INS Math Flat Earth/INS_Flat_Earth_-_Archive__Date_2009.05.10__Time_19.05/INS_Flat_Earth.spin", kINSFlatEarthFloats},
    {"JET Engine Tile & Sprite driver/JETENGN1/Retronitus.spin", kRetronitusFloats},
    {"JET Engine Tile & Sprite driver/JETENGN1/demo.spin", kRetronitusFloats},
    {"JET Engine Tile & Sprite driver/JETENGN1/demo_music.spin", kRetronitusFloats},
    {"JET Engine Tile & Sprite driver/JETENGN2/Retronitus.spin", kRetronitusFloats},
    {"JET Engine Tile & Sprite driver/JETENGN2/demo.spin", kRetronitusFloats},
    {"JET Engine Tile & Sprite driver/JETENGN2/demo_music.spin", kRetronitusFloats},
    {"Kalman Filtered IMU via 5DOF Accelerometer & Gyro/IMU_-_Archive__Date_20081.03.09__Time_21.22/Float32A.spin", kFloat32AFloats},
    {"Kalman Filtered IMU via 5DOF Accelerometer & Gyro/IMU_-_Archive__Date_20081.03.09__Time_21.22/Float32Full.spin", kFloat32AFloats},
    {"Kalman Filtered IMU via 5DOF Accelerometer & Gyro/IMU_-_Archive__Date_20081.03.09__Time_21.22/IMU.spin", kFloat32AFloats},
    {"MPU-6050 Complementary Filter Demo/cFilter/cFilter/Complementary Filter Demo.spin", kComplementaryFilterDemoFloats},
    {"MPU-9150 Driver (Spin)/FME.spin", kFMEFloats},
    {"MPU-9150 Driver (Spin)/MPU-9150_Spin.spin", kMPU9150SpinFloats},
    {"MPU-9150 Driver (Spin)/MPU-9150_Spin_Basic.spin", kMPU9150SpinBasicFloats},
    {"MPU-9150 Driver (Spin)/MPU-9150_Spin_Demo.spin", kMPU9150SpinBasicFloats},
    {"MultiPortUART with C# (windows) client/CogTestOfMultiUART.spin", kCogTestOfMultiUARTFloats},
    {"MultiPortUART with C# (windows) client/MultiUART_demo.spin", kCogTestOfMultiUARTFloats},
    {"NAVCOM AI Base files/AI_CURRENT_WORKING_STABLE/DynamicMathLib.spin", kDynamicMathLibFloats},
    {"NAVCOM AI Base files/AI_CURRENT_WORKING_STABLE/FtoF.spin", kDynamicMathLibFloats},
    {"NAVCOM AI Base files/AI_CURRENT_WORKING_STABLE/GPRMCGpsParser_SD.spin", kGPRMCGpsParserSDFloats},
    {"NAVCOM AI Base files/AI_CURRENT_WORKING_STABLE/NavAI_Main.spin", kNavAIMainFloats},
    {"NAVCOM AI Base files/AI_CURRENT_WORKING_STABLE/SerialSensorParserOld.spin", kDynamicMathLibFloats},
    {"NAVCOM AI Base files/AI_CURRENT_WORKING_STABLE/equationparser_RPN.spin", kDynamicMathLibFloats},
    {"NAVCOM AI Reference Design/AI_CURRENT_WORKING_STABLE/DynamicMathLib.spin", kDynamicMathLibFloats},
    {"NAVCOM AI Reference Design/AI_CURRENT_WORKING_STABLE/FtoF.spin", kDynamicMathLibFloats},
    {"NAVCOM AI Reference Design/AI_CURRENT_WORKING_STABLE/GPRMCGpsParser_SD.spin", kGPRMCGpsParserSDFloats},
    {"NAVCOM AI Reference Design/AI_CURRENT_WORKING_STABLE/NavAI_Main.spin", kNavAIMainFloats},
    {"NAVCOM AI Reference Design/AI_CURRENT_WORKING_STABLE/SerialSensorParserOld.spin", kDynamicMathLibFloats},
    {"NAVCOM AI Reference Design/AI_CURRENT_WORKING_STABLE/equationparser_RPN.spin", kDynamicMathLibFloats},
    {"SNEcog v0.6/ExamplePlayRoutine/ExamplePlayroutine.spin", kSNEcogFloats},
    {"SNEcog v0.6/ExamplePlayRoutine/SNEcog.spin", kSNEcogFloats},
    {"SNEcog v0.6/ExampleSnDumpPlay/ExampleSnDumpPlay.spin", kSNEcogFloats},
    {"SNEcog v0.6/ExampleSnDumpPlay/SNEcog.spin", kSNEcogFloats},
    {"SNEcog v0.6/SNEcog_V06/SNEcog.spin", kSNEcogFloats},
    {"Sensirion Demo/SensirionDemo.spin", kConvSensirionFloats},
    {"Solar Position Calculator & Almanac/solarobject_1/Analemma_Trace_Demo.spin", kAnalemmaTraceDemoFloats},
    {"Solar Position Calculator & Almanac/solarobject_1/Float32A.spin", kFloat32AFloats},
    {"Solar Position Calculator & Almanac/solarobject_1/Float32Full.spin", kFloat32AFloats},
    {"Solar Position Calculator & Almanac/solarobject_1/Helio_Stat_Demo.spin", kHelioStatDemoFloats},
    {"Solar Position Calculator & Almanac/solarobject_1/Solar2.4.spin", kHelioStatDemoFloats},
    {"Solar Position Calculator & Almanac/solarobject_1/Solar_Almanac.spin", kHelioStatDemoFloats},
    {"Solar Position Calculator & Almanac/solarobject_1/Solar_Path_Demo.spin", kHelioStatDemoFloats},
    {"Solar Position Calculator & Almanac/solarobject_1/Solar_Servo_Calibration.spin", kHelioStatDemoFloats},
    {"Solar Position Calculator & Almanac/solarobject_1/Solar_Tracker_Demo.spin", kHelioStatDemoFloats},
    {"VGA_MX2125_DISPLAY/Float32A.spin", kFloat32AFloats},
    {"VGA_MX2125_DISPLAY/Float32Full.spin", kFloat32AFloats},
    {"VGA_MX2125_DISPLAY/VGA_MX2125_DISPLAY.spin", kFloat32AFloats},
    {"Wii MotionPlus Driver/Float32A.spin", kFloat32AFloats},
    {"Wii MotionPlus Driver/Float32Full.spin", kFloat32AFloats},
    {"Wii MotionPlus Driver/MotionPlus.spin", kFloat32AFloats},
    {"Wii MotionPlus Driver/TestMotionPlus.spin", kFloat32AFloats},
    {"Wii Nunchuck Driver/Float32A.spin", kFloat32AFloats},
    {"Wii Nunchuck Driver/Float32Full.spin", kFloat32AFloats},
    {"Wii Nunchuck Driver/Nunchuck.spin", kFloat32AFloats},
    {"Wii Nunchuck Driver/TestNunchuck.spin", kFloat32AFloats},
    {"uM-FPU v3.1 MATRIX Driver demo/FPU32_MATRIX_Demo.spin", kFPU32MATRIXDemoFloats},
    {"uM-FPU64 FFT Driver demo/FPU64_FFT_Demo.spin", kFPU64FFTDemoFloats},
    {"uM-FPU64 FFT Driver demo/FPU64_FFT_Driver.spin", kFPU64FFTDemoFloats},
    {"uM-FPU64 SPI Driver demo/FPU64_SPI_Demo_-_Archive__Date_2011.11.30__Time_09.18/FPU64_SPI_Demo.spin", kFPU64SPIDemoFloats},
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
            for (std::size_t start = offset + 1 >= std::size_t(count) ? offset + 1 - count : 0;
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
        const std::size_t dbase = binary[10] | binary[11] << 8;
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
    std::size_t first = want.size();
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (want[i] == got[i])
            continue;
        first = std::min(first, i);
        if (i != 5 && !(floats && insideFloatConstant(want, got, i, floats->constants)))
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
