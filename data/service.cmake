# The service scripts and what they install. Both collector folders get them, as the manager
# starts the scripts of the folder its collector is taken from: on Windows the scheduled
# task's scripts and its definition, elsewhere the systemd scripts and unit.
foreach(arch x64 x86)
    if(WIN32)
        install(FILES
            ${CMAKE_CURRENT_LIST_DIR}/service/Service-Intall.cmd
            ${CMAKE_CURRENT_LIST_DIR}/service/Service-Remove.cmd
            ${CMAKE_CURRENT_LIST_DIR}/service/OlmPrintServer-task.xml
            DESTINATION bin/${arch})
    else()
        install(FILES ${CMAKE_CURRENT_LIST_DIR}/service/olm-print-server.service DESTINATION bin/${arch})
        install(PROGRAMS
            ${CMAKE_CURRENT_LIST_DIR}/service/Service-Intall.sh
            ${CMAKE_CURRENT_LIST_DIR}/service/Service-Remove.sh
            DESTINATION bin/${arch})
    endif()
endforeach()
