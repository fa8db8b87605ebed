# The master-data page of the main window (users, printers with prices, sectors, projects):
# its form, grids, navigators and look-up editors. The models and guards live in server/db.
set(olm_master_data_dir ${CMAKE_CURRENT_LIST_DIR}/masterdata)
target_sources(olm_views PRIVATE
    ${olm_master_data_dir}/navigator_texts.h ${olm_master_data_dir}/navigator_texts.cpp
    ${olm_master_data_dir}/master_grid.h ${olm_master_data_dir}/master_grid.cpp
    ${olm_master_data_dir}/master_navigator.h ${olm_master_data_dir}/master_navigator.cpp
    ${olm_master_data_dir}/master_data_page.ui ${olm_master_data_dir}/master_data_page.h
    ${olm_master_data_dir}/master_data_page.cpp
)
target_include_directories(olm_views PUBLIC ${olm_master_data_dir})
