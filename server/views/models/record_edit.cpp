#include "record_edit.h"

#include "job_formats.h"

namespace olm {

bool isEditableColumn(const GridColumn& column)
{
    return !column.lookup && column.source != JobField::calc_Custo && column.source != JobField::Print_Id
        && findJobColumn(column.name) != nullptr;
}

std::optional<QList<JobColumnValue>> recordChanges(
    const JobGridModel& model, int row, const QMap<int, QString>& typed, QString* error)
{
    QList<JobColumnValue> changes;
    for (auto it = typed.constBegin(); it != typed.constEnd(); ++it) {
        const int c = it.key();
        if (c < 0 || c >= model.columnCount())
            continue;
        const GridColumn& column = model.column(c);
        const JobColumn* target = findJobColumn(column.name);
        if (!isEditableColumn(column) || !target)
            continue;
        const QString text = it.value();
        if (text == model.text(row, c))
            continue;
        const QString title = model.title(c).isEmpty() ? column.name : model.title(c);
        auto refuse = [&](const QString& message) {
            if (error)
                *error = message;
            return std::nullopt;
        };
        const QString trimmed = text.trimmed();
        if (trimmed.isEmpty()) {
            if (target->required)
                return refuse(QStringLiteral("O campo \"%1\" é obrigatório.").arg(title));
            changes << JobColumnValue { target->name, QVariant() };
            continue;
        }
        switch (target->type) {
        case JobColumnType::Text:
            if (text.size() > target->width)
                return refuse(QStringLiteral("O campo \"%1\" aceita no máximo %2 caracteres; foram digitados %3.")
                                  .arg(title)
                                  .arg(target->width)
                                  .arg(text.size()));
            changes << JobColumnValue { target->name, text };
            break;
        case JobColumnType::Integer: {
            const auto number = parseInteger(trimmed);
            if (!number)
                return refuse(
                    QStringLiteral("\"%1\" não é um número inteiro válido para o campo \"%2\".").arg(trimmed, title));
            changes << JobColumnValue { target->name, *number };
            break;
        }
        case JobColumnType::Date: {
            const auto date = parseDate(trimmed);
            if (!date)
                return refuse(QStringLiteral("\"%1\" não é uma data válida (dd/mm/aaaa) para o campo \"%2\".")
                                  .arg(trimmed, title));
            changes << JobColumnValue { target->name, *date };
            break;
        }
        case JobColumnType::DateTime: {
            // Print_Hora is shown as a time of day; the day it holds stays as it was.
            const auto time = parseTime(trimmed);
            if (!time)
                return refuse(
                    QStringLiteral("\"%1\" não é uma hora válida (hh:mm:ss) para o campo \"%2\".").arg(trimmed, title));
            const JobViewRow& current = model.rowData(row);
            const QDate day = current.hora.isValid() ? current.hora.date() : current.data;
            changes << JobColumnValue { target->name, QDateTime(day.isValid() ? day : QDate::currentDate(), *time) };
            break;
        }
        }
    }
    return changes;
}

} // namespace olm
