#pragma once

// The job cost calc_Custo: never stored, worked out for every row of the queries that list
// or sum jobs, from the row's colour flag and the prices of the job's printer and paper
// size. This is the one place that knows the rule.

#include <QVariant>

namespace olm {

enum class CostShape {
    None, // the query carries no cost (the page counts per printer)
    Job, // one row per job: pages and the two per-page prices
    Summary, // one row per group and colour flag: the two sums of pages x price
};

// "S" and only "S" (one capital letter, no trimming, no case folding) is colour; "N",
// "s", the empty text and NULL are monochrome.
bool isColourFlag(const QVariant& printColor);

// Pages times the price the colour flag selects, as the float nearest to the exact
// product. A NULL price (no price row, or the chosen price left empty) or NULL pages count
// as 0: a colour job whose colour price is empty costs 0 even when a mono price is set.
double jobCost(
    const QVariant& printColor, const QVariant& printPages, const QVariant& custoMono, const QVariant& custoColor);

// The sum the colour flag selects; NULL (no job of the group has a price) counts as 0.
double summaryCost(const QVariant& printColor, const QVariant& custoMonoSum, const QVariant& custoColorSum);

} // namespace olm
