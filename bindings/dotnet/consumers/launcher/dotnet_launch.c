/* Starts a framework-dependent .NET program on Windows as `dotnet app.dll`
 * does, from a .NET installation laid out in a folder:
 *   dotnet_launch.exe DOTNET_ROOT HOSTFXR APP.dll [ARGUMENTS...]
 * DOTNET_ROOT holds shared/Microsoft.NETCore.App/<version>/ and HOSTFXR is
 * the host's resolver (host/fxr/<version>/hostfxr.dll there). NuGet serves
 * the Windows runtime packs, which hold the resolver, the host policy and
 * the framework, but not the dotnet program itself; this is the part of it
 * that a run needs. The resolver reads APP's runtimeconfig.json and
 * deps.json, finds the framework under DOTNET_ROOT and runs APP with
 * ARGUMENTS, and its exit code is this program's. Built for x86 it runs
 * 32-bit programs, for x64 64-bit ones. */
#include <stdio.h>
#include <windows.h>

/* hostfxr's entry for a host that names the program and the installation:
 * (argc, argv, host path, dotnet root, app path), argv[0] the host. */
typedef int(__cdecl *StartupInfoMain)(int, const wchar_t **, const wchar_t *, const wchar_t *, const wchar_t *);

int wmain(int argc, wchar_t **argv)
{
    if (argc < 4) {
        fwprintf(stderr, L"usage: dotnet_launch DOTNET_ROOT HOSTFXR APP.dll [ARGUMENTS...]\n");
        return 2;
    }
    HMODULE resolver = LoadLibraryW(argv[2]);
    if (resolver == NULL) {
        fwprintf(stderr, L"dotnet_launch: cannot load %ls (error %lu)\n", argv[2], GetLastError());
        return 2;
    }
    StartupInfoMain run = (StartupInfoMain)(void (*)(void))GetProcAddress(resolver, "hostfxr_main_startupinfo");
    if (run == NULL) {
        fwprintf(stderr, L"dotnet_launch: %ls has no hostfxr_main_startupinfo\n", argv[2]);
        return 2;
    }
    /* The program's arguments follow the host's own name, as an app host passes them. */
    const wchar_t *app = argv[3];
    argv[3] = argv[0];
    return run(argc - 3, (const wchar_t **)argv + 3, argv[0], argv[1], app);
}
