// On Windows the kit is a DLL of its own, QuelvixTestkit.dll, which puts
// the simulator behind the loaded Quelvix.dll; elsewhere both are one
// library and nothing needs attaching.
using System;
using System.Runtime.InteropServices;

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

        // The module of the Quelvix.dll that the wrapper's calls bind to, as
        // the kit names it: loaded first (an id that holds no handle closes
        // nothing). Zero elsewhere, where the library is the kit's own.
        internal static IntPtr LoadedLibrary()
        {
            if (!OnWindows)
                return IntPtr.Zero;
            NativeMethods.Multi_CloseDev(-1);
            IntPtr module = GetModuleHandleW("Quelvix.dll");
            if (module == IntPtr.Zero)
                throw new DllNotFoundException("Quelvix.dll is not loaded in this process: the test kit has nothing to attach to.");
            return module;
        }

        internal static void Detach()
        {
            if (OnWindows)
                KitCalls.Check(KitMethods.qvkit_detach());
        }

        [DllImport("kernel32", CharSet = CharSet.Unicode, ExactSpelling = true)]
        private static extern IntPtr GetModuleHandleW(string name);
    }
}
