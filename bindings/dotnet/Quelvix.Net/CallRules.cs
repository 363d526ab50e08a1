// The thread contract of the bindings (docs/threads.md), kept here so that
// callers need not keep the library's own rules:
//   - transfers and vendor requests run side by side;
//   - holding and releasing (Multi_OpenDev, Multi_CloseDev) never overlap
//     each other, and run beside transfers;
//   - a refresh or a change of class (Multi_Init, Multi_SetGuid) runs
//     alone: it waits for the calls under way, and calls that start
//     meanwhile wait behind it; it never waits behind a call without
//     limit, and may be given a bound on its wait.
// Every thread that calls the library has a Caller of its own, which says
// whether a call of it is under way and which, so that a call that cannot
// run alone names the one that holds it. A call enters one of the scopes
// below and leaves it when it returns.
//
// A shared call takes no lock: it marks its Caller as starting, and goes
// ahead when no call runs alone or waits its turn to. A call that runs alone first
// says so (`alone`), then looks at every Caller. Each side writes before it
// reads the other's mark, with a full fence between, so at least one of
// them sees the other: either the shared call waits behind the one that
// runs alone, or that one waits for it. A Caller that is starting is
// neither yet; the call that runs alone waits the few instructions until
// it has gone ahead or stepped back.
//
// A hold or a release marks the held-handle table as taken instead, in the
// same way: it takes the table, then looks at `alone`; the call that runs
// alone, having said so, waits until the table is free. Holds and releases
// are short, so both wait for the table by spinning, and giving it back is
// a single write.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Threading;

namespace Quelvix
{
    internal static class CallRules
    {
        // Guards the list of callers; its waits are for a change of `alone`
        // or of a call under way.
        private static readonly object gate = new object();

        // Every thread that has called the library. A new one drops those
        // that have ended.
        private static readonly List<Caller> callers = new List<Caller>();

        [ThreadStatic]
        private static Caller? current;

        // The call that runs alone, or waits for the calls under way to end
        // so that it can; while there is one, new calls wait. Written under
        // the gate.
        private static CallUnderWay? alone;

        // The last call that ran alone, kept under the gate for the next of
        // the same function: a refresh names itself without an allocation.
        private static CallUnderWay? lastAlone;

        // The calls that wait for their turn to run alone; while there are
        // any, new calls wait too, so that none gets ahead of them. Changed
        // under the gate, read by shared calls without it.
        private static int waitingTurns;

        // Numbers the calls without limit as they start: of those under way,
        // a call that cannot run alone names the first.
        private static long unlimitedStarts;

        // The library's table of held handles, which Multi_OpenDev and
        // Multi_CloseDev write without a lock of their own: 1 while one of
        // them is under way, the call the two fields below name.
        private static int heldTableTaken;
        private static string heldTableFunction = "";
        private static int heldTableId;

        // The longest single wait Monitor.Wait takes.
        private static readonly TimeSpan longestWait = TimeSpan.FromMilliseconds(int.MaxValue);

        private const int Idle = 0, Starting = 1, UnderWay = 2;

        // One thread's call: what it is, written before the state says
        // UnderWay and unchanged until it says Idle again.
        internal sealed class Caller
        {
            internal readonly Thread Thread = Thread.CurrentThread;
            internal int State;
            internal string Function = "";
            internal int Id;
            internal int? Pipe;
            internal bool WithoutLimit;
            internal long Started;  // of a call without limit: its number

            internal CallUnderWay Describe() => new CallUnderWay(Function, Id, Pipe, WithoutLimit);
        }

        // For the transfers and the vendor requests.
        internal static Scope Shared(string function, int id, int? pipe, bool withoutLimit)
        {
            Caller? me = current;
            if (me == null || me.State != Idle)  // a thread's first call, or one inside another
                me = Register();
            while (true)
            {
                Interlocked.Exchange(ref me.State, Starting);
                if (Volatile.Read(ref alone) == null && Volatile.Read(ref waitingTurns) == 0)
                {
                    me.Function = function;
                    me.Id = id;
                    me.Pipe = pipe;
                    me.WithoutLimit = withoutLimit;
                    if (withoutLimit)
                        me.Started = Interlocked.Increment(ref unlimitedStarts);
                    Volatile.Write(ref me.State, UnderWay);
                    return new Scope(ScopeKind.Shared, me);
                }
                Volatile.Write(ref me.State, Idle);
                lock (gate)
                {
                    while (alone != null || waitingTurns > 0)
                        Wait(Timeout.InfiniteTimeSpan);
                }
            }
        }

        private static Caller Register()
        {
            var me = new Caller();
            lock (gate)
            {
                callers.RemoveAll(ended);
                callers.Add(me);
            }
            if (current == null)
                current = me;
            return me;
        }

        // For Multi_OpenDev and Multi_CloseDev: beside transfers, apart from
        // each other.
        internal static Scope HeldTable(string function, int id)
        {
            while (true)
            {
                if (Interlocked.CompareExchange(ref heldTableTaken, 1, 0) != 0)
                {
                    var spin = new SpinWait();
                    while (Volatile.Read(ref heldTableTaken) != 0)
                        spin.SpinOnce();
                    continue;
                }
                if (Volatile.Read(ref alone) == null && Volatile.Read(ref waitingTurns) == 0)
                {
                    heldTableFunction = function;
                    heldTableId = id;
                    return new Scope(ScopeKind.HeldTable, null);
                }
                Volatile.Write(ref heldTableTaken, 0);
                lock (gate)
                {
                    while (alone != null || waitingTurns > 0)
                        Wait(Timeout.InfiniteTimeSpan);
                }
            }
        }

        // The hold or release under way, if any.
        private static CallUnderWay? HeldTableUnderWay() =>
            Volatile.Read(ref heldTableTaken) == 0 ? null
                : new CallUnderWay(Volatile.Read(ref heldTableFunction), heldTableId, null, false);

        // For Multi_Init and Multi_SetGuid, and for whatever must see no
        // call of the library under way (the start and end of simulated
        // devices). Fails with RefreshBlockedException, having changed
        // nothing, when a call without limit is under way, or when a call
        // is still under way once `wait` has passed (InfiniteTimeSpan: no
        // bound); the calls held back meanwhile then go ahead.
        internal static Scope Alone(string function, TimeSpan wait)
        {
            if (wait < TimeSpan.Zero && wait != Timeout.InfiniteTimeSpan)
                throw new ArgumentOutOfRangeException(nameof(wait), wait,
                    "A bound cannot be negative; Timeout.InfiniteTimeSpan waits without one.");
            long start = wait == Timeout.InfiniteTimeSpan ? 0 : Stopwatch.GetTimestamp();
            lock (gate)
            {
                CallUnderWay? self = lastAlone;
                if (self == null || self.Function != function)
                    lastAlone = self = new CallUnderWay(function, null, null, false);
                // One call runs alone at a time; the others wait their turn,
                // and keep the calls that start meanwhile behind them.
                Interlocked.Increment(ref waitingTurns);
                bool turnTaken = false;
                try
                {
                    while (alone != null)
                        if (!WaitForChange(wait, start))
                            throw new RefreshBlockedException(function,
                                OldestUnderWay()?.Describe() ?? HeldTableUnderWay() ?? alone);
                    Interlocked.Exchange(ref alone, self);
                    turnTaken = true;
                }
                finally
                {
                    Interlocked.Decrement(ref waitingTurns);
                    // The calls held back for this one look again.
                    if (!turnTaken)
                        WakeWaiters();
                }
                try
                {
                    Caller? withoutLimit = SettledWithoutLimit();
                    if (withoutLimit != null)
                        throw new RefreshBlockedException(function, withoutLimit.Describe());
                    Caller? busy;
                    while ((busy = OldestUnderWay()) != null)
                        if (!WaitForChange(wait, start))
                            throw new RefreshBlockedException(function, busy.Describe());
                    var spin = new SpinWait();
                    while (Volatile.Read(ref heldTableTaken) != 0)
                    {
                        if (wait != Timeout.InfiniteTimeSpan && Left(wait, start) <= TimeSpan.Zero)
                            throw new RefreshBlockedException(function, HeldTableUnderWay() ?? self);
                        spin.SpinOnce();
                    }
                }
                catch
                {
                    LetOthersGo();
                    throw;
                }
                return new Scope(ScopeKind.Alone, null);
            }
        }

        private static readonly Predicate<Caller> ended = caller => !caller.Thread.IsAlive;

        // Under the gate, once `alone` is set: waits until no caller is
        // starting (each goes ahead or steps back within a few instructions),
        // then gives the first that started of those under way that wait
        // without limit, if any.
        private static Caller? SettledWithoutLimit()
        {
            Caller? found = null;
            foreach (Caller caller in callers)
            {
                var spin = new SpinWait();
                int state;
                while ((state = Volatile.Read(ref caller.State)) == Starting)
                    spin.SpinOnce();
                if (state == UnderWay && caller.WithoutLimit && (found == null || caller.Started < found.Started))
                    found = caller;
            }
            return found;
        }

        // Waits for a change of the state under the gate: false once the
        // bound has passed.
        private static bool WaitForChange(TimeSpan bound, long start)
        {
            if (bound == Timeout.InfiniteTimeSpan)
            {
                Wait(bound);
                return true;
            }
            TimeSpan left = Left(bound, start);
            if (left <= TimeSpan.Zero)
                return false;
            Wait(left < longestWait ? left : longestWait);
            return true;
        }

        // What is left of a finite bound, given the timestamp of its start.
        private static TimeSpan Left(TimeSpan bound, long start)
        {
            long ticks = Stopwatch.GetTimestamp() - start;
            return bound - TimeSpan.FromTicks((long)(ticks * ((double)TimeSpan.TicksPerSecond / Stopwatch.Frequency)));
        }

        // The threads in Wait: a change that none waits for wakes no one.
        private static int waiting;

        // Under the gate.
        private static void Wait(TimeSpan timeout)
        {
            waiting++;
            try
            {
                Monitor.Wait(gate, timeout);
            }
            finally
            {
                waiting--;
            }
        }

        // Under the gate.
        private static void WakeWaiters()
        {
            if (waiting > 0)
                Monitor.PulseAll(gate);
        }

        // Under the gate: a caller with a call under way, the first listed.
        private static Caller? OldestUnderWay()
        {
            foreach (Caller caller in callers)
                if (Volatile.Read(ref caller.State) == UnderWay)
                    return caller;
            return null;
        }

        // Under the gate: the call that ran alone, or would have, is done.
        private static void LetOthersGo()
        {
            Volatile.Write(ref alone, null);
            WakeWaiters();
        }

        internal enum ScopeKind { Alone, Shared, HeldTable }

        // Leaves its scope once, on the thread that entered it.
        internal struct Scope : IDisposable
        {
            private readonly ScopeKind kind;
            internal readonly Caller? Caller;

            internal Scope(ScopeKind kind, Caller? caller)
            {
                this.kind = kind;
                Caller = caller;
            }

            public void Dispose()
            {
                if (kind == ScopeKind.Alone)
                {
                    lock (gate)
                        LetOthersGo();
                    return;
                }
                if (kind == ScopeKind.HeldTable)
                {
                    // The call that runs alone spins until it sees this.
                    Volatile.Write(ref heldTableTaken, 0);
                    return;
                }
                Interlocked.Exchange(ref Caller!.State, Idle);
                // The call that waits to run alone waits for this one.
                if (Volatile.Read(ref alone) != null)
                    lock (gate)
                        WakeWaiters();
            }
        }
    }
}
