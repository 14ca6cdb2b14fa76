// How a message box looks: the icon and the title for each of the fixed
// texts the environment reports.  A failure ("Compile Error", "Ram verify
// error", "Unable to save file ...") gets the warning or critical icon and a
// title that says what failed; anything else stays an information box under
// the window's own title.
//
// The texts themselves never change here: every window passes its message
// through `MessageStyleFor` and shows the box it describes (StyledMessage).
#pragma once

#include <string>
#include <string_view>

enum class TMessageIcon { Information, Warning, Critical };

struct TMessageStyle {
    TMessageIcon icon = TMessageIcon::Information;
    std::string title; // empty: the window's own title
};

TMessageStyle MessageStyleFor(std::string_view text);
