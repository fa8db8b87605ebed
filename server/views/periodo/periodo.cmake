# The report period dialog and its date fields.
set(olm_periodo_dir ${CMAKE_CURRENT_LIST_DIR})
target_sources(olm_views PRIVATE
    ${olm_periodo_dir}/period_date_edit.h ${olm_periodo_dir}/period_date_edit.cpp
    ${olm_periodo_dir}/frmperiodo.ui ${olm_periodo_dir}/frmperiodo.h ${olm_periodo_dir}/frmperiodo.cpp
)
target_include_directories(olm_views PUBLIC ${olm_periodo_dir})
target_link_libraries(olm_views PUBLIC olm_reports)
