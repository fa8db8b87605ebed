# Language files: the message files (and any form or report language files added next to
# them) go to "language/" of the application folder, where the text lookups read them.
install(DIRECTORY ${CMAKE_CURRENT_LIST_DIR}/language/
    DESTINATION language
    FILES_MATCHING PATTERN "*.lpu")
