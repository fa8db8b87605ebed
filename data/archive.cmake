# archive/: where a purge of the database writes the job rows it deletes, one CSV file per
# purge. Shipped empty; the managers' group gets write access to it (olmprint-access.sh).
install(DIRECTORY DESTINATION archive)
