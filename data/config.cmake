# config.ini of an installation: the shipped template is installed only where the folder
# has none yet, so that reinstalling keeps the administrator's settings.
install(CODE "
    set(target \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/config.ini\")
    if(NOT EXISTS \"\${target}\")
        file(COPY \"${CMAKE_CURRENT_LIST_DIR}/config.ini\" DESTINATION \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    endif()
")
