// The order in which calls returned from the library, for the thread
// scenarios' "X ends before Y": on Linux the tests' process calls the
// library through libQuelvixCallOrder.so (call_order.c, built by build.sh),
// which numbers each return inside the caller's turn. A thread's own end,
// taken after it next runs, could come after that of a call the library
// let go later.
using System;
using System.IO;
using System.Runtime.InteropServices;
using NUnit.Framework;
using Quelvix;

[SetUpFixture]
public class CallOrderLibrary
{
    // Before any test calls the library: Quelvix.Net's DllImport("Quelvix")
    // gets the numbering file, which passes each call on to libQuelvix.so
    // (loaded first, so that the kit's file finds it by its soname too).
    [OneTimeSetUp]
    public void CallTheLibraryThroughTheNumbering()
    {
        if (!Quelvix.Tests.CallOrder.Numbered)
            return;
        string bin = Path.GetDirectoryName(typeof(CallOrderLibrary).Assembly.Location);
        string numbering = Path.Combine(bin, Quelvix.Tests.CallOrder.File);
        Assert.That(File.Exists(numbering), numbering + " is missing: bindings/dotnet/build.sh builds it");
        NativeLibrary.SetDllImportResolver(typeof(Device).Assembly, (name, assembly, path) =>
        {
            if (name != "Quelvix")
                return IntPtr.Zero;
            NativeLibrary.Load(Path.Combine(bin, "libQuelvix.so"));
            return NativeLibrary.Load(numbering);
        });
    }
}

namespace Quelvix.Tests
{
    internal static class CallOrder
    {
        internal const string File = "libQuelvixCallOrder.so";

        [DllImport("QuelvixCallOrder")]
        private static extern long qvorder_last_return();

        [DllImport("QuelvixCallOrder")]
        private static extern long qvorder_next();

        // Whether the library's returns are numbered in this process.
        internal static bool Numbered => RuntimeInformation.IsOSPlatform(OSPlatform.Linux);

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

    [TestFixture]
    public class CallOrderTests
    {
        // The numbering is in place: a call of this thread's returned
        // through it, after every earlier return, with the library's answer.
        [Test]
        public void TheLibrarysReturnsAreNumbered()
        {
            if (!CallOrder.Numbered)
                Assert.Ignore("the numbering runs on Linux");
            using (var sim = new Quelvix.Testing.SimulatedDevices())
            {
                sim.Plug();
                long before = CallOrder.Now();
                Assert.That(DeviceList.Refresh(), Is.EqualTo(new[] { 0 }));
                Assert.That(CallOrder.LastReturn(), Is.GreaterThan(before), "Multi_Init returned through libQuelvixCallOrder.so");
            }
        }
    }
}
