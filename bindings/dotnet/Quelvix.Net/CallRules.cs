// The thread contract of the bindings (docs/threads.md), kept here so that
// callers need not keep the library's own rules:
//   - transfers and vendor requests run side by side;
//   - holding and releasing (Multi_OpenDev, Multi_CloseDev) never overlap
//     each other, and run beside transfers;
//   - a refresh or a change of class (Multi_Init, Multi_SetGuid) runs
//     alone: it waits for the calls under way, and calls that start
//     meanwhile wait behind it; it never waits behind a call without
//     limit, and may be given a bound on its wait.
// Every call registers what it is while under way, so that a call that
// cannot run alone names the one that holds it. A call enters one of the
// scopes below and leaves it when it returns.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Threading;

namespace Quelvix
{
    internal static class CallRules
    {
        // Guards the fields below; its waits are for a change of them.
        private static readonly object gate = new object();

        // The calls under way that share the library, oldest first.
        private static readonly LinkedList<CallUnderWay> underWay = new LinkedList<CallUnderWay>();

        // The call that runs alone, or waits for the calls under way to end
        // so that it can; while there is one, new calls wait.
        private static CallUnderWay? alone;

        // The library's table of held handles, which Multi_OpenDev and
        // Multi_CloseDev write without a lock of their own.
        private static readonly object heldTable = new object();

        // The longest single wait Monitor.Wait takes.
        private static readonly TimeSpan longestWait = TimeSpan.FromMilliseconds(int.MaxValue);

        // For the transfers and the vendor requests.
        internal static Scope Shared(string function, int id, int? pipe, bool withoutLimit)
        {
            var call = new CallUnderWay(function, id, pipe, withoutLimit);
            lock (gate)
            {
                while (alone != null)
                    Monitor.Wait(gate);
                return new Scope(ScopeKind.Shared, underWay.AddLast(call));
            }
        }

        // For Multi_OpenDev and Multi_CloseDev: beside transfers, apart from
        // each other.
        internal static Scope HeldTable(string function, int id)
        {
            Scope shared = Shared(function, id, null, false);
            bool entered = false;
            try
            {
                Monitor.Enter(heldTable, ref entered);
            }
            finally
            {
                if (!entered)
                    shared.Dispose();
            }
            return new Scope(ScopeKind.HeldTable, shared.Call);
        }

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
            var self = new CallUnderWay(function, null, null, false);
            Stopwatch clock = Stopwatch.StartNew();
            lock (gate)
            {
                // One call runs alone at a time; the others wait their turn.
                while (alone != null)
                    if (!WaitForChange(wait, clock))
                        throw new RefreshBlockedException(function, OldestUnderWay() ?? alone);
                CallUnderWay? withoutLimit = OldestWithoutLimit();
                if (withoutLimit != null)
                    throw new RefreshBlockedException(function, withoutLimit);

                alone = self;
                try
                {
                    while (underWay.Count > 0)
                        if (!WaitForChange(wait, clock))
                            throw new RefreshBlockedException(function, OldestUnderWay()!);
                }
                catch
                {
                    LetOthersGo();
                    throw;
                }
                return new Scope(ScopeKind.Alone, null);
            }
        }

        // Waits for a change of the state under the gate: false once the
        // bound has passed.
        private static bool WaitForChange(TimeSpan bound, Stopwatch clock)
        {
            if (bound == Timeout.InfiniteTimeSpan)
            {
                Monitor.Wait(gate);
                return true;
            }
            TimeSpan left = bound - clock.Elapsed;
            if (left <= TimeSpan.Zero)
                return false;
            Monitor.Wait(gate, left < longestWait ? left : longestWait);
            return true;
        }

        private static CallUnderWay? OldestUnderWay() => underWay.First?.Value;

        private static CallUnderWay? OldestWithoutLimit()
        {
            foreach (CallUnderWay call in underWay)
                if (call.WaitsWithoutLimit)
                    return call;
            return null;
        }

        // Under the gate: the call that ran alone, or would have, is done.
        private static void LetOthersGo()
        {
            alone = null;
            Monitor.PulseAll(gate);
        }

        internal enum ScopeKind { Alone, Shared, HeldTable }

        // Leaves its scope once, on the thread that entered it.
        internal struct Scope : IDisposable
        {
            private readonly ScopeKind kind;
            internal readonly LinkedListNode<CallUnderWay>? Call;

            internal Scope(ScopeKind kind, LinkedListNode<CallUnderWay>? call)
            {
                this.kind = kind;
                Call = call;
            }

            public void Dispose()
            {
                if (kind == ScopeKind.HeldTable)
                    Monitor.Exit(heldTable);
                lock (gate)
                {
                    if (kind == ScopeKind.Alone)
                    {
                        LetOthersGo();
                        return;
                    }
                    underWay.Remove(Call!);
                    // The call that waits to run alone waits for the last.
                    if (underWay.Count == 0 && alone != null)
                        Monitor.PulseAll(gate);
                }
            }
        }
    }
}
