# The accounting database of an installation: the schema scripts under data/schema/ of the
# application folder, the PostgreSQL set-up script in bin/, and the SQLite database file
# database/OlmPrintServer.db created from the scripts when the folder has none yet (an
# existing database is never touched, so reinstalling keeps the accounting data).

set(OLM_SCHEMA_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/schema)
set(OLM_SCHEMA_BINARY_DIR ${CMAKE_BINARY_DIR}/data/schema)

# The seed rows carry the program's version: the program refuses a database of another one.
configure_file(${OLM_SCHEMA_SOURCE_DIR}/seed.sql ${OLM_SCHEMA_BINARY_DIR}/seed.sql @ONLY)

install(FILES
    ${OLM_SCHEMA_SOURCE_DIR}/sqlite.sql
    ${OLM_SCHEMA_SOURCE_DIR}/postgresql.sql
    ${OLM_SCHEMA_BINARY_DIR}/seed.sql
    DESTINATION data/schema
    COMPONENT database)
install(PROGRAMS ${PROJECT_SOURCE_DIR}/scripts/create-postgres-db.sh ${PROJECT_SOURCE_DIR}/scripts/upgrade-db.sh
    DESTINATION bin COMPONENT database)
# Sourced by both scripts: how they get a PostgreSQL password without a command line.
install(FILES ${PROJECT_SOURCE_DIR}/scripts/pg-password.sh DESTINATION bin COMPONENT database)

find_program(OLM_SQLITE3_EXECUTABLE sqlite3 DOC "sqlite3 command-line shell, creates the installed database")
set(OLM_SQLITE_SCHEMA ${OLM_SCHEMA_SOURCE_DIR}/sqlite.sql)
set(OLM_SQLITE_SEED ${OLM_SCHEMA_BINARY_DIR}/seed.sql)
set(OLM_UPGRADE_DB_SCRIPT ${PROJECT_SOURCE_DIR}/scripts/upgrade-db.sh)
configure_file(${OLM_SCHEMA_SOURCE_DIR}/install-sqlite-db.cmake.in ${OLM_SCHEMA_BINARY_DIR}/install-sqlite-db.cmake @ONLY)
install(SCRIPT ${OLM_SCHEMA_BINARY_DIR}/install-sqlite-db.cmake COMPONENT database)
