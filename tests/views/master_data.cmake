# The master-data page ("Configuração"): its rules and editable models, and the page driven
# offscreen, on SQLite and on a private PostgreSQL.
add_executable(master_data_tests
    ${CMAKE_CURRENT_LIST_DIR}/job_views_main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/master_model_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/master_page_test.cpp
)
target_link_libraries(master_data_tests PRIVATE olm_views olm_views_testing olm_test_postgres olm_i18n Qt6::Widgets
    Qt6::Test GTest::gtest)
target_compile_definitions(master_data_tests PRIVATE OLM_SOURCE_DATA_DIR="${PROJECT_SOURCE_DIR}/data")
gtest_discover_tests(master_data_tests PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen DISCOVERY_TIMEOUT 60)
