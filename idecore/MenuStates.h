// When the main window's commands can act.  A command that would do nothing
// (Save with no tab or nothing changed, Copy with nothing selected, Undo with
// nothing to undo) is shown disabled, and its key does nothing either.
//
// The window gathers the facts into a `TMenuContext` whenever one of them may
// have changed and applies the states; the rules live here so the tests can
// check them without a window.
#pragma once

#include <string_view>
#include <vector>

struct TMenuContext {
    bool hasTab = false;         // a tab is selected
    bool modified = false;       // the selected tab has unsaved changes
    bool anyModified = false;    // some tab has unsaved changes
    bool readOnly = false;       // the selected tab cannot be edited
    bool hasSelection = false;   // the selected editor has selected text
    bool canUndo = false;
    bool canRedo = false;
    bool canPaste = false;       // the clipboard holds text the editor takes
    bool hasRecentFiles = false; // the recent-file menu lists an entry
    bool canShrinkFont = false;  // the editor font is above its smallest size
};

struct TMenuState {
    std::string_view name; // the action's object name
    bool enabled;
};

// Every command these rules cover, with its state in `context`.
std::vector<TMenuState> MenuStates(const TMenuContext &context);
