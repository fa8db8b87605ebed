# The three job-view pages of the main window, their grid models (Qt Core only) and the
# grid dialogs (record view, locate, filter).
set(olm_job_views_dir ${CMAKE_CURRENT_LIST_DIR})
target_sources(olm_views PRIVATE
    ${olm_job_views_dir}/models/job_grid_def.h ${olm_job_views_dir}/models/job_grid_def.cpp
    ${olm_job_views_dir}/models/job_formats.h ${olm_job_views_dir}/models/job_formats.cpp
    ${olm_job_views_dir}/models/job_loader.h ${olm_job_views_dir}/models/job_loader.cpp
    ${olm_job_views_dir}/models/job_filter.h ${olm_job_views_dir}/models/job_filter.cpp
    ${olm_job_views_dir}/models/job_grid_model.h ${olm_job_views_dir}/models/job_grid_model.cpp
    ${olm_job_views_dir}/models/grid_layout.h ${olm_job_views_dir}/models/grid_layout.cpp
    ${olm_job_views_dir}/models/record_edit.h ${olm_job_views_dir}/models/record_edit.cpp
    ${olm_job_views_dir}/models/job_actions.h ${olm_job_views_dir}/models/job_actions.cpp
)
target_include_directories(olm_views PUBLIC ${olm_job_views_dir}/models)
target_sources(olm_views PRIVATE
    ${olm_job_views_dir}/grid/grid_texts.h
    ${olm_job_views_dir}/grid/grid_language.h ${olm_job_views_dir}/grid/grid_language.cpp
    ${olm_job_views_dir}/grid/grid_icons.h ${olm_job_views_dir}/grid/grid_icons.cpp
    ${olm_job_views_dir}/grid/job_grid_view.h ${olm_job_views_dir}/grid/job_grid_view.cpp
    ${olm_job_views_dir}/grid/locate_dialog.ui ${olm_job_views_dir}/grid/locate_dialog.h
    ${olm_job_views_dir}/grid/locate_dialog.cpp
    ${olm_job_views_dir}/grid/filter_dialog.ui ${olm_job_views_dir}/grid/filter_dialog.h
    ${olm_job_views_dir}/grid/filter_dialog.cpp
    ${olm_job_views_dir}/grid/record_view_dialog.ui ${olm_job_views_dir}/grid/record_view_dialog.h
    ${olm_job_views_dir}/grid/record_view_dialog.cpp
    ${olm_job_views_dir}/jobs/job_page_support.h ${olm_job_views_dir}/jobs/job_page_support.cpp
    ${olm_job_views_dir}/jobs/day_jobs_page.ui ${olm_job_views_dir}/jobs/day_jobs_page.h
    ${olm_job_views_dir}/jobs/day_jobs_page.cpp
    ${olm_job_views_dir}/jobs/user_jobs_page.ui ${olm_job_views_dir}/jobs/user_jobs_page.h
    ${olm_job_views_dir}/jobs/user_jobs_page.cpp
    ${olm_job_views_dir}/jobs/period_jobs_page.ui ${olm_job_views_dir}/jobs/period_jobs_page.h
    ${olm_job_views_dir}/jobs/period_jobs_page.cpp
)
target_include_directories(olm_views PUBLIC ${olm_job_views_dir}/grid ${olm_job_views_dir}/jobs)
