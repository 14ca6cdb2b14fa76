#include "SimPinView.h"

#include <cstdio>

TPinRole PinRole(const TSimSnapshot &snapshot, int pin)
{
    const bool output = snapshot.directions >> pin & 1;
    const bool high = snapshot.levels >> pin & 1;
    if (output)
        return high ? TPinRole::OutputHigh : TPinRole::OutputLow;
    return high ? TPinRole::InputHigh : TPinRole::InputLow;
}

std::string PinCellText(const TSimSnapshot &snapshot, int pin)
{
    const TPinRole role = PinRole(snapshot, pin);
    const bool output = role == TPinRole::OutputLow || role == TPinRole::OutputHigh;
    const bool high = role == TPinRole::InputHigh || role == TPinRole::OutputHigh;
    std::string text(1, 'P');
    text += std::to_string(pin);
    text += output ? " out " : " in ";
    text += high ? '1' : '0';
    return text;
}

std::string PinViewStatus(const TSimSnapshot &snapshot)
{
    std::string text;
    if (snapshot.running) {
        text = "Cogs";
        for (int cog = 0; cog < 8; ++cog) {
            text += ' ';
            text += snapshot.cogs >> cog & 1 ? char('0' + cog) : '-';
        }
    } else {
        text = "Stopped";
    }
    char figures[96];
    std::snprintf(figures, sizeof figures, "   Time %.6f s   Speed %.2f x real time", snapshot.seconds,
                  snapshot.speed);
    return text + figures;
}
