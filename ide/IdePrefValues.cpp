// The IDE preferences values; see IdePrefValues.h.
#include "IdePrefValues.h"

// The low byte is red, the next green and the next blue: 0x336699 gives red 0x99, green 0x66 and
// blue 0x33.
QColor colourFromSetting(int value)
{
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

int settingFromColour(const QColor &colour)
{
    // The inverse of colourFromSetting; the alpha channel is dropped.
    return colour.red() | (colour.green() << 8) | (colour.blue() << 16);
}

int clampSaveInterval(int minutes)
{
    // With the limits of 2 and 120 minutes, 1 becomes 2 and 500 becomes 120.
    return qBound(kSaveIntervalMinimum, minutes, kSaveIntervalMaximum);
}

int clampTabSize(int columns)
{
    return qBound(kTabSizeMinimum, columns, kTabSizeMaximum);
}

TIdePrefValues idePrefsFromSettings(const TQonSettings &s)
{
    TIdePrefValues v;
    for (const TTreeRoot &root : s.treeRoots)
        v.rootRows.emplace_back(root.title, root.path);
    v.fontName = s.editorFontName;
    v.fontSize = s.editorFontSize;
    v.editorColour = s.editorColour;
    v.editorFontColour = s.editorFontColour;
    v.syntaxHighlight = s.syntaxHighlight;
    v.antiAlias = s.editorAntiAlias;
    v.overrideHighlightColour = s.overrideHighlightColour;
    v.highlightColour = s.highlightColour;
    // A timer of 0 or less means off; the interval field then shows kSaveIntervalWhenOff instead
    // of the stored value.
    v.timedSave = s.recoverySaveTimer > 0;
    v.saveInterval = v.timedSave ? clampSaveInterval(s.recoverySaveTimer) : kSaveIntervalWhenOff;
    v.tabWidth = clampTabSize(s.tabWidth);
    v.overrideDevice = s.overrideDevice;
    v.saveAsUTF8 = s.saveAsUTF8;
    v.saveBeforeCompile = s.saveBeforeCompile;
    v.liveErrorMarks = s.liveErrorMarks;
    v.individualPorts = s.individualPorts;
    v.openLastProject = s.openLastProject;
    // A tabBehaviour outside 0 to 2 is pulled to the nearer end, the same rule that
    // applyIdePrefValues keeps.
    v.tabBehaviour = qBound(0, s.tabBehaviour, 2);
    v.templatePath = s.templatePath;
    v.conTabs = joinIntegerList(s.conTabs);
    v.varTabs = joinIntegerList(s.varTabs);
    v.objTabs = joinIntegerList(s.objTabs);
    v.datTabs = joinIntegerList(s.datTabs);
    v.pubTabs = joinIntegerList(s.pubTabs);
    v.compilerBinary = s.compilerBinary;
    return v;
}

std::vector<TTreeRoot> rootsFromRows(const std::vector<std::pair<QString, QString>> &rows)
{
    std::vector<TTreeRoot> roots;
    // Rows with a blank title or path are dropped and the kept values are trimmed: (" Lib ", "/x")
    // becomes ("Lib", "/x"), while ("Lib", " ") is lost.
    for (const auto &[title, path] : rows)
        if (!title.trimmed().isEmpty() && !path.trimmed().isEmpty())
            roots.push_back({title.trimmed(), path.trimmed()});
    return roots;
}

void applyIdePrefValues(const TIdePrefValues &v, TQonSettings &s)
{
    parseIntegerList(v.conTabs, s.conTabs);
    parseIntegerList(v.varTabs, s.varTabs);
    parseIntegerList(v.objTabs, s.objTabs);
    parseIntegerList(v.datTabs, s.datTabs);
    parseIntegerList(v.pubTabs, s.pubTabs);
    s.templatePath = v.templatePath;
    s.compilerBinary = v.compilerBinary;
    s.highlightColour = v.highlightColour;
    s.overrideHighlightColour = v.overrideHighlightColour;
    s.tabBehaviour = qBound(0, v.tabBehaviour, 2);
    s.tabWidth = clampTabSize(v.tabWidth);
    s.openLastProject = v.openLastProject;
    s.individualPorts = v.individualPorts;
    // Off is stored as 0, so an interval typed while off is discarded; when on, the interval is
    // clamped to 2 to 120.
    s.recoverySaveTimer = v.timedSave ? clampSaveInterval(v.saveInterval) : 0;
    s.editorAntiAlias = v.antiAlias;
    s.editorFontColour = v.editorFontColour;
    s.editorColour = v.editorColour;
    s.syntaxHighlight = v.syntaxHighlight;
    s.treeRoots = rootsFromRows(v.rootRows);
    s.editorFontName = v.fontName;
    // A font size below 1 is stored as 1.
    s.editorFontSize = qMax(1, v.fontSize);
    s.overrideDevice = v.overrideDevice;
    // Only a non-empty device replaces terminalDeviceOverride, so clearing the field leaves the
    // earlier terminal override as it was.
    if (!v.overrideDevice.isEmpty())
        s.terminalDeviceOverride = v.overrideDevice;
    s.saveAsUTF8 = v.saveAsUTF8;
    s.saveBeforeCompile = v.saveBeforeCompile;
    s.liveErrorMarks = v.liveErrorMarks;
}

TFontCheck checkParallaxFont(int defaultWidth, int parallaxWidth, const QString &chosenFont)
{
    TFontCheck check;
    // A narrow default font counts as fatal and returns before the second check, so no replacement
    // font is named.
    if (defaultWidth <= 2) {
        check.fatal = true;
        check.message = "We seem to have encountered a FATAL font error. Implementing workaround\n"
                        "Please report this problem, with the name of your Linux distribution, to the qon "
                        "developers.";
        return check;
    }
    if (parallaxWidth < 2) {
        check.message = "Your \"Parallax.ttf\" font file is badly broken. I'm politely refusing to use it!\n"
                        "Download a new copy of the font from www.parallax.com, install it in your fonts folder "
                        "(~/.fonts) and restart qon.";
        // A broken font always yields the message, but a replacement only when it is the chosen
        // font; with widths 8 and 1 and another font chosen, the check has a message and an empty
        // replacement.
        if (chosenFont == QLatin1String("Parallax"))
            check.replacementFont = "Sans";
    }
    return check;
}
