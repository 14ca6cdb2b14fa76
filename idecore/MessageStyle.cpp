// Icons and titles of message boxes; see MessageStyle.h.
#include "MessageStyle.h"

#include <array>

namespace {

struct TStyleRow {
    std::string_view prefix; // the message text starts with this
    TMessageIcon icon;
    std::string_view title;
};

using enum TMessageIcon;

// First matching row wins, so a longer prefix stands before a shorter one
// that it extends ("Unable to open port" before "Unable to open ").
constexpr auto kStyles = std::to_array<TStyleRow>({
    // prefix                                          icon      title
    {"Compile Error",                                  Critical, "Compile failed"},
    {"Basic Compile Error",                            Critical, "PropBasic compile failed"},
    {"Can't find Basic compiler",                      Warning,  "PropBasic compiler not found"},
    {"Ram verify error",                               Critical, "Load into RAM failed"},
    {"Communication Timeout verifying RAM",            Critical, "Load into RAM failed"},
    {"EEPROM Program Error",                           Critical, "EEPROM programming failed"},
    {"Communication Timeout writing EEPROM",           Critical, "EEPROM programming failed"},
    {"EEPROM Verify Error",                            Critical, "EEPROM verify failed"},
    {"Communication Timeout verifying EEPROM",         Critical, "EEPROM verify failed"},
    {"Catastrophic Communication Error",               Critical, "Load failed"},
    {"Propeller Loader Crashed",                       Critical, "Load failed"},
    {"Invalid propeller image",                        Critical, "Load failed"},
    {"Could not load binary file",                     Critical, "Load failed"},
    {"Really bad things have just happened",           Critical, "Serial port failed"},
    {"Serial port lost",                               Critical, "Serial port failed"},
    {"Really bad communication problem",               Critical, "Serial port failed"},
    {"We exploded trying to configure the port",       Critical, "Serial port failed"},
    {"Unable to open port",                            Critical, "Serial port failed"},
    {"Unable to open ",                                Critical, "Open failed"},
    {"Won't be able to open ",                         Warning,  "Open failed"},
    {"Unable to save settings",                        Warning,  "Settings not saved"},
    {"Unable to save",                                 Critical, "Save failed"},
    {"Unable to write file",                           Critical, "Save failed"},
    {"Invalid .ini",                                   Warning,  "Settings file damaged"},
    {"No Propeller",                                   Warning,  "No Propeller"},
    {"Propeller not detected",                         Warning,  "No Propeller"},
    {"All files to be zipped must be saved to disk",   Warning,  "Archive not written"},
    {"Project Archiving only currently works",         Warning,  "Archive not written"},
    {"Unknown user keypress",                          Warning,  "Unknown key command"},
});

} // namespace

TMessageStyle MessageStyleFor(std::string_view text)
{
    for (const TStyleRow &row : kStyles)
        if (text.starts_with(row.prefix))
            return {row.icon, std::string(row.title)};
    return {};
}
