// The message box a window shows for one of the environment's fixed texts,
// with the icon and title MessageStyleFor gives it.
#pragma once

#include "MessageStyle.h"

class QString;
class QWidget;

// Shows `text` modally in the box its style describes, titled `windowTitle`
// when the style names no title of its own.
void ShowStyledMessage(QWidget *parent, const QString &windowTitle, const QString &text);
