using System;
using System.Reflection;
using System.Threading;
using NUnit.Framework;
using Quelvix;

namespace Quelvix.Tests
{
    // Which call a refresh that cannot run names when more than one holds
    // it: behind another refresh that waits, the call under way that both
    // wait for; among calls without limit, the first that started; behind a
    // hold or release, that one. A refresh that waits for another's turn
    // keeps later calls behind it, and a hold waits for a refresh that runs.
    [TestFixture]
    public class BlockerTests : WithSimulatedDevices
    {
        private static readonly TimeSpan Long = TimeSpan.FromSeconds(30);

        // Runs `call` on a thread of its own and gives what it threw; fails
        // the test when it does not end within Long.
        private static Exception Thrown(Action call)
        {
            Exception thrown = null;
            var thread = new Thread(() =>
            {
                try { call(); }
                catch (Exception e) { thrown = e; }
            });
            thread.Start();
            Assert.That(thread.Join(Long), Is.True, "still waiting after " + Long);
            return thrown;
        }

        private static object[] Named(Exception thrown)
        {
            var e = thrown as RefreshBlockedException;
            Assert.That(e, Is.Not.Null, thrown == null ? "nothing thrown" : thrown.ToString());
            return new object[] { e.Function, e.Blocker.Function, e.Blocker.DeviceId, e.Blocker.Pipe, e.Blocker.WaitsWithoutLimit };
        }

        // The first refresh runs alone as soon as the read has ended; the
        // second, bounded, waits behind it and names the read, which is
        // what keeps them both out.
        [Test]
        public void ABoundedRefreshBehindAWaitingRefreshNamesTheCallBothWaitFor()
        {
            Plugged(1);
            Exception thrown;
            Thread first = new Thread(() => DeviceList.Refresh());
            using (CallRules.Shared("Multi_ReadData", 0, 1, false))
            {
                first.Start();
                Until(() => (first.ThreadState & ThreadState.WaitSleepJoin) != 0, "the first refresh waits for the read");
                thrown = Thrown(() => DeviceList.Refresh(TimeSpan.FromMilliseconds(100)));
            }
            Assert.That(first.Join(Long), Is.True, "the first refresh ran once the read had ended");
            Assert.That(Named(thrown), Is.EqualTo(new object[] { "Multi_Init", "Multi_ReadData", 0, 1, false }));
        }

        // A call that starts as a refresh gives its turn back, on the same
        // thread, while another refresh waits for that turn, waits behind
        // the waiting refresh. This thread holds the rules' gate over both,
        // so that the waiting refresh cannot take its turn in between.
        [Test]
        public void ACallThatStartsAsARefreshGivesItsTurnBackWaitsBehindTheWaitingRefresh()
        {
            FieldInfo field = typeof(CallRules).GetField("gate", BindingFlags.NonPublic | BindingFlags.Static);
            Assert.That(field, Is.Not.Null, "CallRules guards its state with a static object named gate");
            object gate = field.GetValue(null);
            int secondRan = 0;
            Thread second = new Thread(() =>
            {
                using (CallRules.Alone("Multi_Init", Timeout.InfiniteTimeSpan))
                    Interlocked.Exchange(ref secondRan, 1);
            });
            bool secondRanFirst;
            CallRules.Scope first = CallRules.Alone("Multi_Init", Timeout.InfiniteTimeSpan);
            bool givenBack = false;
            try
            {
                second.Start();
                Until(() => (second.ThreadState & ThreadState.WaitSleepJoin) != 0, "the second refresh waits its turn");
                lock (gate)
                {
                    givenBack = true;
                    first.Dispose();
                    using (CallRules.Shared("Multi_ReadData", 0, 1, false))
                        secondRanFirst = Interlocked.CompareExchange(ref secondRan, 0, 0) == 1;
                }
            }
            finally
            {
                if (!givenBack)
                    first.Dispose();
            }
            Assert.That(second.Join(Long), Is.True);
            Assert.That(secondRanFirst, Is.True, "the call ran before the refresh that waited");
        }

        // A hold or release under way keeps a refresh out until it ends: with
        // a bound the refresh names it, without one it runs once the hold has
        // given the held table back.
        [Test]
        public void ABoundedRefreshBehindAHoldUnderWayNamesTheHold()
        {
            Plugged(1);
            Exception thrown;
            using (CallRules.HeldTable("Multi_OpenDev", 0))
                thrown = Thrown(() => DeviceList.Refresh(TimeSpan.FromMilliseconds(100)));
            Assert.That(Named(thrown), Is.EqualTo(new object[] { "Multi_Init", "Multi_OpenDev", 0, null, false }));
        }

        [Test]
        public void ARefreshWaitsForTheHoldUnderWayThenRuns()
        {
            Plugged(1);
            FieldInfo field = typeof(CallRules).GetField("alone", BindingFlags.NonPublic | BindingFlags.Static);
            Assert.That(field, Is.Not.Null, "CallRules names the call that runs alone in a static field named alone");
            int ran = 0;
            var refresh = new Thread(() =>
            {
                DeviceList.Refresh();
                Interlocked.Exchange(ref ran, 1);
            });
            bool ranDuringTheHold;
            using (CallRules.HeldTable("Multi_CloseDev", 0))
            {
                refresh.Start();
                Until(() => field.GetValue(null) != null, "the refresh says it runs alone");
                // Held back, it cannot end however long it is given; a
                // refresh that went ahead ends within this.
                refresh.Join(TimeSpan.FromMilliseconds(200));
                ranDuringTheHold = Interlocked.CompareExchange(ref ran, 0, 0) == 1;
            }
            Assert.That(refresh.Join(Long), Is.True, "the refresh ran once the hold had ended");
            Assert.That(ranDuringTheHold, Is.False, "the refresh ran while the hold was under way");
        }

        // The other way round: a hold that starts while a refresh runs
        // waits for it to end.
        [Test]
        public void AHoldThatStartsWhileARefreshRunsWaitsForIt()
        {
            int held = 0;
            var hold = new Thread(() =>
            {
                using (CallRules.HeldTable("Multi_OpenDev", 0))
                    Interlocked.Exchange(ref held, 1);
            });
            bool heldDuringTheRefresh;
            using (CallRules.Alone("Multi_Init", Timeout.InfiniteTimeSpan))
            {
                hold.Start();
                // Held back, it cannot end however long it is given; a
                // hold that went ahead ends within this.
                hold.Join(TimeSpan.FromMilliseconds(200));
                heldDuringTheRefresh = Interlocked.CompareExchange(ref held, 0, 0) == 1;
            }
            Assert.That(hold.Join(Long), Is.True, "the hold went ahead once the refresh had ended");
            Assert.That(heldDuringTheRefresh, Is.False, "the hold went ahead while the refresh ran");
        }

        // Behind two calls without limit, and a bounded one before them,
        // with a bound on its wait or without one.
        [TestCase(-1)]
        [TestCase(60000)]
        public void OfTwoCallsWithoutLimitTheFirstIsNamed(int waitMs)
        {
            Plugged(2);
            Exception thrown;
            using (CallRules.Shared("Multi_WriteData", 1, 2, false))
            using (CallRules.Shared("Multi_ReadData", 0, 1, true))
            using (CallRules.Shared("Multi_WriteData", 1, 3, true))
                thrown = Thrown(() => DeviceList.Refresh(TimeSpan.FromMilliseconds(waitMs)));
            Assert.That(Named(thrown), Is.EqualTo(new object[] { "Multi_Init", "Multi_ReadData", 0, 1, true }));
        }
    }
}
