#pragma once

// The filter of a job grid: criteria per field, applied to the rows already read (never a
// query built from the typed text). All criteria must hold. A value criterion is a small
// expression:
//   a or b, a and b   alternatives and conjunctions ("and" binds closer)
//   null              the field is empty; "<> null" the field has a value
//   = <> < <= > >=    a comparison in front of a value
//   %                 any run of characters; a value with "%" is matched as a whole
// Numbers compare within 0.0001; dates and times are typed as the grid shows them
// (dd/MM/yyyy, HH:mm:ss). A plain text matches by the criterion's match type and letter
// case; a range criterion takes a minimum and/or a maximum, both included.

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QVariant>
#include <optional>

namespace olm {

class JobGridModel;

enum class MatchType { Exact, Beginning, Anywhere };

struct FilterCriterion {
    int column = -1; // a column of the model
    bool byRange = false;
    QString value;
    QString minimum;
    QString maximum;
    MatchType match = MatchType::Anywhere;
    bool caseSensitive = false;

    bool isBlank() const
    {
        return byRange ? minimum.trimmed().isEmpty() && maximum.trimmed().isEmpty() : value.trimmed().isEmpty();
    }
};

class JobFilter {
public:
    JobFilter() = default;

    // Blank criteria are dropped. A value that cannot be read for its field's kind (a
    // letter in a number, a date that does not exist) gives nothing and an error text that
    // names the field by its title.
    static std::optional<JobFilter> compile(
        const JobGridModel& model, const QList<FilterCriterion>& criteria, QString* error);

    bool isEmpty() const { return m_fields.isEmpty(); }
    const QList<FilterCriterion>& criteria() const { return m_criteria; }
    // Whether the model's row `sourceRow` (an index among all rows read) passes.
    bool accepts(const JobGridModel& model, int sourceRow) const;

    struct Term {
        enum Op { Eq, Ne, Lt, Le, Gt, Ge, IsNull, NotNull, Like, Match };
        Op op = Eq;
        QVariant operand; // double, QDate, QTime or QString
        QRegularExpression pattern; // Like
    };
    struct Field {
        FilterCriterion criterion;
        QList<QList<Term>> alternatives; // or of ands
    };

private:
    QList<FilterCriterion> m_criteria;
    QList<Field> m_fields;
};

} // namespace olm
