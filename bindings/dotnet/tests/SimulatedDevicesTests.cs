using System;
using System.Linq;
using NUnit.Framework;
using Quelvix;
using Quelvix.Testing;

namespace Quelvix.Tests
{
    [TestFixture]
    public class SimulatedDevicesTests : WithSimulatedDevices
    {
        // Each test's devices get ids from 0, whatever an earlier test listed.
        [Test]
        public void EachStartsWithAnEmptyList()
        {
            Sim.Plug(@"\\?\a");
            Sim.Plug(@"\\?\b");
            Assert.That(DeviceList.Refresh(), Is.EqualTo(new[] { 0, 1 }));
            Sim.Dispose();
            Sim = new SimulatedDevices();
            Sim.Plug(@"\\?\b");
            Assert.That(DeviceList.Refresh(), Is.EqualTo(new[] { 0 }));
        }

        [Test]
        public void EachStartsWithTheDefaultClassAndAnEmptyTrace()
        {
            DeviceList.SetClass(Guid.NewGuid());
            Sim.Dispose();
            Sim = new SimulatedDevices();
            Assert.That(Sim.TraceLines(), Is.Empty);
            Sim.Plug();
            Assert.That(DeviceList.Refresh(), Is.EqualTo(new[] { 0 }));
        }

        [Test]
        public void OneAtATime()
        {
            Assert.Throws<InvalidOperationException>(() => new SimulatedDevices());
            Sim.Plug();
            Assert.That(DeviceList.Refresh(), Has.Count.EqualTo(1), "the first one still works");
        }

        [Test]
        public void DisposedItRefusesToBeUsed()
        {
            Sim.Dispose();
            Assert.Throws<ObjectDisposedException>(() => Sim.Plug());
            Assert.Throws<ObjectDisposedException>(() => Sim.TraceLines());
            Sim = new SimulatedDevices();
        }

        [Test]
        public void TheKitsMistakesAreArgumentErrorsWithItsReason()
        {
            var e = Assert.Throws<ArgumentException>(() => Sim.FailNthCall(-3));
            StringAssert.Contains("qvkit_fail_nth_call", e.Message);
            Assert.Throws<ArgumentException>(() => Sim.Plug("a\0b"));
            SimulatedDevice device = Sim.Plug();
            Sim.Dispose();
            Sim = new SimulatedDevices();
            Assert.Throws<ArgumentException>(() => device.PutPipeData(1, 2), "a path from before the reset");
        }

        [Test]
        public void TheTraceAndTheCountsShowTheLibrarysCalls()
        {
            Plugged(1);
            using (new Device(0).Hold())
            {
                Assert.That(Sim.Counts().OpenFiles, Is.EqualTo(1));
                Assert.That(Sim.Leftovers(), Is.Not.Empty, "the held handle");
            }
            var trace = Sim.Trace();
            Assert.That(trace.Select(e => e.Function), Is.EqualTo(new[] { "CreateFileA", "CloseHandle" }));
            Assert.That(trace[1].Handle, Is.EqualTo(trace[0].Handle).And.Not.EqualTo(0UL), "the held handle is closed");
        }

        // Flush's drain buffer is the library's one allocation on the way.
        [Test]
        public void TheCountsShowTheLibrarysMemory()
        {
            Plugged(1)[0].PutPipeData(1, new byte[300]);
            SimulatorCounts before = Sim.Counts();
            new Device(0).Flush(1);
            SimulatorCounts after = Sim.Counts();
            Assert.That(new object[] { after.Allocations - before.Allocations, after.Releases - before.Releases,
                                       after.LiveBytes, after.InFlight, after.OpenEvents, after.OpenSets },
                        Is.EqualTo(new object[] { 1L, 1L, 0L, 0, 0, 0 }));
        }

        [Test]
        public void TheListingFaultsReachTheLibrary()
        {
            Sim.Plug();
            Sim.Plug();
            Sim.FailEnumAt(0, Win32Error.GenFailure);
            Assert.That(DeviceList.Refresh(), Has.Count.EqualTo(1));
        }
    }
}
