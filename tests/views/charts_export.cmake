# The charts page and the spreadsheet export, on SQLite and on a private PostgreSQL,
# offscreen; the exported files are read back by gnumeric's ssconvert and by openpyxl.
# The Debian interpreter, which has python3-openpyxl (not one of a user's own environments).
find_program(OLM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
find_program(OLM_SSCONVERT ssconvert REQUIRED)
add_executable(charts_export_tests
    ${CMAKE_CURRENT_LIST_DIR}/job_views_main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/job_fixture.h ${CMAKE_CURRENT_LIST_DIR}/job_fixture.cpp
    ${CMAKE_CURRENT_LIST_DIR}/charts_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/export_test.cpp
)
target_link_libraries(charts_export_tests PRIVATE olm_views olm_views_testing olm_test_postgres olm_i18n Qt6::Widgets
    Qt6::Test GTest::gtest)
target_compile_options(charts_export_tests PRIVATE -Wno-missing-field-initializers)
target_compile_definitions(charts_export_tests PRIVATE OLM_SOURCE_DATA_DIR="${PROJECT_SOURCE_DIR}/data"
    OLM_TEST_DATA_DIR="${CMAKE_CURRENT_LIST_DIR}/data" OLM_READ_SHEET="${CMAKE_CURRENT_LIST_DIR}/read_sheet.py"
    OLM_PYTHON="${OLM_PYTHON3}" OLM_SSCONVERT="${OLM_SSCONVERT}")
gtest_discover_tests(charts_export_tests PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen DISCOVERY_TIMEOUT 60)

# Runs the export buttons under another account (setpriv), for the tests of where the files go.
add_executable(export_account_child ${CMAKE_CURRENT_LIST_DIR}/export_account_child.cpp)
target_link_libraries(export_account_child PRIVATE olm_views olm_views_testing olm_i18n Qt6::Widgets)
target_compile_definitions(export_account_child PRIVATE OLM_SOURCE_DATA_DIR="${PROJECT_SOURCE_DIR}/data")
add_dependencies(charts_export_tests export_account_child)
find_program(OLM_SETPRIV setpriv REQUIRED)
target_compile_definitions(charts_export_tests PRIVATE OLM_EXPORT_CHILD="$<TARGET_FILE:export_account_child>"
    OLM_SETPRIV="${OLM_SETPRIV}")
