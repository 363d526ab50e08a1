// What differs between the Linux and the Windows build of the quelvix tool;
// each build links one of linux_build.cpp and windows_build.cpp.
#pragma once

#include <stdio.h>

#include <string>

namespace qvcli {

// --simulate N: plugs `count` simulated devices of the default interface
// class (so that --guid with another class finds none of them); pipe 1 of
// each holds a short greeting. False with a message where the build has no
// simulator.
bool SimulateDevices(int count, std::string& error);

// What "no device is present" adds when --simulate was not given: on Linux,
// that the build has only simulated devices. Empty on Windows.
const char* NoDeviceHint();

// For --version: the file version of the Quelvix.dll the tool loaded, with
// its path ("Quelvix.dll file version 1.0.0.0 (C:\...\Quelvix.dll)"), or
// empty where the library is linked in (Linux).
std::string LibraryFileVersion();

// Whether the stream is a terminal (for the progress line and the summary).
bool IsTerminal(FILE* stream);

// Makes the stream carry bytes unchanged (no newline translation on
// Windows), for raw data in and out.
void UseBinaryMode(FILE* stream);

}  // namespace qvcli
