// Toolbar tooltips; see ToolBarItems.h.
#include "ToolBarItems.h"

std::string ToolTipText(std::string_view label, std::string_view keyText)
{
    std::string text(label);
    if (!keyText.empty())
        text.append(" (").append(keyText).append(")");
    return text;
}
