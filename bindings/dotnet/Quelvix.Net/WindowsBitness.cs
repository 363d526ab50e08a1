// On Windows, the native DLLs (Quelvix.dll, QuelvixTestkit.dll) of the
// process's bitness. A project that gets them from the package's assets
// (runtimes\<rid>\native\, a PackageReference project for .NET or with a
// runtime identifier) or that is built for x86 or x64 has them where
// DllImport looks. An AnyCPU project that the package's .targets serves
// (packages.config, or .NET Framework without a runtime identifier) gets
// both bitnesses, in the subfolders x86\ and x64\; this loads the one the
// process can use before the first call, and DllImport, which looks for the
// DLL by its name there, binds to that loaded module.
using System;
using System.IO;
using System.Runtime.InteropServices;

namespace Quelvix
{
    internal static class WindowsBitness
    {
        // The subfolder of the DLL for this process: x64 for a 64-bit one.
        internal static string Folder => IntPtr.Size == 8 ? "x64" : "x86";

        // Loads x86\<dll> or x64\<dll> from beside this assembly, unless the
        // DLL lies beside it itself or a module of that name is loaded
        // already: a second copy would be a second library, with a device
        // list and test kit of its own. Anywhere but on Windows, or when the
        // file is not there, it does nothing and DllImport searches as it
        // always does.
        internal static void LoadFromSubfolder(string dll)
        {
            if (Environment.OSVersion.Platform != PlatformID.Win32NT)
                return;
            string here = Path.GetDirectoryName(typeof(WindowsBitness).Assembly.Location);
            if (string.IsNullOrEmpty(here) || File.Exists(Path.Combine(here, dll)) || GetModuleHandleW(dll) != IntPtr.Zero)
                return;
            string candidate = Path.Combine(here, Folder, dll);
            if (File.Exists(candidate))
                LoadLibraryW(candidate);
        }

        [DllImport("kernel32", CharSet = CharSet.Unicode, SetLastError = true, ExactSpelling = true)]
        private static extern IntPtr LoadLibraryW(string path);

        [DllImport("kernel32", CharSet = CharSet.Unicode, ExactSpelling = true)]
        private static extern IntPtr GetModuleHandleW(string name);
    }
}
