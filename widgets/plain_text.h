#pragma once

// Texts that come from outside the program (a job's document, user, printer and computer
// names; whatever a queue or a driver calls itself) are shown exactly as they are. Qt draws
// a tool tip, a label or a message box as rich text whenever the text merely looks like
// markup, so a job titled "<img src=...>" or "<b style=...>CALL NOW</b>" would be drawn as
// an image or a banner. Every place that shows such a text goes through here.

#include <QLabel>
#include <QString>
#include <QTextDocument>
#include <QWidget>

namespace olm {

// A tool tip that shows text literally, markup included (line breaks kept). Empty stays
// empty, which is no tool tip at all.
inline QString plainToolTip(const QString& text)
{
    if (text.isEmpty())
        return {};
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

inline void setPlainToolTip(QWidget* widget, const QString& text)
{
    widget->setToolTip(plainToolTip(text));
}

inline void setPlainText(QLabel* label, const QString& text)
{
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

// For places that take only HTML (the category labels of a chart axis).
inline QString htmlText(const QString& text)
{
    return text.toHtmlEscaped();
}

} // namespace olm
