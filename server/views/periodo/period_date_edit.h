#pragma once

// A date field shown as "dd/MM/yyyy" with a drop-down calendar, where a typed two-digit year
// is read as 1950 to 2049 ("05/03/24" is 2024, "05/03/87" is 1987).

#include <QDateEdit>

namespace olm {

class PeriodDateEdit : public QDateEdit {
    Q_OBJECT

public:
    explicit PeriodDateEdit(QWidget* parent = nullptr);

    // The date a typed text stands for; invalid when it is none.
    static QDate parse(const QString& text);

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    QDateTime dateTimeFromText(const QString& text) const override;
    void fixup(QString& input) const override;
};

} // namespace olm
