using System;
using System.Linq;
using System.Threading;
using NUnit.Framework;
using Quelvix;
using Quelvix.Testing;

namespace Quelvix.Tests
{
    // The library's thread rules, kept by the wrapper: transfers run side by
    // side; a refresh waits until no other call runs.
    [TestFixture]
    public class ThreadRuleTests : WithSimulatedDevices
    {
        private static readonly TimeSpan Long = TimeSpan.FromSeconds(30);

        // A read on device 0 that waits for data on another thread.
        private Thread BlockedRead(byte[][] result)
        {
            var reader = new Thread(() => result[0] = new Device(0).Read(1, 8, Timeout.InfiniteTimeSpan));
            reader.Start();
            Until(() => Sim.Counts().InFlight == 1, "the read waits");
            return reader;
        }

        // Ends the blocked read, also when the test fails, so that no call
        // of the library outlives the test.
        private static void Release(SimulatedDevice plugged, Thread reader)
        {
            plugged.PutPipeData(1, 9);
            Assert.That(reader.Join(Long), Is.True, "the read ended");
        }

        [Test]
        public void ABlockedReadHoldsUpNoOtherTransfer()
        {
            SimulatedDevice[] plugged = Plugged(2);
            var got = new byte[1][];
            Thread reader = BlockedRead(got);

            byte[] echoed = null;
            try
            {
                var other = new Thread(() =>
                {
                    var device = new Device(1);
                    device.Write(2, new byte[] { 4, 5 }, Long);
                    echoed = device.Read(2, 8, Long);
                    device.ScanOrPrint(1, 2);
                });
                other.Start();
                Assert.That(other.Join(Long), Is.True, "device 1 was held up by the read on device 0");
                Assert.That(echoed, Is.EqualTo(new byte[] { 4, 5 }));
            }
            finally
            {
                Release(plugged[0], reader);
            }
            Assert.That(got[0], Is.EqualTo(new byte[] { 9 }));
        }

        [Test]
        public void ARefreshWaitsForTheCallsUnderWay()
        {
            SimulatedDevice[] plugged = Plugged(1);
            var got = new byte[1][];
            Thread reader = BlockedRead(got);

            var refresh = new Thread(() => DeviceList.Refresh());
            refresh.Start();
            bool endedBesideTheRead;
            try
            {
                // It cannot end while the read runs; without the rule it
                // would have listed the devices at once.
                endedBesideTheRead = refresh.Join(TimeSpan.FromMilliseconds(200));
            }
            finally
            {
                Release(plugged[0], reader);
            }
            Assert.That(refresh.Join(Long), Is.True);
            Assert.That(endedBesideTheRead, Is.False, "the refresh ran beside a read");

            var calls = Sim.TraceLines().ToList();
            int readEnded = calls.FindIndex(line => line.StartsWith("GetOverlappedResult"));
            int listing = calls.FindIndex(line => line.StartsWith("SetupDiGetClassDevsA"));
            Assert.That(listing, Is.GreaterThan(readEnded), "the listing came after the read had ended");
        }
    }
}
