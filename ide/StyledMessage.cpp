// Message boxes in their style; see StyledMessage.h.
#include "StyledMessage.h"

#include <QMessageBox>
#include <QString>

void ShowStyledMessage(QWidget *parent, const QString &windowTitle, const QString &text)
{
    const TMessageStyle style = MessageStyleFor(text.toStdString());
    const QString title = style.title.empty() ? windowTitle : QString::fromStdString(style.title);
    // The array is indexed by the style's icon value, so its order must match the order of that
    // enumeration's values.
    static constexpr QMessageBox::Icon kIcons[] = {QMessageBox::Information, QMessageBox::Warning,
                                                   QMessageBox::Critical};
    QMessageBox box(kIcons[static_cast<int>(style.icon)], title, text, QMessageBox::Ok, parent);
    // exec blocks until the box is closed.
    box.exec();
}
