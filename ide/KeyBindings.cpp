// The key-binding table and its application to menus and editors.
#include "KeyBindings.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <Qsci/qscicommand.h>
#include <Qsci/qscicommandset.h>
#include <Qsci/qsciscintilla.h>

#include <array>

namespace {

constexpr Qt::KeyboardModifiers kCtrl = Qt::ControlModifier;
constexpr Qt::KeyboardModifiers kCtrlShift = Qt::ControlModifier | Qt::ShiftModifier;
constexpr Qt::KeyboardModifiers kNone = Qt::NoModifier;

using namespace KeyCommand;
using E = TEditorCommand;

// command, editor command, key, modifiers -- the order is the lookup order.
const std::array kKeyBindings = std::to_array<TKeyBinding>({
    {Open, E::None, Qt::Key_O, kCtrl},
    {New, E::None, Qt::Key_N, kCtrl},
    {Save, E::None, Qt::Key_S, kCtrl},
    {SaveAs, E::None, 0, kCtrl}, // listed so the menu knows the command, but has no key
    {SaveAll, E::None, Qt::Key_S, kCtrlShift},
    {Close, E::None, Qt::Key_W, kCtrl},
    {CloseAll, E::None, Qt::Key_W, kCtrlShift},
    {Quit, E::None, Qt::Key_Q, kCtrl},
    {Undo, E::None, Qt::Key_Z, kCtrl},
    {Redo, E::None, Qt::Key_Z, kCtrlShift},
    {Cut, E::None, Qt::Key_X, kCtrl},
    {Copy, E::None, Qt::Key_C, kCtrl},
    {Paste, E::None, Qt::Key_V, kCtrl},
    {Find, E::None, Qt::Key_F, kCtrl},
    {Replace, E::None, Qt::Key_F, kCtrlShift},
    {IncFontSize, E::None, Qt::Key_Up, kCtrlShift},
    {DecFontSize, E::None, Qt::Key_Down, kCtrlShift},
    {SelectAll, E::None, Qt::Key_A, kCtrl},
    {0, E::BlockIndent, Qt::Key_I, kCtrlShift},
    {0, E::BlockUnindent, Qt::Key_U, kCtrlShift},
    {FindNext, E::None, Qt::Key_F3, kNone},
    {PropDetect, E::None, Qt::Key_F7, kNone},
    {CompileInformation, E::None, Qt::Key_F8, kNone},
    {CompileCurrent, E::None, Qt::Key_F9, kNone},
    {CompileLoadRam, E::None, Qt::Key_F10, kNone},
    {CompileLoadEeprom, E::None, Qt::Key_F11, kNone},
    {0, E::DocumentEnd, Qt::Key_End, kCtrl},
    {0, E::DocumentStart, Qt::Key_Home, kCtrl},
    {0, E::DocumentStartExtend, Qt::Key_Home, kCtrlShift},
    {0, E::DocumentEndExtend, Qt::Key_End, kCtrlShift},
    {LineNumbers, E::None, Qt::Key_L, kCtrlShift},
    {BlockIndicators, E::None, Qt::Key_B, kCtrlShift},
    {GotoLine, E::None, Qt::Key_G, kCtrl},
    {ViewErrors, E::None, Qt::Key_E, kCtrlShift},
    {FoldAll, E::None, Qt::Key_U, kCtrl},
    {CodeHelp, E::None, Qt::Key_Space, kCtrl},
    {NextTab, E::None, Qt::Key_Tab, kCtrl},
    {PreviousTab, E::None, Qt::Key_Tab, kCtrlShift},
});

struct TMenuShortcutName {
    const char *name;
    int command;                  // 0: the item has no shortcut
    TEditorCommand editorCommand; // for the two block-indent items
};

// menu item name, command -- ties main-menu items to the table above.
const std::array kMenuShortcutNames = std::to_array<TMenuShortcutName>({
    {"MenuOpen", Open, E::None},
    {"MenuRecentFiles", 0, E::None},
    {"MenuNew", New, E::None},
    {"MenuSave", Save, E::None},
    {"MenuSaveAs", SaveAs, E::None},
    {"MenuSaveAll", SaveAll, E::None},
    {"MenuClose", Close, E::None},
    {"MenuCloseAll", CloseAll, E::None},
    {"MenuArchiveCreate", 0, E::None},
    {"MenuQuit", Quit, E::None},
    {"MenuUndo", Undo, E::None},
    {"MenuRedo", Redo, E::None},
    {"MenuCut", Cut, E::None},
    {"MenuCopy", Copy, E::None},
    {"MenuPaste", Paste, E::None},
    {"MenuFind", Find, E::None},
    {"MenuReplace", Replace, E::None},
    {"MenuIncFontSize", IncFontSize, E::None},
    {"MenuDecFontSize", DecFontSize, E::None},
    {"MenuSelectAll", SelectAll, E::None},
    {"MenuPropDetect", PropDetect, E::None},
    {"MenuCompileInformation", CompileInformation, E::None},
    {"MenuCompileCurrent", CompileCurrent, E::None},
    {"MenuCompileandLoadRam", CompileLoadRam, E::None},
    {"MenuCompileandLoadeeprom", CompileLoadEeprom, E::None},
    {"MenuSaveBinary", 0, E::None},
    {"MenuSaveEEPROM", 0, E::None},
    {"MenuPreferencesCompiler", 0, E::None},
    {"MenuIdePrefs", IdePrefs, E::None},
    {"MenuCharacterChart", 0, E::None},
    {"MenuViewErrors", ViewErrors, E::None},
    {"MenuStatusBar", 0, E::None},
    {"MenuLineNumbers", LineNumbers, E::None},
    {"MenuBlockIndicators", BlockIndicators, E::None},
    {"MenuTerminal1", 0, E::None},
    {"MenuAbout", 0, E::None},
    {"MenuGotoLine", GotoLine, E::None},
    {"MenuFindNext", FindNext, E::None},
    {"MenuBlockIndent", 0, E::BlockIndent},
    {"MenuBlockOutdent", 0, E::BlockUnindent},
});

const TKeyBinding *bindingForEditorCommand(TEditorCommand command)
{
    for (const TKeyBinding &b : kKeyBindings)
        if (b.command == 0 && b.editorCommand == command)
            return &b;
    return nullptr;
}

QKeySequence sequenceOf(const TKeyBinding *b)
{
    if (!b || b->key == 0)
        return {};
    return QKeySequence(QKeyCombination(b->modifiers, Qt::Key(b->key)));
}

// QScintilla's key encoding: the key code with the modifier bits ORed in.
int qsciKey(const TKeyBinding &b)
{
    return b.key | int(b.modifiers);
}

void applyShortcuts(const QList<QAction *> &actions)
{
    for (QAction *action : actions) {
        if (QMenu *sub = action->menu())
            applyShortcuts(sub->actions());
        if (!action->isSeparator())
            action->setShortcut(shortcutForMenuItem(action->objectName()));
    }
}

QsciCommand::Command qsciCommandFor(TEditorCommand command)
{
    switch (command) {
    case E::DocumentEnd: return QsciCommand::DocumentEnd;
    case E::DocumentStart: return QsciCommand::DocumentStart;
    case E::DocumentStartExtend: return QsciCommand::DocumentStartExtend;
    case E::DocumentEndExtend: return QsciCommand::DocumentEndExtend;
    default: return QsciCommand::Command(0);
    }
}

} // namespace

std::span<const TKeyBinding> KeyBindings()
{
    return kKeyBindings;
}

int KeyToCommand(int key, Qt::KeyboardModifiers modifiers)
{
    if (key == Qt::Key_Backtab) {
        key = Qt::Key_Tab;
        modifiers |= Qt::ShiftModifier;
    }
    modifiers &= Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
    if (key == 0)
        return 0;
    for (const TKeyBinding &b : kKeyBindings)
        if (b.key == key && b.modifiers == modifiers)
            return b.command;
    return 0;
}

const TKeyBinding *bindingForCommand(int command)
{
    for (const TKeyBinding &b : kKeyBindings)
        if (command != 0 && b.command == command)
            return &b;
    return nullptr;
}

int menuShortcutCommand(const QString &itemName)
{
    const QString upper = itemName.toUpper();
    for (const TMenuShortcutName &n : kMenuShortcutNames)
        if (QString::fromLatin1(n.name).toUpper() == upper)
            return n.command;
    return 0;
}

QKeySequence shortcutForMenuItem(const QString &itemName)
{
    const QString upper = itemName.toUpper();
    for (const TMenuShortcutName &n : kMenuShortcutNames) {
        if (QString::fromLatin1(n.name).toUpper() != upper)
            continue;
        if (n.editorCommand != E::None)
            return sequenceOf(bindingForEditorCommand(n.editorCommand));
        return sequenceOf(bindingForCommand(n.command));
    }
    return {};
}

void ApplyMenuShortcuts(QMenuBar *menu)
{
    applyShortcuts(menu->actions());
}

void ApplyMenuShortcuts(QMenu *menu)
{
    applyShortcuts(menu->actions());
}

void InstallKeyBindings(QsciScintilla *editor)
{
    QsciCommandSet *set = editor->standardCommands();
    for (QsciCommand *cmd : set->commands()) {
        for (const TKeyBinding &b : kKeyBindings) {
            if (b.key == 0)
                continue;
            if (cmd->key() == qsciKey(b))
                cmd->setKey(0);
            if (cmd->alternateKey() == qsciKey(b))
                cmd->setAlternateKey(0);
        }
    }
    for (const TKeyBinding &b : kKeyBindings) {
        const QsciCommand::Command c = qsciCommandFor(b.editorCommand);
        if (c == QsciCommand::Command(0))
            continue;
        if (QsciCommand *cmd = set->find(c))
            cmd->setKey(qsciKey(b));
    }
}
