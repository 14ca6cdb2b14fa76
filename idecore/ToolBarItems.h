// The main window's toolbar: which commands it offers, in order, with the
// label its tooltip starts with and the icon it shows.  An icon comes from the
// desktop's theme when the theme has it, otherwise from qon's own drawings
// under ":/icons/".
#pragma once

#include <array>
#include <string>
#include <string_view>

struct TToolBarItem {
    std::string_view action;    // the menu command's object name
    std::string_view label;     // tooltip text before the key
    std::string_view themeIcon; // freedesktop icon name; empty: qon's own only
    std::string_view ownIcon;   // resource path of qon's drawing
};

inline constexpr auto kToolBarItems = std::to_array<TToolBarItem>({
    // action                      label          theme icon             own icon
    {"MenuNew",                    "New",         "document-new",        ":/icons/new.svg"},
    {"MenuOpen",                   "Open",        "document-open",       ":/icons/open.svg"},
    {"MenuSave",                   "Save",        "document-save",       ":/icons/save.svg"},
    {"MenuCompileCurrent",         "Compile",     "",                    ":/icons/compile.svg"},
    {"MenuCompileandLoadRam",      "Load RAM",    "",                    ":/icons/load-ram.svg"},
    {"MenuCompileandloadeeprom",   "Load EEPROM", "",                    ":/icons/load-eeprom.svg"},
    {"MenuPropDetect",             "Identify",    "",                    ":/icons/identify.svg"},
    {"MenuTerminal1",              "Terminal",    "utilities-terminal",  ":/icons/terminal.svg"},
});

// "Compile (F9)"; just the label when the command has no key.
std::string ToolTipText(std::string_view label, std::string_view keyText);
