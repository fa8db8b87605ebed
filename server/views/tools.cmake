# Printers and external tools: the printer list's properties, TfrmImpressora, the CUPS
# printer details, the service scripts, the live queue monitor and the printers page.
target_sources(olm_views PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/printers/frmimpressora.ui
    ${CMAKE_CURRENT_LIST_DIR}/printers/frmimpressora.h
    ${CMAKE_CURRENT_LIST_DIR}/printers/frmimpressora.cpp
    ${CMAKE_CURRENT_LIST_DIR}/printers/frmpropriedadeimpressora.ui
    ${CMAKE_CURRENT_LIST_DIR}/printers/frmpropriedadeimpressora.h
    ${CMAKE_CURRENT_LIST_DIR}/printers/frmpropriedadeimpressora.cpp
    ${CMAKE_CURRENT_LIST_DIR}/printers/printer_keywords.h
    ${CMAKE_CURRENT_LIST_DIR}/printers/printer_properties.h
    ${CMAKE_CURRENT_LIST_DIR}/printers/printer_properties.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tools/external_tools.h
    ${CMAKE_CURRENT_LIST_DIR}/tools/external_tools.cpp
)
target_include_directories(olm_views PUBLIC ${CMAKE_CURRENT_LIST_DIR}/printers ${CMAKE_CURRENT_LIST_DIR}/tools)
