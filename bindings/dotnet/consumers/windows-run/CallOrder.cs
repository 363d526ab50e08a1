// The order in which calls returned from the library, for the thread
// scenarios' "X ends before Y", in place of the tests' CallOrder.cs: the
// Windows run calls Quelvix.dll through QuelvixCallOrder.dll
// (the tests' call_order.c), which numbers each return inside the caller's turn. A
// thread's own end, taken after it next runs, could come after that of a
// call the library let go later.
using System.Runtime.InteropServices;

namespace Quelvix.Tests
{
    internal static class CallOrder
    {
        internal const string File = "QuelvixCallOrder.dll";

        [DllImport("QuelvixCallOrder")]
        private static extern long qvorder_last_return();

        [DllImport("QuelvixCallOrder")]
        private static extern long qvorder_next();

        // The returns are numbered in every Windows run (Program.Main puts
        // the numbering in front of the library first).
        internal static bool Numbered => true;

        // When the calling thread's call ended, on one count with every
        // other's: its last return from the library, or now for a call
        // that never reached it (refused before).
        internal static long EndOfThisThreadsCall()
        {
            long returned = qvorder_last_return();
            return returned != 0 ? returned : qvorder_next();
        }

        internal static long LastReturn() => qvorder_last_return();

        internal static long Now() => qvorder_next();
    }
}
