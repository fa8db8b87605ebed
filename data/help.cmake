# The help pages: one per interface language and the style sheet they share, in "help/" of
# the application folder, where the manager's F1 opens the page of the current language.
install(DIRECTORY ${CMAKE_CURRENT_LIST_DIR}/help/
    DESTINATION help
    COMPONENT help
    FILES_MATCHING PATTERN "*.html" PATTERN "*.css")
