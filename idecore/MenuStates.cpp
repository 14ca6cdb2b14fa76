// Enabling rules of the main window's commands; see MenuStates.h.
#include "MenuStates.h"

std::vector<TMenuState> MenuStates(const TMenuContext &c)
{
    const bool editable = c.hasTab && !c.readOnly;
    return {
        // File
        {"MenuRecentFiles", c.hasRecentFiles},
        {"MenuSave", c.hasTab && c.modified},
        {"MenuSaveAs", c.hasTab},
        {"MenuSaveAll", c.anyModified},
        {"MenuClose", c.hasTab},
        {"MenuCloseAll", c.hasTab},
        {"MenuArchiveCreate", c.hasTab},
        // Edit, and the editor's pop-up menu
        {"MenuUndo", editable && c.canUndo},
        {"MenuRedo", editable && c.canRedo},
        {"MenuCut", editable && c.hasSelection},
        {"MenuCopy", c.hasTab && c.hasSelection},
        {"MenuPaste", editable && c.canPaste},
        {"MenuSelectAll", c.hasTab},
        {"MenuBlockIndent", editable},
        {"MenuBlockOutdent", editable},
        {"MenuDecFontSize", c.canShrinkFont},
        {"MenuPop2FoldAll", c.hasTab},
        {"MenuPop2UnfoldAll", c.hasTab},
        {"MenuPop2Close", c.hasTab},
        {"MenuFind", c.hasTab},
        {"MenuReplace", editable},
        {"MenuFindNext", c.hasTab},
        {"MenuGotoLine", c.hasTab},
        // Compile
        {"MenuCompileInformation", c.hasTab},
        {"MenuCompileCurrent", c.hasTab},
        {"MenuCompileandLoadRam", c.hasTab},
        {"MenuCompileandloadeeprom", c.hasTab},
        {"MenuSaveBinary", c.hasTab},
        {"MenuSaveEEPROM", c.hasTab},
        {"MenuCompileBasic", c.hasTab}, // shown only for PropBasic tabs
    };
}
