// The exports as a program would declare them without the binding: the
// same signatures as the binding's NativeMethods, called directly.
using System.Runtime.InteropServices;

namespace Quelvix.Bench
{
    internal static unsafe class BareMethods
    {
        private const string Library = "Quelvix";

        [DllImport(Library, ExactSpelling = true)]
        internal static extern int Multi_CloseDev(int id);

        [DllImport(Library, ExactSpelling = true)]
        internal static extern int Multi_Init(int* ids, int* count);

        [DllImport(Library, ExactSpelling = true)]
        internal static extern int Multi_OpenDev(int id);

        [DllImport(Library, ExactSpelling = true)]
        internal static extern int Multi_ReadData(int id, int pipe, byte* buffer, uint length, uint timeoutMs);

        [DllImport(Library, ExactSpelling = true)]
        internal static extern int Multi_SetGuid(uint w0, uint w1, uint w2, uint w3);

        [DllImport(Library, ExactSpelling = true)]
        internal static extern int Multi_Vender_E2prom(int id, uint value8, uint param8, uint value16);

        [DllImport(Library, ExactSpelling = true)]
        internal static extern int Multi_Vender_FlushBuffer(int id, int pipe);

        [DllImport(Library, ExactSpelling = true)]
        internal static extern int Multi_Vender_Read(int id, byte* value);

        [DllImport(Library, ExactSpelling = true)]
        internal static extern int Multi_Vender_ScanOrPrint(int id, uint value8, uint value16);

        [DllImport(Library, ExactSpelling = true)]
        internal static extern int Multi_WriteData(int id, int pipe, byte* buffer, uint length, uint timeoutMs);
    }
}
