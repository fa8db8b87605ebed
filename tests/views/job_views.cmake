# The job-view pages, their models and the grid dialogs, on SQLite and on a private
# PostgreSQL, offscreen.
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
add_executable(job_views_tests
    ${CMAKE_CURRENT_LIST_DIR}/job_views_main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/job_fixture.h ${CMAKE_CURRENT_LIST_DIR}/job_fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/job_rows_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/job_model_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/job_pages_test.cpp
)
target_link_libraries(job_views_tests PRIVATE olm_views olm_views_testing olm_test_postgres olm_i18n Qt6::Widgets Qt6::Test
    GTest::gtest)
# Cases and new jobs name only the members that matter to them.
target_compile_options(job_views_tests PRIVATE -Wno-missing-field-initializers)
target_compile_definitions(job_views_tests PRIVATE OLM_SOURCE_DATA_DIR="${PROJECT_SOURCE_DIR}/data")
gtest_discover_tests(job_views_tests PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen DISCOVERY_TIMEOUT 60)
