# archive/: where a purge of the database writes the job rows it deletes, one CSV file per
# purge. Shipped empty; the managers' group gets write access to it (olmprint-access.sh).
# Like jobs/, the owner's and the group's only: the rows name every person's documents.
install(DIRECTORY DESTINATION archive
    DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_WRITE GROUP_EXECUTE SETGID)
