// The Quelvix test kit: simulated devices behind the real Quelvix.dll.
//
// An application's own tests on Windows load Quelvix.dll as usual, attach
// the kit, and then drive devices with the simulator's API (sim.h: Plug,
// Unplug, PutPipeData, ScriptPipe, ScriptControl, FailNthCall, Trace,
// GetCounts, ...). The DLL itself is not changed on disk and not rebuilt:
// Attach rewrites the entries of its import address table for the Win32
// functions it calls, so that they land in the simulator; Detach puts the
// system's functions back.
//
//   HMODULE dll = LoadLibraryA("Quelvix.dll");
//   quelvix::testkit::Attach(dll);
//   qvsim::Reset();
//   qvsim::Plug("\\\\?\\usb#vid_1234&pid_5678#0001#{...}");
//   ... call the exports (GetProcAddress, or the import library) ...
//   quelvix::testkit::Detach();
//   FreeLibrary(dll);
//
// Calls on handles the simulator did not make (a real file, a real event)
// go on to the system, so the application may keep using real handles
// while attached.
#pragma once

// The kit is MinGW-w64's C++: an MSVC program cannot link it, whereas its C
// interface links into any program.
#if defined(_MSC_VER) && !defined(__MINGW32__)
#error "the Quelvix C++ test kit is built with MinGW-w64 and links only into MinGW-w64 programs: with MSVC, use its C interface, quelvix_kit.h, with QuelvixTestkit.lib and QuelvixTestkit.dll (docs/testkit.md)"
#endif

#include <windows.h>

#include <string>

#include "quelvix.h"  // the ten functions the tests call
#include "sim/sim.h"

// The kit's libraries use the C++ thread library, built with MinGW-w64's
// posix thread model; a compiler of the win32 model (Debian's default
// i686-w64-mingw32-g++) has none, and the program would not link.
#if defined(__MINGW32__) && defined(__GLIBCXX__) && !defined(_GLIBCXX_HAS_GTHREADS)
#error "the Quelvix test kit needs MinGW-w64's posix thread model: build with i686-w64-mingw32-g++-posix (x86_64-w64-mingw32-g++-posix for x64), as the toolchain file in lib/cmake/Quelvix of the package does; or use its C interface, quelvix_kit.h with QuelvixTestkit.dll, which works with this compiler too"
#endif

namespace quelvix {
namespace testkit {

// Which of the library's imports the simulator takes over.
enum class Scope {
    // The Setup API, the file and device calls (CreateFileA, CloseHandle,
    // ReadFile, WriteFile, DeviceIoControl, GetOverlappedResult, CancelIo),
    // the events and waits (CreateEventA, WaitForSingleObject, Sleep) and the C runtime's
    // malloc and free, which the library's few allocations use.
    Everything,
    // Only the four Setup API functions: the simulator lists the interfaces
    // and the library opens their paths for real, for instance named pipes
    // that a test serves itself.
    SetupApiOnly,
};

// Attaches the simulator to `library`, a loaded Quelvix.dll. Gives false and
// changes nothing if `library` is not the base of a loaded module (the
// HMODULE that LoadLibrary gives), if the module's headers or import table
// reach outside its image, if it does not import every function of the
// scope, if the kit is already attached (one library at a time), or while a
// recording runs (recording/recorder.h: attach first, then record, and stop
// the recording before the detach); `why`, when given, then receives the
// reason. The simulator's state is kept: call qvsim::Reset() for a clean
// start.
bool Attach(HMODULE library, Scope scope = Scope::Everything, std::string* why = nullptr);

// Puts the system's functions back into the attached library's import
// table. Nothing happens when nothing is attached. Call it before
// FreeLibrary, and only when no call of the library is running.
void Detach();

// The library attached now, or null.
HMODULE Attached();

}  // namespace testkit
}  // namespace quelvix
