#pragma once

// The fields of one query as a form shows them: their names, in the column order of the
// model that holds the query's rows, and the title each field shows (its display label).
// Designed labels are set by the form; the form's language file replaces them by the keys
// "<query><field>.DisplayLabel" (LoadFormLanguage). Grids and record views take their titles
// from here, so one translation titles both.
//
// A child of the form, named after the query. Lives on the GUI thread.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class QAbstractItemView;
class QLabel;

namespace olm {

class QueryFields : public QObject {
    Q_OBJECT

public:
    QueryFields(const QString& query, const QStringList& fields, QObject* form);

    QString query() const { return objectName(); }
    QStringList fields() const { return m_fields; }

    // The title of a field (matched without regard to case): its label, or its name when it
    // has none; empty for a field the query does not have.
    QString displayLabel(const QString& field) const;
    // Ignored for a field the query does not have.
    void setDisplayLabel(const QString& field, const QString& label);

    // The view's header titles follow the labels: column i of its model shows fields()[i].
    // Call it once the view has its model; the titles are set again whenever that model is
    // reset. The model must take horizontal header titles through setHeaderData.
    void showIn(QAbstractItemView* view);
    // A record view's label of one field follows that field's title.
    void showIn(QLabel* label, const QString& field);
    // For a model that keeps titles of its own (a grid model that puts the language's titles
    // over those of a stored layout): every label set on a field, now and later, is handed to
    // sink as (field, label). Fields without a label of their own are not handed over. The
    // forwarding ends with context.
    void forwardTo(QObject* context, std::function<void(const QString& field, const QString& label)> sink);

    // The query's fields of a form, or nullptr.
    static QueryFields* of(const QObject* form, const QString& query);

signals:
    void displayLabelsChanged();

private:
    qsizetype indexOf(const QString& field) const;
    void apply(QAbstractItemView* view) const;
    void applyAll();

    QStringList m_fields;
    QHash<qsizetype, QString> m_labels; // by field index
    QList<QPointer<QAbstractItemView>> m_views;
    QList<std::pair<QPointer<QLabel>, QString>> m_labelWidgets;
    QList<std::pair<QPointer<QObject>, std::function<void(const QString&, const QString&)>>> m_sinks;
};

} // namespace olm
