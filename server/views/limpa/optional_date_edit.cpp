#include "optional_date_edit.h"

#include <QCalendarWidget>
#include <QKeyEvent>
#include <QLineEdit>

namespace olm {

namespace {
// The day that stands for "no date": no print job is that old.
const QDate kEmpty(1900, 1, 1);
} // namespace

OptionalDateEdit::OptionalDateEdit(QWidget* parent)
    : QDateEdit(parent)
{
    setMinimumDate(kEmpty);
    // A blank, not an empty text: Qt takes an empty special value text for none at all.
    setSpecialValueText(QStringLiteral(" "));
    setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    setCalendarPopup(true);
    setDate(kEmpty);
}

std::optional<QDate> OptionalDateEdit::optionalDate() const
{
    if (isEmpty())
        return std::nullopt;
    return date();
}

void OptionalDateEdit::setOptionalDate(const std::optional<QDate>& value)
{
    setDate(value && value->isValid() && *value > kEmpty ? *value : kEmpty);
}

void OptionalDateEdit::clear()
{
    setDate(kEmpty);
}

void OptionalDateEdit::keyPressEvent(QKeyEvent* event)
{
    const bool erase = event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace;
    if (erase && !isEmpty() && lineEdit()->selectedText() == lineEdit()->text()) {
        clear();
        event->accept();
        return;
    }
    // Typing into an empty picker starts from today's date, its first section selected, so
    // that the digits land in the day as they do in a filled picker.
    if (isEmpty() && !event->text().isEmpty() && event->text().front().isDigit()) {
        setDate(QDate::currentDate());
        setSelectedSection(QDateTimeEdit::DaySection);
    }
    QDateEdit::keyPressEvent(event);
}

void OptionalDateEdit::mousePressEvent(QMouseEvent* event)
{
    const bool wasEmpty = isEmpty();
    QDateEdit::mousePressEvent(event);
    if (wasEmpty && calendarWidget()) {
        const QDate today = QDate::currentDate();
        calendarWidget()->setCurrentPage(today.year(), today.month());
    }
}

} // namespace olm
