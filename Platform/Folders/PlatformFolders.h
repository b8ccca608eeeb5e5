#pragma once
// The user's folders as the desktop reports them. Both functions read the
// environment at every call (tests point HOME at a temporary folder) and may
// be called from any thread that does not change the environment meanwhile.
#include <string>

// The user's Documents folder without a trailing "/": the XDG_DOCUMENTS_DIR
// entry of user-dirs.dirs in $XDG_CONFIG_HOME (else ~/.config), whose
// leading "$HOME" is expanded; else $HOME/Documents. Empty when no home
// folder is known. The folder is not created.
std::string PlatformDocumentsFolder();

// The folder for temporary files: $TMPDIR when it names an absolute path,
// else "/tmp"; without a trailing "/".
std::string PlatformTemporaryFolder();
