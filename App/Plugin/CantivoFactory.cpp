extern "C" {
__attribute__((visibility("default"))) void* GetPluginFactory() { return nullptr; }
__attribute__((visibility("default"))) bool ModuleEntry(void*) { return true; }
__attribute__((visibility("default"))) bool ModuleExit() { return true; }
}
