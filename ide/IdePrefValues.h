// The values the IDE preferences dialog shows and edits, taken from the
// settings and given back to them, with the ranges the dialog allows and the
// decision of the Parallax font check.  Plain code: the tests drive it
// without the dialog.
#pragma once

#include "qonsettings.h"

#include <QColor>
#include <QString>

#include <utility>
#include <vector>

// Colours in the settings file are stored as 0x00BBGGRR.
QColor colourFromSetting(int value);
int settingFromColour(const QColor &colour);

inline constexpr int kSaveIntervalMinimum = 2;   // minutes
inline constexpr int kSaveIntervalMaximum = 120;
inline constexpr int kSaveIntervalWhenOff = 5;   // shown while timed saves are off
inline constexpr int kTabSizeMinimum = 1;        // columns
inline constexpr int kTabSizeMaximum = 16;

struct TIdePrefValues {
    // "Editor Paths": one row (title, path) per root.
    std::vector<std::pair<QString, QString>> rootRows;
    // "Fonts and Colours"
    QString fontName;
    int fontSize = 12;
    int editorColour = 0;
    int editorFontColour = 0;
    bool syntaxHighlight = true;
    bool antiAlias = false;
    bool overrideHighlightColour = false;
    int highlightColour = 0;
    // "IDE Preferences"
    bool timedSave = false;
    int saveInterval = kSaveIntervalWhenOff;
    int tabWidth = 8;
    QString overrideDevice;
    bool saveAsUTF8 = false;
    bool saveBeforeCompile = false;
    bool liveErrorMarks = true;
    bool individualPorts = false;
    bool openLastProject = false;
    int tabBehaviour = 2; // 0 standard, 1 smart, 2 Parallax tab stops
    QString templatePath;
    // "Tab Stops": the text of each field (CON, VAR, OBJ, DAT, PUB/PRI)
    QString conTabs, varTabs, objTabs, datTabs, pubTabs;
    // "PropBasic"
    QString compilerBinary;
};

// The dialog's starting values; numbers outside the dialog's ranges are
// brought into them.
TIdePrefValues idePrefsFromSettings(const TQonSettings &settings);
// Takes every value over.  Tab stops are parsed from their fields (a field
// that does not parse keeps the stops before the first bad item); the roots
// are rebuilt from the rows whose title and path are both filled in.
void applyIdePrefValues(const TIdePrefValues &values, TQonSettings &settings);
std::vector<TTreeRoot> rootsFromRows(const std::vector<std::pair<QString, QString>> &rows);
int clampSaveInterval(int minutes);
int clampTabSize(int columns);

// The outcome of the Parallax font check: what to tell the user and the
// font name to use instead of the chosen one (empty: keep it).
struct TFontCheck {
    bool fatal = false;
    QString message;
    QString replacementFont;
};
// `defaultWidth` is an editor's character width with its default font,
// `parallaxWidth` the width with the "Parallax" font, in pixels.
TFontCheck checkParallaxFont(int defaultWidth, int parallaxWidth, const QString &chosenFont);
