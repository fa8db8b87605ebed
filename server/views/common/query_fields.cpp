#include "query_fields.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QLabel>
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcViews)

namespace olm {

QueryFields::QueryFields(const QString& query, const QStringList& fields, QObject* form)
    : QObject(form)
    , m_fields(fields)
{
    setObjectName(query);
}

qsizetype QueryFields::indexOf(const QString& field) const
{
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].compare(field, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString QueryFields::displayLabel(const QString& field) const
{
    const qsizetype i = indexOf(field);
    if (i < 0)
        return {};
    return m_labels.value(i, m_fields[i]);
}

void QueryFields::setDisplayLabel(const QString& field, const QString& label)
{
    const qsizetype i = indexOf(field);
    if (i < 0 || m_labels.value(i, m_fields[i]) == label)
        return;
    m_labels.insert(i, label);
    applyAll();
    for (const auto& [context, sink] : std::as_const(m_sinks)) {
        if (context)
            sink(m_fields[i], label);
    }
    emit displayLabelsChanged();
}

void QueryFields::forwardTo(QObject* context, std::function<void(const QString& field, const QString& label)> sink)
{
    if (!context || !sink)
        return;
    for (auto it = m_labels.cbegin(); it != m_labels.cend(); ++it)
        sink(m_fields[it.key()], it.value());
    m_sinks.append({ context, std::move(sink) });
}

void QueryFields::showIn(QAbstractItemView* view)
{
    if (!view || m_views.contains(view))
        return;
    m_views.append(view);
    if (QAbstractItemModel* model = view->model()) {
        connect(model, &QAbstractItemModel::modelReset, this, [this, view = QPointer<QAbstractItemView>(view)] {
            if (view)
                apply(view);
        });
    }
    apply(view);
}

void QueryFields::showIn(QLabel* label, const QString& field)
{
    if (!label)
        return;
    m_labelWidgets.append({ label, field });
    label->setText(displayLabel(field));
}

void QueryFields::apply(QAbstractItemView* view) const
{
    QAbstractItemModel* model = view->model();
    if (!model)
        return;
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        if (!model->setHeaderData(static_cast<int>(i), Qt::Horizontal, displayLabel(m_fields[i]), Qt::DisplayRole)) {
            qCWarning(lcViews) << "the model of" << view->objectName() << "takes no column titles for" << query();
            return;
        }
    }
}

void QueryFields::applyAll()
{
    for (const auto& view : std::as_const(m_views)) {
        if (view)
            apply(view);
    }
    for (const auto& [label, field] : std::as_const(m_labelWidgets)) {
        if (label)
            label->setText(displayLabel(field));
    }
}

QueryFields* QueryFields::of(const QObject* form, const QString& query)
{
    return form ? form->findChild<QueryFields*>(query) : nullptr;
}

} // namespace olm
