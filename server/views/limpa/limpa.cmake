# "Manutenção da Base": the purge dialog and its date pickers that can stay empty.
set(olm_limpa_dir ${CMAKE_CURRENT_LIST_DIR})
target_sources(olm_views PRIVATE
    ${olm_limpa_dir}/optional_date_edit.h ${olm_limpa_dir}/optional_date_edit.cpp
    ${olm_limpa_dir}/frmlimpa.ui ${olm_limpa_dir}/frmlimpa.h ${olm_limpa_dir}/frmlimpa.cpp
)
target_include_directories(olm_views PUBLIC ${olm_limpa_dir})
