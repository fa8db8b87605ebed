# The report project: the eight layouts, read by the manager at every report run.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/report/OlmPrintServer_report.rav ${CMAKE_CURRENT_LIST_DIR}/report/FORMAT.md
    DESTINATION report)
# The folder also takes the files the managers write on request (exports, report files):
# the owner's and the group's only, like the other data folders.
install(DIRECTORY DESTINATION report
    DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_WRITE GROUP_EXECUTE SETGID)
