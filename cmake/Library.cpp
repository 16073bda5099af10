// Anchor of the shared library: the subsystems are linked into it whole.
extern "C" const char* QuendaliLibraryVersion() { return "0.1.0"; }
