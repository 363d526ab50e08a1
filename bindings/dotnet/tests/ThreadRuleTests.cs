using System;
using System.Linq;
using System.Threading;
using NUnit.Framework;
using Quelvix;
using Quelvix.Testing;

namespace Quelvix.Tests
{
    // The thread contract, kept by the wrapper, in what the shared scenarios
    // do not show: transfers run side by side; a refresh waits until no
    // other call runs, fails at once behind a call without limit and past
    // its bound behind any, and then has changed nothing.
    [TestFixture]
    public class ThreadRuleTests : WithSimulatedDevices
    {
        private static readonly TimeSpan Long = TimeSpan.FromSeconds(30);

        // A read on device 0 pipe 1 that waits for data on another thread.
        private Thread BlockedRead(byte[][] result, TimeSpan timeout)
        {
            var reader = new Thread(() => result[0] = new Device(0).Read(1, 8, timeout));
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
            Thread reader = BlockedRead(got, Timeout.InfiniteTimeSpan);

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
            Thread reader = BlockedRead(got, Long);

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
    
        // Runs `call` on a thread of its own and gives what it threw; fails
        // the test when it does not end within the bound.
        private static Exception Ends(Action call, TimeSpan bound)
        {
            Exception thrown = null;
            var thread = new Thread(() =>
            {
                try { call(); }
                catch (Exception e) { thrown = e; }
            });
            thread.Start();
            Assert.That(thread.Join(bound), Is.True, "still waiting after " + bound);
            return thrown;
        }

        // Holding and releasing share the library's table of held handles:
        // while one is under way (here the scope it runs in) another waits,
        // whatever its id, and transfers go on beside them.
        [Test]
        public void HoldingAndReleasingNeverOverlapButTransfersGoOn()
        {
            Plugged(2);
            IDisposable released = new Device(1).Hold();
            ulong heldHandle = Sim.Trace().Single(e => e.Function == "CreateFileA").Handle;
            Sim.ClearTrace();
            Thread hold, release;
            IDisposable held = null;
            using (CallRules.HeldTable("Multi_OpenDev", 0))
            {
                hold = new Thread(() => held = new Device(0).Hold());
                release = new Thread(() => released.Dispose());
                hold.Start();
                release.Start();
                Assert.That(hold.Join(TimeSpan.FromMilliseconds(200)) || release.Join(TimeSpan.FromMilliseconds(200)), Is.False,
                            "a hold or release ran beside another");
                var device = new Device(1);
                Assert.That(device.Write(2, new byte[] { 3 }, Long), Is.EqualTo(1));
                Assert.That(device.Read(2, 8, Long), Is.EqualTo(new byte[] { 3 }));
                var trace = Sim.Trace();
                var opened = trace.Where(e => e.Function == "CreateFileA").ToList();
                Assert.That(opened.Select(e => e.Name), Has.All.EndsWith(@"\PIPE02"), "only the transfers opened");
                Assert.That(trace.Where(e => e.Function == "CloseHandle").Select(e => e.Handle),
                            Has.No.Member(heldHandle), "the held handle was closed");
            }
            Assert.That(hold.Join(Long) && release.Join(Long), Is.True);
            Assert.That(Sim.Counts().OpenFiles, Is.EqualTo(1), "device 0 held, device 1 released");
            held.Dispose();
        }

        private static readonly Guid OtherClass = new Guid("6bdd1fc6-810f-11d0-bec7-08002be2092f");

        // A refresh and a change of class, with a bound on the wait.
        internal static readonly object[] AloneCalls =
        {
            new object[] { "Multi_Init", (Action<TimeSpan>)(wait => DeviceList.Refresh(wait)) },
            new object[] { "Multi_SetGuid", (Action<TimeSpan>)(wait => DeviceList.SetClass(OtherClass, wait)) },
        };

        // Whatever its bound, it does not wait behind a read without limit;
        // it reaches the library not at all, so the list and the class are
        // as they were, and the read goes on.
        [TestCaseSource(nameof(AloneCalls))]
        public void BehindAReadWithoutLimitItFailsAtOnceAndChangesNothing(string function, Action<TimeSpan> alone)
        {
            SimulatedDevice plugged = Plugged(1)[0];
            Sim.Plug(interfaceClass: OtherClass);
            var got = new byte[1][];
            Thread reader = BlockedRead(got, Timeout.InfiniteTimeSpan);
            Sim.ClearTrace();
            try
            {
                Exception thrown = Ends(() => alone(Timeout.InfiniteTimeSpan), Long);
                Assert.That(thrown, Is.TypeOf<RefreshBlockedException>().And.InstanceOf<QuelvixException>());
                var e = (RefreshBlockedException)thrown;
                Assert.That(new object[] { e.Function, e.DeviceId, e.Pipe }, Is.EqualTo(new object[] { function, -1, null }));
                Assert.That(new object[] { e.Blocker.Function, e.Blocker.DeviceId, e.Blocker.Pipe, e.Blocker.WaitsWithoutLimit },
                            Is.EqualTo(new object[] { "Multi_ReadData", 0, 1, true }));
                StringAssert.StartsWith(function + " did not run, since it runs alone: Multi_ReadData on device 0, pipe 1 waits without limit", e.Message);
                Assert.That(Sim.TraceLines(), Is.Empty, "a call of the library");
                Assert.That(Sim.Counts().InFlight, Is.EqualTo(1), "the read goes on");
            }
            finally
            {
                Release(plugged, reader);
            }
            Assert.That(got[0], Is.EqualTo(new byte[] { 9 }));
            Assert.That(DeviceList.Refresh(), Is.EqualTo(new[] { 0 }), "the class is the default still");
        }

        // Past its bound it fails naming the call still under way, which
        // goes on.
        [TestCaseSource(nameof(AloneCalls))]
        public void PastItsBoundItFailsNamingTheCallUnderWay(string function, Action<TimeSpan> alone)
        {
            SimulatedDevice plugged = Plugged(1)[0];
            Sim.Plug(interfaceClass: OtherClass);
            var got = new byte[1][];
            Thread reader = BlockedRead(got, Long);
            Sim.ClearTrace();
            try
            {
                var e = Ends(() => alone(TimeSpan.FromMilliseconds(200)), Long) as RefreshBlockedException;
                Assert.That(e, Is.Not.Null);
                Assert.That(e.Function, Is.EqualTo(function));
                Assert.That(new object[] { e.Blocker.Function, e.Blocker.DeviceId, e.Blocker.Pipe, e.Blocker.WaitsWithoutLimit },
                            Is.EqualTo(new object[] { "Multi_ReadData", 0, 1, false }));
                StringAssert.Contains("was still under way when the bound on the wait ran out", e.Message);
                Assert.That(Sim.TraceLines(), Is.Empty, "a call of the library");
                Assert.That(Sim.Counts().InFlight, Is.EqualTo(1), "the read goes on");
            }
            finally
            {
                Release(plugged, reader);
            }
            Assert.That(got[0], Is.EqualTo(new byte[] { 9 }));
            Assert.That(DeviceList.Refresh(), Is.EqualTo(new[] { 0 }), "the class is the default still");
        }

        // A bound of 0 runs when nothing is under way; a negative one other
        // than InfiniteTimeSpan is refused before anything is done.
        [TestCaseSource(nameof(AloneCalls))]
        public void ABoundIsZeroOrMore(string function, Action<TimeSpan> alone)
        {
            Plugged(1);
            Assert.DoesNotThrow(() => alone(TimeSpan.Zero));
            Sim.ClearTrace();
            foreach (TimeSpan negative in new[] { TimeSpan.FromTicks(-1), TimeSpan.FromMilliseconds(-2), TimeSpan.MinValue })
            {
                var e = Assert.Throws<ArgumentOutOfRangeException>(() => alone(negative));
                Assert.That(e.ParamName, Is.EqualTo("wait"));
            }
            Assert.That(Sim.TraceLines(), Is.Empty);
        }

        // The wait behind another call that runs alone counts against the
        // bound too, and names that call, which takes no id.
        [Test]
        public void ABoundCountsTheWaitBehindAnotherRefresh()
        {
            Plugged(1);
            Exception thrown;
            using (CallRules.Alone("Multi_Init", Timeout.InfiniteTimeSpan))
                thrown = Ends(() => DeviceList.Refresh(TimeSpan.FromMilliseconds(100)), Long);
            var e = thrown as RefreshBlockedException;
            Assert.That(e, Is.Not.Null, thrown?.ToString());
            Assert.That(new object[] { e.Blocker.Function, e.Blocker.DeviceId, e.Blocker.Pipe, e.Blocker.WaitsWithoutLimit },
                        Is.EqualTo(new object[] { "Multi_Init", null, null, false }));
            Assert.That(DeviceList.Refresh(TimeSpan.Zero), Is.EqualTo(new[] { 0 }), "the turn was given back");
        }

        // The start of simulated devices runs alone by the same rule, and
        // having failed it leaves none started.
        [Test]
        public void TheSimulatedDevicesStartFailsBehindACallWithoutLimit()
        {
            Sim.Dispose();
            Exception thrown;
            using (CallRules.Shared("Multi_ReadData", 0, 1, true))
                thrown = Ends(() => new SimulatedDevices().Dispose(), Long);
            var e = thrown as RefreshBlockedException;
            Assert.That(e, Is.Not.Null, thrown?.ToString());
            Assert.That(new object[] { e.Function, e.Blocker.Function, e.Blocker.WaitsWithoutLimit },
                        Is.EqualTo(new object[] { "qvkit_reset", "Multi_ReadData", true }));
            Sim = new SimulatedDevices();
        }

        // The end of simulated devices runs alone by the same rule: behind a
        // read without limit it fails, having done nothing, and can be
        // called again once the read has ended.
        [Test]
        public void TheSimulatedDevicesEndFailsBehindAReadWithoutLimitAndCanBeCalledAgain()
        {
            SimulatedDevice[] plugged = Plugged(1);
            var got = new byte[1][];
            Thread reader = BlockedRead(got, Timeout.InfiniteTimeSpan);
            try
            {
                var e = Ends(() => Sim.Dispose(), Long) as RefreshBlockedException;
                Assert.That(e, Is.Not.Null);
                Assert.That(new object[] { e.Function, e.Blocker.Function, e.Blocker.DeviceId, e.Blocker.Pipe },
                            Is.EqualTo(new object[] { "qvkit_reset", "Multi_ReadData", 0, 1 }));
                Assert.That(Sim.Counts().InFlight, Is.EqualTo(1), "the simulator was not reset");
            }
            finally
            {
                Release(plugged[0], reader);
            }
            Assert.That(got[0], Is.EqualTo(new byte[] { 9 }));
            Sim.Dispose();
            Assert.Throws<ObjectDisposedException>(() => Sim.Plug());
            Sim = new SimulatedDevices();
        }
}
}
