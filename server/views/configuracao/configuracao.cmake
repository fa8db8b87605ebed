# "Configuração do Sistema": the settings row and the SMTP test.
target_sources(olm_views PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/frmconfiguracao.ui
    ${CMAKE_CURRENT_LIST_DIR}/frmconfiguracao.h
    ${CMAKE_CURRENT_LIST_DIR}/frmconfiguracao.cpp
)
target_include_directories(olm_views PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(olm_views PUBLIC olm_mail)
