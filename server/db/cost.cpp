#include "cost.h"

#include "sql_values.h"

#include <QString>
#include <cstdlib>

namespace olm {

namespace {

// Above these the product of pages and ten-thousandths could leave a qint64.
constexpr qint64 kMaxExactPages = qint64(1) << 31;
constexpr qint64 kMaxExactUnits = qint64(1) << 31;

qint64 pagesOf(const QVariant& printPages)
{
    if (printPages.isNull())
        return 0;
    bool ok = false;
    const qint64 pages = printPages.toLongLong(&ok);
    return ok ? pages : 0;
}

} // namespace

bool isColourFlag(const QVariant& printColor)
{
    return !printColor.isNull() && printColor.toString() == u"S";
}

double jobCost(
    const QVariant& printColor, const QVariant& printPages, const QVariant& custoMono, const QVariant& custoColor)
{
    const qint64 units = moneyUnits(isColourFlag(printColor) ? custoColor : custoMono).value_or(0);
    const qint64 pages = pagesOf(printPages);
    if (std::llabs(pages) < kMaxExactPages && std::llabs(units) < kMaxExactUnits)
        return moneyFromUnits(pages * units);
    return static_cast<double>(static_cast<long double>(pages) * units / 10000.0L);
}

double summaryCost(const QVariant& printColor, const QVariant& custoMonoSum, const QVariant& custoColorSum)
{
    return moneyFromUnits(moneyUnits(isColourFlag(printColor) ? custoColorSum : custoMonoSum).value_or(0));
}

} // namespace olm
