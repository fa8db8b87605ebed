# The service scripts and the systemd unit they install. Both collector folders get them, as
# the manager starts the scripts of the folder its collector is taken from.
foreach(arch x64 x86)
    install(FILES ${CMAKE_CURRENT_LIST_DIR}/service/olm-print-server.service DESTINATION bin/${arch})
    install(PROGRAMS
        ${CMAKE_CURRENT_LIST_DIR}/service/Service-Intall.sh
        ${CMAKE_CURRENT_LIST_DIR}/service/Service-Remove.sh
        DESTINATION bin/${arch})
endforeach()
