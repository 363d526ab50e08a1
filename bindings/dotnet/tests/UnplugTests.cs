// A device pulled out while a read waits on it: the read ends at once with
// the library's failure, whatever its time-out, and the next refresh drops
// the device.
using System;
using System.Threading;
using NUnit.Framework;
using Quelvix;
using Quelvix.Testing;

namespace Quelvix.Tests
{
    [TestFixture]
    public class UnplugTests : WithSimulatedDevices
    {
        // Far below the read's own time-out, and seconds above what the
        // read needs once its request has ended.
        private static readonly TimeSpan Promptly = TimeSpan.FromSeconds(10);

        // The read's time-out in milliseconds (-1: InfiniteTimeSpan), and
        // the Win32 error the removal ends it with (0: Unplug()'s own).
        [TestCase(600000, 0)]
        [TestCase(-1, 0)]
        [TestCase(600000, Win32Error.OperationAborted)]
        [TestCase(-1, Win32Error.GenFailure)]
        public void AReadOnADeviceUnpluggedWhileItWaitsEndsAtOnce(int timeoutMs, int error)
        {
            SimulatedDevice[] plugged = Plugged(2);
            TimeSpan timeout = timeoutMs < 0 ? Timeout.InfiniteTimeSpan : TimeSpan.FromMilliseconds(timeoutMs);
            Exception thrown = null;
            var reader = new Thread(() =>
            {
                try { new Device(0).Read(1, 8, timeout); }
                catch (Exception e) { thrown = e; }
            });
            reader.Start();
            Until(() => Sim.Counts().InFlight == 1, "the read waits");

            if (error == 0)
                plugged[0].Unplug();
            else
                plugged[0].Unplug(error);
            bool ended = reader.Join(Promptly);
            if (!ended)
            {
                plugged[0].PutPipeData(1, 1);
                reader.Join(Promptly);
            }
            Assert.That(ended, Is.True, "the read still waited " + Promptly + " after the unplug");
            Assert.That(thrown, Is.TypeOf<QuelvixException>(), thrown?.ToString());
            var failure = (QuelvixException)thrown;
            Assert.That(new object[] { failure.Function, failure.DeviceId, failure.Pipe },
                        Is.EqualTo(new object[] { "Multi_ReadData", 0, 1 }));
            Assert.That(DeviceList.Refresh(), Is.EqualTo(new[] { 1 }), "the refresh drops the device");
        }
    }
}
