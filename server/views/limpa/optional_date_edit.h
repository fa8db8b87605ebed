#pragma once

// A date picker that can hold no date. It opens empty, so that nobody purges from a date
// the picker happened to show; a date is typed or chosen in the calendar, and Delete or
// Backspace over the whole text empties it again. The calendar of an empty picker opens at
// today's month.
//
// The empty state is the picker's minimum date shown as a blank (Qt's special value).

#include <QDateEdit>
#include <optional>

namespace olm {

class OptionalDateEdit : public QDateEdit {
    Q_OBJECT

public:
    explicit OptionalDateEdit(QWidget* parent = nullptr);

    bool isEmpty() const { return date() == minimumDate(); }
    std::optional<QDate> optionalDate() const;
    void setOptionalDate(const std::optional<QDate>& date);
    void clear() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

} // namespace olm
