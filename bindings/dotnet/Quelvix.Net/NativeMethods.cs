// The ten exports of the native library, declared once. Everything else in
// this assembly calls them through CallRules, which keeps the library's
// thread rules.
using System.Reflection;
using System.Runtime.InteropServices;

namespace Quelvix
{
    internal static unsafe class NativeMethods
    {
        // "Quelvix" is Quelvix.dll on Windows and libQuelvix.so on Linux,
        // as .NET probes the name (Mono through the dllmap in
        // Quelvix.Net.dll.config). StdCall is the convention of the 32-bit
        // DLL; other platforms have one convention and ignore it.
        private const string Library = "Quelvix";
        private const CallingConvention Convention = CallingConvention.StdCall;

        static NativeMethods()
        {
            WindowsBitness.LoadFromSubfolder("Quelvix.dll");
        }

        // Loads the library these declarations call and binds them to it,
        // without calling anything: the test kit needs it in the process
        // before its own first call.
        internal static void Load()
        {
            Marshal.Prelink(typeof(NativeMethods).GetMethod(nameof(Multi_Init), BindingFlags.Static | BindingFlags.NonPublic));
        }

        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int Multi_CloseDev(int id);

        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int Multi_Init(int* ids, int* count);

        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int Multi_OpenDev(int id);

        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int Multi_ReadData(int id, int pipe, byte* buffer, uint length, uint timeoutMs);

        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int Multi_SetGuid(uint w0, uint w1, uint w2, uint w3);

        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int Multi_Vender_E2prom(int id, uint value8, uint param8, uint value16);

        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int Multi_Vender_FlushBuffer(int id, int pipe);

        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int Multi_Vender_Read(int id, byte* value);

        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int Multi_Vender_ScanOrPrint(int id, uint value8, uint value16);

        [DllImport(Library, CallingConvention = Convention, ExactSpelling = true)]
        internal static extern int Multi_WriteData(int id, int pipe, byte* buffer, uint length, uint timeoutMs);

        // Multi_Init's ids array has room for this many.
        internal const int DeviceSlots = Facts.MaxDevices;
    }
}
