using System;
using System.Reflection;
using System.Threading;
using NUnit.Framework;
using Quelvix;

namespace Quelvix.Tests
{
    // Which call a refresh that cannot run names when more than one holds
    // it: behind another refresh that waits, the call under way that both
    // wait for; among calls without limit, the first that started. And a
    // refresh that waits for another's turn keeps later calls behind it.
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
