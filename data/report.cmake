# The report project: the eight layouts, read by the manager at every report run.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/report/OlmPrintServer_report.rav ${CMAKE_CURRENT_LIST_DIR}/report/FORMAT.md
    DESTINATION report)
