# The charts page (tab5) and the spreadsheet export of the period views. The writers are
# plain classes (no widgets); the XLSX one is libxlsxwriter's.
find_package(Qt6 REQUIRED COMPONENTS Charts)
find_package(PkgConfig REQUIRED)
pkg_check_modules(XLSXWRITER REQUIRED IMPORTED_TARGET xlsxwriter)

set(olm_charts_dir ${CMAKE_CURRENT_LIST_DIR})
target_sources(olm_views PRIVATE
    ${olm_charts_dir}/common/document_opener.h ${olm_charts_dir}/common/document_opener.cpp
    ${olm_charts_dir}/charts/bar_chart.h ${olm_charts_dir}/charts/bar_chart.cpp
    ${olm_charts_dir}/charts/charts_page.ui ${olm_charts_dir}/charts/charts_page.h
    ${olm_charts_dir}/charts/charts_page.cpp
    ${olm_charts_dir}/export/sheet.h
    ${olm_charts_dir}/export/export_file.h ${olm_charts_dir}/export/export_file.cpp
    ${olm_charts_dir}/export/sheet_writers.h ${olm_charts_dir}/export/sheet_writers.cpp
    ${olm_charts_dir}/export/job_grid_sheet.h ${olm_charts_dir}/export/job_grid_sheet.cpp
)
target_include_directories(olm_views PUBLIC ${olm_charts_dir}/charts ${olm_charts_dir}/export)
target_link_libraries(olm_views PUBLIC Qt6::Charts PRIVATE PkgConfig::XLSXWRITER)
