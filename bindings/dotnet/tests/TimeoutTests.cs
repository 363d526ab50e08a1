using System;
using System.Linq;
using System.Threading;
using NUnit.Framework;
using Quelvix;
using Quelvix.Testing;

namespace Quelvix.Tests
{
    [TestFixture]
    public class TimeoutTests : WithSimulatedDevices
    {
        private const long Tick = 1, Ms = TimeSpan.TicksPerMillisecond;

        // The time-out the library's wait was given, as the simulator saw it.
        private uint WaitedMs(Func<Device, int> transfer, SimulatedDevice plugged)
        {
            plugged.ScriptPipe(1, Outcome.CompletesOnWait(count: 0));
            transfer(new Device(0));
            return Sim.Trace().Single(e => e.Function == "WaitForSingleObject").Size;
        }

        // Whole milliseconds pass unchanged; a fraction counts as a whole
        // one, so a wait is never shorter than asked and never becomes 0.
        [TestCase(0L, 0u)]
        [TestCase(Tick, 1u)]
        [TestCase(Ms, 1u)]
        [TestCase(Ms + Tick, 2u)]
        [TestCase(1000 * Ms, 1000u)]
        [TestCase(0xFFFFFFFEL * Ms, 0xFFFFFFFEu)]
        [TestCase(0xFFFFFFFDL * Ms + Tick, 0xFFFFFFFEu)]
        public void TheTimeoutReachesTheLibraryInMilliseconds(long ticks, uint ms)
        {
            var timeout = TimeSpan.FromTicks(ticks);
            SimulatedDevice plugged = Plugged(1)[0];
            Assert.That(WaitedMs(d => d.Read(1, new byte[1], 0, 1, timeout), plugged), Is.EqualTo(ms), "read");
            Sim.ClearTrace();
            Assert.That(WaitedMs(d => d.Write(1, new byte[1], timeout), plugged), Is.EqualTo(ms), "write");
        }

        [Test]
        public void InfiniteTimeSpanIsTheLibrarysInfinite()
        {
            SimulatedDevice plugged = Plugged(1)[0];
            Assert.That(WaitedMs(d => d.Read(1, 1, Timeout.InfiniteTimeSpan).Length, plugged), Is.EqualTo(0xFFFFFFFFu));
        }

        // Negative ones other than InfiniteTimeSpan, and those the library
        // cannot take (INFINITE itself is not a finite time-out), are refused
        // before any call.
        [TestCase(-Tick)]
        [TestCase(-Ms - Tick)]
        [TestCase(-2 * Ms)]
        [TestCase(long.MinValue)]
        [TestCase(0xFFFFFFFFL * Ms)]
        [TestCase(0xFFFFFFFEL * Ms + Tick)]
        [TestCase(long.MaxValue)]
        public void ATimeoutTheLibraryCannotTakeIsRefusedBeforeAnyCall(long ticks)
        {
            var timeout = TimeSpan.FromTicks(ticks);
            SimulatedDevice plugged = Plugged(1)[0];
            // Were it taken, the request would end at once rather than wait.
            plugged.ScriptPipe(1, Outcome.CompletesOnWait(count: 0));
            plugged.ScriptPipe(1, Outcome.CompletesOnWait(count: 0));
            var device = new Device(0);
            var e = Assert.Throws<ArgumentOutOfRangeException>(() => device.Read(1, 1, timeout));
            Assert.That(e.ParamName, Is.EqualTo("timeout"));
            Assert.Throws<ArgumentOutOfRangeException>(() => device.Write(1, new byte[1], timeout));
            Assert.That(Sim.TraceLines(), Is.Empty);
        }
    }
}
