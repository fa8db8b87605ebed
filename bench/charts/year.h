#pragma once

// The database the views' benchmarks run on: an office of 300 users with a year of jobs,
// 1,000,000 rows at 3,000 a day (about 90,000 a month), on either engine, built with the
// tests' helpers and the import benchmark's office. Shared by bench/charts and bench/export.

#include "engines.h"
#include "office.h"

#include <QDate>
#include <QSqlQuery>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

namespace olm::bench {

inline constexpr int kYearRows = 1000000;
inline constexpr int kOfficeUsers = 300;

inline double msOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A fresh database of the engine with the year in it; PostgreSQL vacuumed and analysed as
// autovacuum would leave it.
inline std::unique_ptr<test::TestDatabase> yearDatabase(test::Engine engine, int rows = kYearRows)
{
    auto db = std::make_unique<test::TestDatabase>(engine);
    const Office office(kOfficeUsers);
    office.writeMasterData(db->db());
    const double fill = msOf([&] { office.fillJobs(db->db(), rows); });
    if (engine == test::Engine::PostgreSQL)
        execute(db->db(), QStringLiteral("VACUUM ANALYZE"));
    std::printf("%s: %d job rows of %d users filled in %.1f s\n", test::engineName(engine).c_str(), rows, kOfficeUsers,
        fill / 1000);
    std::fflush(stdout);
    return db;
}

// The busiest whole month of the year: February to March has 29 days in 2024, so March.
inline QDate monthStart()
{
    return QDate(2024, 3, 1);
}
inline QDate monthEnd()
{
    return QDate(2024, 3, 31);
}

} // namespace olm::bench
