# The login: its dialog, the wait after wrong attempts, the gate at start and restore.
set(olm_login_dir ${CMAKE_CURRENT_LIST_DIR})
target_sources(olm_views PRIVATE
    ${olm_login_dir}/login_throttle.h ${olm_login_dir}/login_throttle.cpp
    ${olm_login_dir}/frmlogin.ui ${olm_login_dir}/frmlogin.h ${olm_login_dir}/frmlogin.cpp
    ${olm_login_dir}/login_gate.h ${olm_login_dir}/login_gate.cpp
    ${olm_login_dir}/../common/link_label.h ${olm_login_dir}/../common/link_label.cpp
)
target_include_directories(olm_views PUBLIC ${olm_login_dir})
