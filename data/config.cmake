# config.ini of an installation: the shipped template is installed only where the folder
# has none yet, so that reinstalling keeps the administrator's settings. It comes to hold
# the database and SMTP passwords, so it is the owner's and the group's only (the group's
# managers write the monitoring owner's PID into it), whatever the umask and whether or not
# olmprint-access.sh runs afterwards. It stands in the application folder, which only root
# writes, so nothing another account planted is changed by name here.
install(CODE "
    set(target \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/config.ini\")
    if(NOT EXISTS \"\${target}\")
        file(COPY \"${CMAKE_CURRENT_LIST_DIR}/config.ini\" DESTINATION \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\"
            FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ GROUP_WRITE)
    endif()
    file(CHMOD \"\${target}\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ GROUP_WRITE)
")
