// On Windows the kit is a DLL of its own, QuelvixTestkit.dll, which puts
// the simulator behind the loaded Quelvix.dll; elsewhere both are one
// library and nothing needs attaching.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Linq;

namespace Quelvix.Testing
{
    internal static class WindowsAttachment
    {
        private static bool OnWindows => Environment.OSVersion.Platform == PlatformID.Win32NT;

        // The caller keeps every other call of the library out.
        internal static void Attach()
        {
            if (OnWindows)
                KitCalls.Check(KitMethods.qvkit_attach(LoadedLibrary(), KitMethods.ScopeEverything));
        }

        // The module of the Quelvix.dll that the wrapper's calls go to, as the
        // kit names it, loaded first. Zero elsewhere, where the library is
        // the kit's own.
        internal static IntPtr LoadedLibrary()
        {
            if (!OnWindows)
                return IntPtr.Zero;
            NativeMethods.Load();
            return TheLoadedLibrary();
        }

        internal static void Detach()
        {
            if (OnWindows)
                KitCalls.Check(KitMethods.qvkit_detach());
        }

        // The module of Quelvix.dll that the wrapper's calls go to, once it
        // is loaded: the only one in the process. Two copies (from two
        // folders) cannot be told apart by name, and the simulated devices
        // would sit behind the one the wrapper does not call, so that is
        // refused with the copies' paths.
        private static IntPtr TheLoadedLibrary()
        {
            List<ProcessModule> copies = Modules("Quelvix.dll");
            if (copies.Count == 0)
                throw new DllNotFoundException("Quelvix.dll is not loaded in this process: the test kit has nothing to attach to.");
            if (copies.Count > 1)
                throw new InvalidOperationException("Quelvix.dll is loaded " + copies.Count + " times in this process ("
                    + string.Join(", ", copies.Select(m => m.FileName)) + "): the test kit cannot tell which one Quelvix.Net"
                    + " calls. Ship one Quelvix.dll per process: beside the program, or the package's runtimes folder alone.");
            return copies[0].BaseAddress;
        }

        // The modules of the process with this file name (the module's handle
        // is its base address).
        internal static List<ProcessModule> Modules(string name)
        {
            using (Process process = Process.GetCurrentProcess())
                return process.Modules.Cast<ProcessModule>()
                              .Where(m => string.Equals(m.ModuleName, name, StringComparison.OrdinalIgnoreCase)).ToList();
        }
    }
}
