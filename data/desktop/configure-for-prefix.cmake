# The menu entries and manual pages name the installation folder: they are configured for
# it, at configure time into the build tree (where the tests read them) and again at install
# time for the folder actually installed to (cmake --install --prefix), so that the two
# never disagree. Included by data/desktop.cmake and by its install step.

# The values a desktop entry's Exec and TryExec and a manual page take for prefix. Any folder
# name the programs themselves take is taken here too (blanks, "$", "%" and quotes
# included), escaped as each format wants it; control characters, which none of the three
# formats can carry, are refused.
function(olm_prefix_values prefix)
    string(ASCII 1 first)
    string(ASCII 31 last)
    string(ASCII 127 delete)
    if(prefix MATCHES "[${first}-${last}${delete}]")
        message(FATAL_ERROR "The menu entries cannot name a program under a folder whose name holds control characters")
    endif()
    foreach(program MANAGER MONITOR)
        if(program STREQUAL MANAGER)
            set(path "${prefix}/OlmPrintServer")
        else()
            set(path "${prefix}/bin/OlmPrintMonitor")
        endif()
        # Exec: an argument with a reserved character goes in double quotes, inside which
        # ", `, $ and \ take a backslash; "%" is doubled everywhere (it starts a field code).
        set(exec "${path}")
        if(path MATCHES "[] '\"\\\\<>~|&;$*?#()`[]")
            foreach(special "\\" "\"" "`" "$")
                string(REPLACE "${special}" "\\${special}" exec "${exec}")
            endforeach()
            set(exec "\"${exec}\"")
        endif()
        string(REPLACE "%" "%%" exec "${exec}")
        # Then both keys are strings, in which a backslash is written twice.
        string(REPLACE "\\" "\\\\" exec "${exec}")
        string(REPLACE "\\" "\\\\" tryexec "${path}")
        set(OLM_${program}_EXEC "${exec}" PARENT_SCOPE)
        set(OLM_${program}_TRYEXEC "${tryexec}" PARENT_SCOPE)
    endforeach()
    # roff: a backslash is \e, a plain "-" a hyphen that would not paste as the path's
    # character; the pages quote the macro arguments that hold the folder, and a double
    # quote would end them.
    string(REPLACE "\\" "\\e" roff "${prefix}")
    string(REPLACE "-" "\\-" roff "${roff}")
    string(REPLACE "\"" "\\(dq" roff "${roff}")
    set(OLM_APP_FOLDER "${roff}" PARENT_SCOPE)
endfunction()

# Configures the menu entries into applications_dir and the manual pages into man_dir for
# prefix. source_dir is the data folder of the sources.
function(olm_configure_for_prefix source_dir prefix applications_dir man_dir)
    olm_prefix_values("${prefix}")
    foreach(entry olmprintserver olmprintmonitor)
        configure_file("${source_dir}/desktop/${entry}.desktop.in" "${applications_dir}/${entry}.desktop" @ONLY
            FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endforeach()
    foreach(page OlmPrintServer Spoolcap OlmPrintMonitor)
        configure_file("${source_dir}/man/${page}.1.in" "${man_dir}/${page}.1" @ONLY
            FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endforeach()
endfunction()

# Installs files into folder (absolute) below DESTDIR. The folders it has to make are
# everyone's to read, whatever the installer's umask: in a package they become the system's.
# Folders that stand already are left as they are.
function(olm_make_folders folder)
    if(NOT EXISTS "${folder}")
        get_filename_component(parent "${folder}" DIRECTORY)
        if(NOT parent STREQUAL folder)
            olm_make_folders("${parent}")
        endif()
        file(MAKE_DIRECTORY "${folder}")
        file(CHMOD "${folder}" DIRECTORY_PERMISSIONS
            OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()
endfunction()

function(olm_install_data folder)
    olm_make_folders("$ENV{DESTDIR}${folder}")
    # file(INSTALL) puts DESTDIR in front by itself.
    file(INSTALL ${ARGN} DESTINATION "${folder}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()
