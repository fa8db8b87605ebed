# The building blocks every window uses: dialogs, the error dialog, form translation.
add_executable(views_tests
    ${CMAKE_CURRENT_LIST_DIR}/test_main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/qt_dialogs_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/error_handler_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/engine_errors_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/form_language_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/forms/frmteste.ui
)
target_link_libraries(views_tests PRIVATE olm_views olm_views_testing olm_test_postgres Qt6::Test GTest::gtest)
target_include_directories(views_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/forms)
# The shipped language files are read where they live in the source tree.
target_compile_definitions(views_tests PRIVATE OLM_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
set_target_properties(views_tests PROPERTIES AUTOUIC ON AUTOMOC ON AUTOUIC_SEARCH_PATHS ${CMAKE_CURRENT_LIST_DIR}/forms)
gtest_discover_tests(views_tests PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen DISCOVERY_TIMEOUT 60)
