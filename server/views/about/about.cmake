# "Sobre o Sistema": the about box.
set(olm_about_dir ${CMAKE_CURRENT_LIST_DIR})
target_sources(olm_views PRIVATE
    ${olm_about_dir}/frmabout.ui ${olm_about_dir}/frmabout.h ${olm_about_dir}/frmabout.cpp
)
target_include_directories(olm_views PUBLIC ${olm_about_dir})
