# The help of the manager: the page of the interface language, opened from the menu and F1.
target_sources(olm_views PRIVATE help/help_page.h help/help_page.cpp)
target_include_directories(olm_views PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/help)
