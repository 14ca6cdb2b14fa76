// One table of command numbers and keys shared by the main menu, every source
// editor, the listing window and the serial terminal.
//
// The main window performs commands 1002 to 1034 (SynEdit1ProcessUserCommand);
// a few entries instead name one of the editor's own commands (block indent,
// document start and end), which every editor keeps under the same keys.
// Menus take their shortcuts from the table by item name (ApplyMenuShortcuts),
// and editors drop their own bindings for these keys (InstallKeyBindings) so
// the keys reach the window's commands instead of the editor defaults.
#pragma once

#include <QKeySequence>
#include <QString>

#include <span>

class QMenu;
class QMenuBar;
class QsciScintilla;

// The editor's own commands that the table gives fixed keys.
enum class TEditorCommand {
    None,
    BlockIndent,
    BlockUnindent,
    DocumentEnd,
    DocumentStart,
    DocumentStartExtend,
    DocumentEndExtend,
};

struct TKeyBinding {
    int command;                     // 1002..1034, or 0 for an editor command
    TEditorCommand editorCommand;    // set when command is 0
    int key;                         // Qt key code; 0 means "no key"
    Qt::KeyboardModifiers modifiers;
};

namespace KeyCommand {
enum : int {
    Open = 1002, New, Save, SaveAs, SaveAll, Close, CloseAll, Quit, Undo, Redo, Cut, Copy, Paste,
    Find, Replace, IncFontSize, DecFontSize, PropDetect, CompileCurrent, CompileLoadRam,
    CompileLoadEeprom, LineNumbers, GotoLine, SelectAll, CompileInformation, BlockIndicators,
    FindNext, ViewErrors, FoldAll, IdePrefs, CodeHelp, NextTab, PreviousTab,
};
}

// The table in its fixed order.
std::span<const TKeyBinding> KeyBindings();

// Command number of the first entry with this key and modifier set, or 0.
// Shift+Tab arrives from the toolkit as Backtab and is matched as Tab.
int KeyToCommand(int key, Qt::KeyboardModifiers modifiers);
// The first entry for a main-window command, or nullptr.
const TKeyBinding *bindingForCommand(int command);
// Command number tied to a main-menu item name (compared in upper case), or 0.
int menuShortcutCommand(const QString &itemName);
// The shortcut a menu item of this name gets; empty when it has none.
QKeySequence shortcutForMenuItem(const QString &itemName);

// Gives every action below `menu` (depth first, children first) the shortcut
// of its object name, clearing it for names that have none.
void ApplyMenuShortcuts(QMenuBar *menu);
void ApplyMenuShortcuts(QMenu *menu);

// Removes the editor's own bindings that collide with the table and binds
// the table's editor commands.
void InstallKeyBindings(QsciScintilla *editor);
