// The rhythm database.
