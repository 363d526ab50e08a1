/* A DLL named Quelvix.dll that is not the library: quelvix.exe beside it
 * must say which export it lacks, not call into it. */
__declspec(dllexport) int NotQuelvix(void) { return 0; }
