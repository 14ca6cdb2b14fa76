// What the main window tells a user without being asked, as rules: the status line
// after a command, the icon and title of a message box, and which commands are
// enabled. The window showing them is tested in tests/ide (tst_feedback).
#include "ImageInfo.h"
#include "MenuStates.h"
#include "MessageStyle.h"
#include "StatusSummary.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

std::map<std::string, bool> statesOf(const TMenuContext &context)
{
    std::map<std::string, bool> states;
    for (const TMenuState &s : MenuStates(context))
        states[std::string(s.name)] = s.enabled;
    return states;
}

const std::string kEmDash = "\xE2\x80\x94";

} // namespace

TEST(StatusSummary, Texts)
{
    EXPECT_EQ(DurationText(0), "0 ms");
    EXPECT_EQ(DurationText(12), "12 ms");
    EXPECT_EQ(DurationText(999), "999 ms");
    EXPECT_EQ(DurationText(1000), "1.0 s");
    EXPECT_EQ(DurationText(1449), "1.4 s");
    EXPECT_EQ(DurationText(1450), "1.5 s");
    EXPECT_EQ(DurationText(61234), "61.2 s");
    TImageInfo info;
    info.programLongs = 11;
    info.variableLongs = 1;
    info.stackLongs = 8176;
    EXPECT_EQ(CompiledSummary(info, 12),
              "Compiled: 11 longs program, 1 longs variables, 8176 longs free " + kEmDash + " 12 ms");
    EXPECT_EQ(LoadedSummary(1, "/dev/ttyUSB0", 1400),
              "Loaded into RAM over /dev/ttyUSB0 " + kEmDash + " 1.4 s");
    EXPECT_EQ(LoadedSummary(3, "/dev/ttyUSB0", 3210),
              "Loaded into EEPROM over /dev/ttyUSB0 " + kEmDash + " 3.2 s");
    EXPECT_EQ(ArchiveSummary("/p/a.zip"), "Archive written: /p/a.zip");
}

TEST(MessageStyle, IconAndTitleOfEachText)
{
    using enum TMessageIcon;
    struct TRow {
        const char *name;
        std::string text;
        TMessageIcon icon;
        std::string title;
    };
    const TRow rows[] = {
        {"compile", "Compile Error", Critical, "Compile failed"},
        {"ram verify", "Ram verify error", Critical, "Load into RAM failed"},
        {"eeprom program", "EEPROM Program Error", Critical, "EEPROM programming failed"},
        {"eeprom verify", "EEPROM Verify Error", Critical, "EEPROM verify failed"},
        {"open", "Unable to open /x/a.spin", Critical, "Open failed"},
        {"missing file", "Won't be able to open /x as we can't find it!", Warning, "Open failed"},
        {"save", "Unable to save file \n/x/a.spin", Critical, "Save failed"},
        {"image file", "Unable to write file /x/a.binary", Critical, "Save failed"},
        {"terminal port", "Unable to open port /dev/ttyUSB0", Critical, "Serial port failed"},
        {"no chip", "No Propeller found on port : /dev/ttyS0", Warning, "No Propeller"},
        {"settings", "Unable to save settings to /h/.qon.ini", Warning, "Settings not saved"},
        {"good news", "Detected a Propeller Version : 1", Information, ""},
        {"encoding notice", "File contains new UNICODE characters and will be saved as UNICODE", Information,
         ""},
    };
    for (const TRow &row : rows) {
        SCOPED_TRACE(row.name);
        const TMessageStyle style = MessageStyleFor(row.text);
        EXPECT_EQ(style.icon, row.icon);
        EXPECT_EQ(style.title, row.title);
    }
}

TEST(MenuStates, Rules)
{
    TMenuContext none;
    auto states = statesOf(none);
    for (const char *name : {"MenuSave", "MenuSaveAs", "MenuSaveAll", "MenuCut", "MenuCopy", "MenuPaste",
                             "MenuUndo", "MenuCompileCurrent", "MenuRecentFiles"}) {
        SCOPED_TRACE(name);
        const auto state = states.find(name);
        EXPECT_TRUE(state != states.end() && !state->second);
    }

    TMenuContext clean;
    clean.hasTab = true;
    clean.canPaste = true;
    states = statesOf(clean);
    EXPECT_FALSE(states.at("MenuSave"));
    EXPECT_TRUE(states.at("MenuSaveAs"));
    EXPECT_FALSE(states.at("MenuCut"));
    EXPECT_FALSE(states.at("MenuCopy"));
    EXPECT_TRUE(states.at("MenuPaste"));
    EXPECT_TRUE(states.at("MenuCompileandLoadRam"));

    TMenuContext selected = clean;
    selected.modified = selected.anyModified = selected.hasSelection = true;
    states = statesOf(selected);
    EXPECT_TRUE(states.at("MenuSave"));
    EXPECT_TRUE(states.at("MenuSaveAll"));
    EXPECT_TRUE(states.at("MenuCut"));
    EXPECT_TRUE(states.at("MenuCopy"));

    TMenuContext readOnly = selected;
    readOnly.readOnly = true;
    readOnly.canUndo = true;
    states = statesOf(readOnly);
    EXPECT_FALSE(states.at("MenuCut"));
    EXPECT_TRUE(states.at("MenuCopy"));
    EXPECT_FALSE(states.at("MenuPaste"));
    EXPECT_FALSE(states.at("MenuUndo"));
    EXPECT_FALSE(states.at("MenuBlockIndent"));
    EXPECT_FALSE(states.at("MenuDecFontSize"));
    readOnly.canShrinkFont = true;
    EXPECT_TRUE(statesOf(readOnly).at("MenuDecFontSize"));
}
