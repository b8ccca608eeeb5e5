#pragma once
// The user's folders as the desktop reports them, and where this code was
// loaded from. The folder functions read the environment at every call (tests
// point HOME at a temporary folder); every function may be called from any
// thread that does not change the environment meanwhile.
#include <string>

// The user's Documents folder without a trailing "/": the XDG_DOCUMENTS_DIR
// entry of user-dirs.dirs in $XDG_CONFIG_HOME (else ~/.config), whose
// leading "$HOME" is expanded; else $HOME/Documents. Empty when no home
// folder is known. The folder is not created.
std::string PlatformDocumentsFolder();

// The folder for temporary files: $TMPDIR when it names an absolute path,
// else "/tmp"; without a trailing "/".
std::string PlatformTemporaryFolder();

// The file of the program or shared module that holds this code, as the
// loader opened it (a module linked into a plug-in bundle names the bundle's
// .so). Empty when the loader cannot tell.
std::string PlatformModuleFile();

// The Contents/Resources folder of the bundle whose module is moduleFile
// (<name>.vst3/Contents/<architecture>/<name>.so), without a trailing "/";
// empty when the module does not sit in a bundle's Contents folder. The
// folder's existence is not checked.
std::string PlatformBundleResourcesFolder(const std::string& moduleFile);
